#include "datacompiler/platforms.h"

#include "korvelx/collections/inplace.h"

namespace datacompiler {

std::string platform_name(int32_t platform) {
    switch (platform) {
    case 0:
        return "win32";
    case 1:
        return "x360";
    case 2:
        return "ps3";
    default:
        return std::string();
    }
}

bool is_big_endian_platform(int32_t platform) { return platform == 1 || platform == 2; }

bool needs_byte_swap(int32_t host_platform, int32_t target_platform) {
    return is_big_endian_platform(host_platform) != is_big_endian_platform(target_platform);
}

std::string version_file_path(int32_t platform) { return kvl::inplace::compiled_path("compile_version.xml", platform); }

} // namespace datacompiler
