// Collector pacing: the share of the frame budget follows the ratio of peak
// memory to the live estimate, measured with the performance counter.
#include "korvelx/script/gc/collector_pacing.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/script/lua_memory.h"
#include "../script_test_support.h"

namespace {

using kvl::LuaInterpreter;
using kvl::LuaPacingStatistics;

// Advances one tick per reading.
class TickingCounter : public kvl::PacingCounter {
public:
    explicit TickingCounter(int64_t frequency) : _frequency(frequency) {}
    int64_t now() override { return _ticks++; }
    int64_t frequency() override { return _frequency; }

private:
    int64_t _frequency;
    int64_t _ticks = 1000;
};

struct FractionCase {
    int32_t peak;
    int32_t minimum;
    float fraction;
};

class BudgetFraction : public ::testing::TestWithParam<FractionCase> {};

TEST_P(BudgetFraction, FollowsPeakOverMinimum) {
    const FractionCase& c = GetParam();
    EXPECT_FLOAT_EQ(kvl::collector_budget_fraction(c.peak, c.minimum), c.fraction);
}

INSTANTIATE_TEST_SUITE_P(Ratios, BudgetFraction,
                         ::testing::Values(FractionCase{210, 100, 1.0f}, FractionCase{500, 100, 1.0f},
                                           FractionCase{115, 100, 0.05f}, FractionCase{100, 100, 0.05f},
                                           FractionCase{150, 100, 0.4f}, FractionCase{100, 0, 0.05f}));

class CollectorPacing : public ::testing::Test {
protected:
    CollectorPacing() { kvl::script_test::run(L, "data = {} for i = 1, 2000 do data[i] = { i } end"); }

    LuaInterpreter interpreter{0, true, false, false, kvl::LUA_ALLOCATOR_PLAIN};
    lua_State* L = interpreter.state();
};

// With 6,000 ticks a second a frame is 100 ticks: the whole budget for a
// state with much garbage, 5 ticks (0.05) for one without.
TEST_F(CollectorPacing, StepsForTheBudgetOfItsFraction) {
    lua_gc(L, LUA_GCCOLLECT, 0);
    const int32_t estimate = lua_gc(L, LUA_GCESTIMATE, 0);

    LuaPacingStatistics garbage_heavy;
    garbage_heavy.previous_peak = estimate * 3;
    TickingCounter counter(6000);
    EXPECT_NEAR(kvl::pace_collector(L, garbage_heavy, counter), 101, 1);

    LuaPacingStatistics clean;
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_NEAR(kvl::pace_collector(L, clean, counter), 6, 1);
}

// A finalizer that leaves a new finalized proxy and a longer string each
// time it runs: every cycle has something to free, so only the cap ends the
// stepping.
TEST_F(CollectorPacing, StepCountIsBounded) {
    kvl::script_test::run(L, "finalized = 0 "
                             "local function churn() "
                             "  local p = newproxy(true) "
                             "  getmetatable(p).__gc = function() "
                             "    finalized = finalized + 1 junk = string.rep('x', finalized) churn() "
                             "  end "
                             "end "
                             "churn()");
    LuaPacingStatistics statistics;
    TickingCounter counter(int64_t(1) << 40);
    EXPECT_EQ(kvl::pace_collector(L, statistics, counter), kvl::PACING_MAX_STEPS);
}

// With a budget far beyond what the heap needs, the stepping ends once there
// is nothing left to collect: the garbage and a finalized proxy are gone, as
// a full collection afterwards shows by finding nothing more.
TEST_F(CollectorPacing, StopsOnceNothingIsLeftToCollect) {
    kvl::script_test::run(L, "data = nil for i = 1, 20000 do local t = { i } end "
                             "finalized = false "
                             "local p = newproxy(true) getmetatable(p).__gc = function() finalized = true end "
                             "p = nil");
    LuaPacingStatistics statistics;
    TickingCounter counter(int64_t(1) << 40);
    const int steps = kvl::pace_collector(L, statistics, counter);
    EXPECT_LT(steps, kvl::PACING_MAX_STEPS);

    const int after_pacing = lua_gc(L, LUA_GCCOUNT, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_LE(after_pacing - lua_gc(L, LUA_GCCOUNT, 0), 1);
    lua_getglobal(L, "finalized");
    EXPECT_TRUE(lua_toboolean(L, -1));
    lua_pop(L, 1);

    // A heap that was already clean takes no more than a few cycles.
    const int clean_steps = kvl::pace_collector(L, statistics, counter);
    EXPECT_LT(clean_steps, steps);
}

TEST_F(CollectorPacing, UpdateLeavesCollectorStopped) {
    interpreter.update();
    const int before = lua_gc(L, LUA_GCCOUNT, 0);
    kvl::script_test::run(L, "for i = 1, 50000 do local t = {} end");
    EXPECT_GT(lua_gc(L, LUA_GCCOUNT, 0) - before, 2000); // garbage piles up until the next frame
}

} // namespace
