#pragma once
// The script call stack of the main interpreter, which disk errors raised on
// the main thread carry in their texts.
#include <string>

namespace kvl {

// Empty off the main thread, without a main interpreter, and while the
// background collector owns the main state.
std::string main_script_stack();

} // namespace kvl
