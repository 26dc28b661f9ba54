#pragma once
// The crash handler collects the system information and the registered
// callbacks' contributions into a crash report.
#include <string>

namespace kvl {

class CrashHandler {
public:
    // One line per system-information entry in key order: tab, key, " : ",
    // value, "\n"; an entry with an empty value gives tab, key, "\n".
    static std::string system_information_text();
};

} // namespace kvl
