#pragma once
// Where the running program's executable lies.
#include <string>

namespace platform {

// The executable's full path (from /proc/self/exe); empty when it cannot be read.
std::string executable_path();

} // namespace platform
