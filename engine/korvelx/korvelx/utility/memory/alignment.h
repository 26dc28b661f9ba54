#pragma once
// Sizes and addresses rounded to units and alignments.
#include <cstddef>
#include <cstdint>

namespace kvl {

constexpr bool is_power_of_two(size_t n) { return n != 0 && (n & (n - 1)) == 0; }

// value rounded up to a multiple of unit (any unit above zero).
constexpr size_t round_up(size_t value, size_t unit) { return (value + unit - 1) / unit * unit; }

// value rounded up to a multiple of alignment, a power of two.
constexpr size_t align_up(size_t value, size_t alignment) { return (value + alignment - 1) & ~(alignment - 1); }

// The bytes from address to the next multiple of alignment.
constexpr size_t padding_for(uintptr_t address, size_t alignment) {
    if (alignment <= 1)
        return 0;
    const size_t misalignment = address % alignment;
    return misalignment == 0 ? 0 : alignment - misalignment;
}

} // namespace kvl
