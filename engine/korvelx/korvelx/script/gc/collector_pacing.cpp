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

    int steps = 0;
    do {
        if (lua_gc(L, LUA_GCSTEP, 0)) {
            statistics.previous_peak = statistics.current_peak;
            statistics.current_peak = 0;
            statistics.previous_minimum = statistics.current_minimum;
            statistics.current_minimum = INT32_MAX;
        }
        ++steps;
    } while (steps < PACING_MAX_STEPS && counter.now() <= deadline);

    // No automatic steps until the next frame; requested full collections still run.
    lua_gc(L, LUA_GCSTOP, 0);
    return steps;
}

} // namespace kvl
