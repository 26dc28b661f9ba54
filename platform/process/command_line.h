#pragma once
// The process command line as one text, the way the engine's option parsers and
// the configuration reader expect it: the arguments joined by single spaces.
#include <string>

namespace platform {

// Empty when the command line cannot be read.
std::string command_line();

} // namespace platform
