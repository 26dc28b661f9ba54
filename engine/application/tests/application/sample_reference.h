#pragma once
// The data sampling digest computed straight from a folder on disk, step by
// step as the algorithm reads, for comparison with the engine's: the fed
// bytes are gathered into one text and digested at once, and the blocks
// read are reported so tests can change bytes inside or outside them.
#include "korvelx/utility/text/md5.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kvl_test {

struct SampledBlock {
    std::string path;
    uint64_t offset = 0;
    uint64_t length = 0;
};

struct SampleReference {
    std::string digest;
    std::vector<SampledBlock> blocks;
};

class SampleReferenceBuilder {
public:
    explicit SampleReferenceBuilder(const std::filesystem::path& root) : _root(root) {}

    SampleReference digest(float seed_value, const std::vector<std::string>& extra_paths) {
        _result = {};
        _seed = std::bit_cast<uint32_t>(seed_value);
        _fed = "kvlx";
        for (int i = 0; i < 4; ++i)
            _fed += static_cast<char>(_seed >> (8 * i));

        sample("bundles/quick.bundle");
        sample("bundles/patch.bundle");
        for (const std::string& path : extra_paths)
            sample(path);

        std::vector<std::string> local;
        if (std::filesystem::is_directory(_root / "local"))
            collect("local", 0, local);
        std::sort(local.begin(), local.end());
        for (const std::string& path : local)
            _fed += path;
        if (!local.empty())
            for (int i = 0; i < 5; ++i)
                sample(local[_seed % local.size()]);

        _result.digest = kvl::MD5(_fed).hex_digest();
        return _result;
    }

private:
    void sample(const std::string& path) {
        std::error_code error;
        const std::filesystem::path file = _root / path;
        const bool present = !path.empty() && std::filesystem::is_regular_file(file, error);
        const uint64_t size = present ? std::filesystem::file_size(file) : 0;
        if (size > 0) {
            const uint64_t length = std::min<uint64_t>(size, 512);
            uint64_t offset = (size >> 32) * _seed + (((size & 0xFFFFFFFFu) / 2) * (_seed / 2)) / (1ull << 30);
            offset = std::min(offset, size - length);
            std::string block(length, '\0');
            std::ifstream in(file, std::ios::binary);
            in.seekg(static_cast<std::streamoff>(offset));
            in.read(block.data(), static_cast<std::streamsize>(length));
            _fed += block;
            _result.blocks.push_back({path, offset, length});
            if (length > 8) {
                uint32_t words[2];
                std::memcpy(words, block.data(), 8); // x86-64 is little-endian
                _seed += words[0] + words[1];
            }
        }
        _seed = _seed * 1664525u + 1013904223u;
    }

    // Files below path; folders "local/<x>/<name>" with the names below are not entered.
    void collect(const std::string& path, int depth, std::vector<std::string>& files) {
        for (const auto& entry : std::filesystem::directory_iterator(_root / path)) {
            const std::string child = path + "/" + entry.path().filename().string();
            if (!entry.is_directory()) {
                files.push_back(child);
                continue;
            }
            const std::string name = entry.path().filename().string();
            const bool skipped = depth + 1 == 2 && (name == "movies" || name == "strings" || name == "sound" ||
                                                    name == "fonts");
            if (!skipped && !entry.is_symlink())
                collect(child, depth + 1, files);
        }
    }

    std::filesystem::path _root;
    uint32_t _seed = 0;
    std::string _fed;
    SampleReference _result;
};

} // namespace kvl_test
