#pragma once
// Sizes the memory and streaming tests state their budgets and files in.
#include <cstddef>

namespace kvl_test {

inline constexpr size_t MB = 1024 * 1024;

} // namespace kvl_test
