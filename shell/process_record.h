#pragma once
// What the shell records of the process before the start-up: the operating
// system for crash reports, and the console the output goes to.
#include <string>

namespace shell {

// "%d.%d.%d (%s) 0x%x-0x%x (%d bits)", at most 128 characters, or "Unknown".
std::string os_version_text();

// Records os_version_text() under "OS" in the crash reports' information.
void record_os_version();

} // namespace shell
