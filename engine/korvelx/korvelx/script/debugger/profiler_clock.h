#pragma once
// The Lua profiler's clock: the processor's time-stamp counter, as the frame
// profiler stamps its events, with its frequency measured once per process
// against the monotonic clock.
#include <cstdint>

namespace kvl {

uint64_t lua_profiler_ticks();
// Ticks per second; the first call measures for about 20 ms.
int64_t lua_profiler_frequency();

} // namespace kvl
