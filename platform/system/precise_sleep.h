#pragma once
// A sleep of the calling thread on the monotonic clock.
#include <cstdint>

namespace platform {

// Sleeps for that many milliseconds (clock_nanosleep), resuming after signals
// until the whole time has passed.
void sleep_milliseconds(uint32_t milliseconds);

} // namespace platform
