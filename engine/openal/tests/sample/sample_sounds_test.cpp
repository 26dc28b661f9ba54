// The sample game's sound files, encoded again from the tests' synthesis:
// each must equal the committed bytes. On a difference the fresh bytes are
// left in the test's build folder under the same path, to listen to or commit.
#include "sample_sounds.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace sample_sounds_test {

std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(SampleSounds, EncodedSoundsEqualTheCommittedOnes) {
    for (const openal_test::SampleSoundFile& file : openal_test::sample_sound_files()) {
        const std::filesystem::path committed = std::filesystem::path(KVL_SAMPLE_DIR) / file.path;
        if (file_bytes(committed) == file.bytes)
            continue;
        const std::filesystem::path fresh = std::filesystem::current_path() / "sample_regenerated" / file.path;
        std::filesystem::create_directories(fresh.parent_path());
        std::ofstream(fresh, std::ios::binary) << file.bytes;
        ADD_FAILURE() << committed << " differs from its synthesis; the encoded bytes are in " << fresh;
    }
}

} // namespace sample_sounds_test
