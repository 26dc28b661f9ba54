#include "shell/process_record.h"

#include "korvelx/utility/crash/crash_callbacks.h"

#include <cstdarg>
#include <cstdio>

namespace shell {

void format_line(char (&line)[128], const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    if (std::vsnprintf(line, sizeof line, format, arguments) < 0) line[0] = '\0';
    va_end(arguments);
}

std::string os_version_text(const platform::OsVersion& version) {
    // Suite mask and product type have no counterpart here: both are 0.
    char line[128];
    format_line(line, "%d.%d.%d (%s) 0x%x-0x%x (%d bits)", version.major, version.minor, version.build,
                version.release_text.c_str(), 0u, 0u, version.bits);
    return line;
}

std::string os_version_text() {
    platform::OsVersion version;
    if (!platform::query_os_version(version)) return "Unknown";
    return os_version_text(version);
}

void record_os_version() { kvl::set_system_information("OS", os_version_text()); }

} // namespace shell
