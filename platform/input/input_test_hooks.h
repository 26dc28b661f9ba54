#pragma once
// Switches for tests of the pads' rumble.
#include <cstdint>
#include <functional>

namespace platform::input::test_hooks {

// The clock rumble renewal reads, in milliseconds (empty: SDL's ticks).
void set_clock(std::function<uint64_t()> milliseconds);
// SDL's longest rumble in milliseconds (65535 unless set); a rumble is
// renewed half way through it.
void set_rumble_limit(uint32_t milliseconds);

} // namespace platform::input::test_hooks
