#include "platform/system/os_version.h"

#include <cstdio>
#include <sys/utsname.h>

namespace platform {

bool query_os_version(OsVersion& out) {
    utsname names{};
    if (uname(&names) != 0) return false;
    out = OsVersion{};
    std::sscanf(names.release, "%d.%d.%d", &out.major, &out.minor, &out.build);
    out.release_text = names.version;
    out.bits = sizeof(void*) * 8;
    return true;
}

} // namespace platform
