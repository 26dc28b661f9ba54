#include "korvelx/script/debugger/profiler_clock.h"

#include "platform/system/clock.h"

namespace kvl {

uint64_t lua_profiler_ticks() {
    int64_t ticks = 0;
    platform::monotonic_ticks(&ticks);
    return static_cast<uint64_t>(ticks);
}

int64_t lua_profiler_frequency() { return platform::kMonotonicTicksPerSecond; }

} // namespace kvl
