#include "shell/process_record.h"

#include "korvelx/utility/crash/crash_callbacks.h"
#include "platform/system/os_version.h"

#include <cstdio>

namespace shell {

std::string os_version_text() {
    platform::OsVersion version;
    if (!platform::query_os_version(version)) return "Unknown";
    // Suite mask and product type have no counterpart here: both are 0.
    char text[128];
    std::snprintf(text, sizeof text, "%d.%d.%d (%s) 0x%x-0x%x (%d bits)", version.major, version.minor,
                  version.build, version.release_text.c_str(), 0u, 0u, version.bits);
    return text;
}

void record_os_version() { kvl::set_system_information("OS", os_version_text()); }

} // namespace shell
