#pragma once
// Helpers of the layered file system tests: whole files and sorted listings.
#include "korvelx/utility/files/archive.h"
#include "korvelx/utility/files/filesystem.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace kvl_test {

// Everything the archive holds.
inline std::string read_all(kvl::Archive archive) {
    std::string bytes(archive.size(), '\0');
    if (!bytes.empty())
        archive.checked_read(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return bytes;
}

// The names under a path, sorted, since file systems list in their own order.
inline std::vector<std::string> sorted_listing(kvl::FileSystem& fs, const std::string& path, bool directories) {
    std::vector<std::string> names;
    fs.list(names, path, directories);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace kvl_test
