#pragma once
// The per-frame collector pacing: the Lua collector is stopped between frames
// and stepped for a time budget chosen from the memory figures of the last two
// cycles, so that a state with much garbage gets the whole budget.
#include "lua.h"

#include <cstdint>

namespace kvl {

// The performance counter the budget is measured with; tests give their own.
class PacingCounter {
public:
    virtual ~PacingCounter() = default;
    virtual int64_t now() = 0;
    virtual int64_t frequency() = 0;
};

// The engine clock (query_performance_counter).
PacingCounter& system_pacing_counter();

// Counts in KB.
struct LuaPacingStatistics {
    int32_t current_peak = 0;
    int32_t previous_peak = 0;
    int32_t current_minimum = INT32_MAX;
    int32_t previous_minimum = INT32_MAX;
};

// The figures of the interpreters on the Lua heap (one main state at a time).
LuaPacingStatistics& lua_heap_pacing_statistics();

constexpr float PACING_FRAME_SECONDS = 0.016666668f;
constexpr int PACING_MAX_STEPS = 5000;
// Whole cycles in a row that leave the heap's size unchanged end the stepping early.
constexpr int PACING_IDLE_CYCLES = 2;

// peak / minimum - 1.1, kept within [0.05, 1.0].
float collector_budget_fraction(int32_t peak, int32_t minimum);

// Records the state's figures, steps its collector until the budget is spent
// (at least one step, at most PACING_MAX_STEPS, fewer once PACING_IDLE_CYCLES
// whole cycles found nothing to free) and stops the collector. Returns the
// number of steps run.
int pace_collector(lua_State* L, LuaPacingStatistics& statistics, PacingCounter& counter);

} // namespace kvl
