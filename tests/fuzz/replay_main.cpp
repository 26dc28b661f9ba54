// Replays saved inputs through one fuzz target, so that the seeds and every
// crash found by long libFuzzer runs stay tested in the ordinary build.
// Arguments: the target's corpus name, then files or folders (every regular
// file inside, in name order). Fails when nothing was replayed: a missing
// corpus must not pass silently.
#include "fuzz_targets.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<std::filesystem::path> inputs_of(const std::filesystem::path& argument) {
    std::vector<std::filesystem::path> files;
    if (std::filesystem::is_directory(argument)) {
        for (const auto& entry : std::filesystem::directory_iterator(argument))
            if (entry.is_regular_file())
                files.push_back(entry.path());
        std::sort(files.begin(), files.end());
    } else if (std::filesystem::is_regular_file(argument)) {
        files.push_back(argument);
    }
    return files;
}

const kvl_fuzz::Target* target_named(const std::string& name) {
    for (const auto& target : kvl_fuzz::targets())
        if (name == target.name)
            return &target;
    return nullptr;
}

} // namespace

int main(int argc, char** argv) {
    const kvl_fuzz::Target* target = argc > 1 ? target_named(argv[1]) : nullptr;
    if (!target) {
        std::fprintf(stderr, "usage: fuzz_replay <target> <file or folder>...\ntargets:");
        for (const auto& known : kvl_fuzz::targets())
            std::fprintf(stderr, " %s", known.name);
        std::fprintf(stderr, "\n");
        return 1;
    }
    int replayed = 0;
    for (int i = 2; i < argc; ++i) {
        for (const auto& file : inputs_of(argv[i])) {
            std::ifstream in(file, std::ios::binary);
            const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (!in.eof() && in.fail()) {
                std::fprintf(stderr, "cannot read %s\n", file.c_str());
                return 1;
            }
            std::fprintf(stderr, "replaying %s (%zu bytes)\n", file.c_str(), bytes.size());
            // A copy of exactly the input's size, so reads past its end are caught by AddressSanitizer.
            std::vector<uint8_t> exact(bytes.begin(), bytes.end());
            static const uint8_t no_bytes = 0;
            const uint8_t* data = exact.empty() ? &no_bytes : exact.data();
            try {
                target->test_one_input(data, exact.size());
            } catch (const std::exception& error) {
                std::fprintf(stderr, "%s: uncaught exception: %s\n", file.c_str(), error.what());
                return 1;
            }
            ++replayed;
        }
    }
    if (replayed == 0) {
        std::fprintf(stderr, "no inputs found\n");
        return 1;
    }
    std::fprintf(stderr, "replayed %d inputs\n", replayed);
    return 0;
}
