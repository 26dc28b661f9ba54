#pragma once
// Sizes the memory and streaming tests state their budgets and files in, and
// addresses as numbers for alignment checks.
#include <cstddef>
#include <cstdint>

namespace kvl_test {

inline constexpr size_t MB = 1024 * 1024;

inline uintptr_t address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

} // namespace kvl_test
