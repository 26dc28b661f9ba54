#include "korvelx/script/gc/collector_pacing.h"

#include "korvelx/utility/threads/clock.h"

#include "lauxlib.h"

#include <algorithm>

namespace kvl {

namespace {

class EngineClockCounter final : public PacingCounter {
public:
    EngineClockCounter() { query_performance_frequency(&_frequency); }
    int64_t now() override {
        int64_t ticks = 0;
        query_performance_counter(&ticks);
        return ticks;
    }
    int64_t frequency() override { return _frequency; }

private:
    int64_t _frequency = 1;
};

int64_t heap_bytes(lua_State* L) {
    return int64_t(lua_gc(L, LUA_GCCOUNT, 0)) * 1024 + lua_gc(L, LUA_GCCOUNTB, 0);
}

} // namespace

PacingCounter& system_pacing_counter() {
    static EngineClockCounter counter;
    return counter;
}

LuaPacingStatistics& lua_heap_pacing_statistics() {
    static LuaPacingStatistics statistics;
    return statistics;
}

float collector_budget_fraction(int32_t peak, int32_t minimum) {
    const float ratio = minimum == 0 ? 0.0f : static_cast<float>(peak) / static_cast<float>(minimum);
    return std::clamp(ratio - 1.1f, 0.05f, 1.0f);
}

int pace_collector(lua_State* L, LuaPacingStatistics& statistics, PacingCounter& counter) {
    const int32_t count = lua_gc(L, LUA_GCCOUNT, 0);
    const int32_t estimate = lua_gc(L, LUA_GCESTIMATE, 0);
    statistics.current_peak = std::max(statistics.current_peak, count);
    const int32_t peak = std::max(statistics.current_peak, statistics.previous_peak);
    statistics.current_minimum = std::min(statistics.current_minimum, estimate);
    const int32_t minimum = std::min(statistics.current_minimum, statistics.previous_minimum);

    const float fraction = collector_budget_fraction(peak, minimum);
    const auto budget = static_cast<int64_t>(fraction * PACING_FRAME_SECONDS * static_cast<float>(counter.frequency()));
    const int64_t deadline = counter.now() + budget;

    // No script runs while this loop steps, so once whole cycles begun here
    // leave the heap as they found it there is nothing left to collect, and
    // further cycles would only mark the same live objects again. Two in a
    // row, so that userdata a cycle only finalized are freed by the next.
    int64_t bytes_at_cycle_start = -1;
    int idle_cycles = 0;
    int steps = 0;
    do {
        const bool cycle_ended = lua_gc(L, LUA_GCSTEP, 0) != 0;
        ++steps;
        if (cycle_ended) {
            statistics.previous_peak = statistics.current_peak;
            statistics.current_peak = 0;
            statistics.previous_minimum = statistics.current_minimum;
            statistics.current_minimum = INT32_MAX;
            const int64_t bytes = heap_bytes(L);
            idle_cycles = bytes == bytes_at_cycle_start ? idle_cycles + 1 : 0;
            if (idle_cycles == PACING_IDLE_CYCLES)
                break;
            bytes_at_cycle_start = bytes;
        }
    } while (steps < PACING_MAX_STEPS && counter.now() <= deadline);

    // No automatic steps until the next frame; requested full collections still run.
    lua_gc(L, LUA_GCSTOP, 0);
    return steps;
}

} // namespace kvl
