#pragma once
// What the crash reports record of the operating system.
#include <string>

namespace platform {

struct OsVersion {
    int major = 0;
    int minor = 0;
    int build = 0;
    std::string release_text; // the kernel's version text
    int bits = 64;
};

// False when the kernel does not answer.
bool query_os_version(OsVersion& out);

} // namespace platform
