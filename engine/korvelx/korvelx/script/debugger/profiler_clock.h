#pragma once
// The Lua profiler's clock: the performance counter the frame profiler times
// its events with (the monotonic clock), so both report the same frequency.
// The processor's time-stamp counter is not used: its values are not
// comparable across cores on every machine.
#include <cstdint>

namespace kvl {

uint64_t lua_profiler_ticks();
// Ticks per second.
int64_t lua_profiler_frequency();

} // namespace kvl
