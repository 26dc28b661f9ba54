// The shared list of user storages: files "0", "1", ... each holding one
// path as UTF-16LE. The input holds the path to add (UTF-8) and up to four
// list files, separated by the byte 0x1e; they are written to a folder of
// this process's own, named as the shared data folder, and the path is added.
#include "fuzz_target.h"

#include "context/user_storage.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

// The reader's own sources (see fuzz_target.h).
constexpr std::string_view storage_sources[] = {"context/user_storage.cpp"};

namespace fs = std::filesystem;

// One shared data folder per process, so runs side by side do not share it.
struct SharedFolder {
    SharedFolder()
        : path(fs::temp_directory_path() / ("kvl_user_storage_fuzz_" + std::to_string(std::random_device{}()))) {
        fs::create_directories(path);
        setenv("XDG_DATA_DIRS", path.c_str(), 1);
    }
    ~SharedFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    const fs::path path;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const SharedFolder shared;
    const std::vector<std::string> pieces = kvl_fuzz::split_files(data, size, 5);
    const fs::path list = shared.path / "Tanks";
    std::error_code ignored;
    fs::remove_all(list, ignored);
    fs::create_directories(list);
    for (size_t i = 1; i < pieces.size(); ++i)
        std::ofstream(list / std::to_string(i - 1), std::ios::binary) << pieces[i];
    kvl_fuzz::expect_error_or_success({storage_sources}, [&] { add_to_user_storage_list("Tanks", pieces[0]); });
    return 0;
}
