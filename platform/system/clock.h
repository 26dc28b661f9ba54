#pragma once
// The monotonic clock that stands for the performance counter: ticks are nanoseconds.
#include <cstdint>

namespace platform {

constexpr int64_t kMonotonicTicksPerSecond = 1000000000;

// Writes the current tick; false when the clock cannot be read.
bool monotonic_ticks(int64_t* ticks);

} // namespace platform
