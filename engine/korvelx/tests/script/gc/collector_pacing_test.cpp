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

TEST_F(CollectorPacing, StepCountIsBounded) {
    LuaPacingStatistics statistics;
    TickingCounter counter(int64_t(1) << 40);
    EXPECT_EQ(kvl::pace_collector(L, statistics, counter), kvl::PACING_MAX_STEPS);
}

TEST_F(CollectorPacing, UpdateLeavesCollectorStopped) {
    interpreter.update();
    const int before = lua_gc(L, LUA_GCCOUNT, 0);
    kvl::script_test::run(L, "for i = 1, 50000 do local t = {} end");
    EXPECT_GT(lua_gc(L, LUA_GCCOUNT, 0) - before, 2000); // garbage piles up until the next frame
}

} // namespace
