#pragma once
// The data sampling digest behind the script method "sample": an MD5 digest
// of a fixed text, a seed, blocks the seed picks from the bundles, from named
// files and from the localised tree, and the localised files' names. Reads
// go through the virtual file system; missing data only advances the seed.
#include <cstdint>
#include <string>
#include <vector>

namespace kvl {
class MD5;
}

// The state of one digest.
struct SamplingState {
    uint32_t seed = 0;
    std::vector<std::string> extra_paths;
    std::vector<std::string> local_files;
};

// Feeds at most 512 bytes of the file at a place the seed picks to the digest
// and advances the seed. A missing or empty file only advances the seed; a
// read error inside the file raises the archive's error.
void sample_file(const std::string& path, SamplingState& state, kvl::MD5& digest);

// The digest of the installed data for the seed and the extra paths (in
// order), as 32 lower-case hexadecimal digits.
std::string sample_data(float seed, const std::vector<std::string>& extra_paths);
