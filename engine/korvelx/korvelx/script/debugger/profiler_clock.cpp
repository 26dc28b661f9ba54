#include "korvelx/script/debugger/profiler_clock.h"

#include "platform/clock.h"
#include "platform/time_stamp_counter.h"

#include <chrono>
#include <thread>

namespace kvl {

uint64_t lua_profiler_ticks() { return static_cast<uint64_t>(platform::read_time_stamp_counter()); }

namespace {

int64_t measure_frequency() {
    int64_t wall_start = 0;
    int64_t wall_end = 0;
    platform::monotonic_ticks(&wall_start);
    const uint64_t start = lua_profiler_ticks();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    platform::monotonic_ticks(&wall_end);
    const uint64_t end = lua_profiler_ticks();
    const double seconds = static_cast<double>(wall_end - wall_start) / platform::kMonotonicTicksPerSecond;
    if (seconds <= 0.0 || end <= start)
        return platform::kMonotonicTicksPerSecond;
    return static_cast<int64_t>(static_cast<double>(end - start) / seconds);
}

} // namespace

int64_t lua_profiler_frequency() {
    static const int64_t frequency = measure_frequency();
    return frequency;
}

} // namespace kvl
