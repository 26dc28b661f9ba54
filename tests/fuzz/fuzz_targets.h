#pragma once
// The fuzz targets linked into the replay program, by corpus name.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kvl_fuzz {

struct Target {
    const char* name;
    int (*test_one_input)(const uint8_t* data, size_t size);
};

const std::vector<Target>& targets();

} // namespace kvl_fuzz
