#pragma once
// What the shell records of the process before the start-up: the operating
// system for crash reports, and the console the output goes to.
#include "platform/system/os_version.h"

#include <string>

namespace shell {

// printf-style into a line of 128 characters: a longer result is cut at 127
// and the line is always terminated.
void format_line(char (&line)[128], const char* format, ...) __attribute__((format(printf, 2, 3)));

// "%d.%d.%d (%s) 0x%x-0x%x (%d bits)" of the version, at most 127 characters.
std::string os_version_text(const platform::OsVersion& version);
// The running system's line, or "Unknown".
std::string os_version_text();

// Records os_version_text() under "OS" in the crash reports' information.
void record_os_version();

} // namespace shell
