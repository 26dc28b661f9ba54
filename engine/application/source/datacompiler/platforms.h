#pragma once
// The platforms the compiler writes for: code 0 win32, 1 x360, 2 ps3.
#include <cstdint>
#include <string>

namespace datacompiler {

// "win32", "x360" or "ps3"; the empty text for any other code.
std::string platform_name(int32_t platform);

// x360 and ps3 store their words big-endian.
bool is_big_endian_platform(int32_t platform);

// Blobs are written for the other byte order when exactly one of the two
// platforms is big-endian; a host code outside 0 to 2 counts as little-endian.
bool needs_byte_swap(int32_t host_platform, int32_t target_platform);

// The target's compiled directory followed by "compile_version.xml".
std::string version_file_path(int32_t platform);

} // namespace datacompiler
