// Scripts drive the game timers through the timer manager's script class.
#include "../script_test_support.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/utility/timers/timer_manager.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using kvl::script_test::eval;
using kvl::script_test::run;

class TimerScript : public ::testing::Test {
protected:
    TimerScript() {
        manager->push(L);
        lua_setfield(L, LUA_GLOBALSINDEX, "timers");
    }

    std::unique_ptr<kvl::TimerManager> manager{new kvl::TimerManager()};
    kvl::LuaInterpreter interpreter{0, true, true, true, kvl::LUA_ALLOCATOR_PLAIN};
    lua_State* L = interpreter.state();
};

TEST_F(TimerScript, GameTimeFollowsMainUnlessPaused) {
    manager->main().advance(0.5f);
    EXPECT_EQ(eval(L, "timers:game():time()"), "0.5");
    EXPECT_EQ(eval(L, "timers:game():delta_time()"), "0.5");
    run(L, "timers:pausable():pause()");
    manager->main().advance(0.25f);
    EXPECT_EQ(eval(L, "timers:game():time()"), "0.5");
    EXPECT_EQ(eval(L, "timers:game():is_paused()"), "true");
    EXPECT_EQ(eval(L, "timers:pausable():is_paused()"), "true");
    run(L, "timers:pausable():play()");
    manager->main().advance(0.25f);
    EXPECT_EQ(eval(L, "timers:game():time()"), "0.75");
    EXPECT_EQ(eval(L, "timers:game():is_paused()"), "false");
    run(L, "timers:game():set_multiplier(2) timers:game():set_max_step(0.3)");
    manager->main().advance(0.25f);
    EXPECT_EQ(eval(L, "timers:game():delta_time()"), "0.3");
    EXPECT_EQ(eval(L, "timers:game():multiplier()"), "2");
    EXPECT_EQ(eval(L, "timers:game():max_step()"), "0.3");
}

TEST_F(TimerScript, ClassTablesAndOneUserdataPerTimer) {
    EXPECT_EQ(eval(L, "rawequal(timers:game(), timers:game())"), "true");
    EXPECT_EQ(eval(L, "rawequal(timers:timer('game'), timers:game())"), "true");
    EXPECT_EQ(eval(L, "timers:main().type_name"), "Timer");
    EXPECT_EQ(eval(L, "timers:game().type_name"), "ChildTimer");
    EXPECT_EQ(eval(L, "timers.type_name"), "TimerManager");
    EXPECT_EQ(eval(L, "table.concat(ChildTimer.__property_writers, ',')"), "set_max_step,set_min_step");
    EXPECT_EQ(eval(L, "table.concat(TimerManager.__properties, ',')"),
              "game,pausable,wall,wall_running,main,game_animation,physics");
    EXPECT_EQ(eval(L, "table.concat(Timer.__properties, ',')"), "time,delta_time");
}

TEST_F(TimerScript, NamedTimerMadeAgainKeepsItsHandles) {
    manager->main().advance(2.0f);
    run(L, R"(
        first = timers:make_timer("fx", timers:main())
        first:set_multiplier(3)
        first:pause()
    )");
    manager->main().advance(1.0f);
    run(L, R"(second = timers:make_timer("fx", timers:main()))");
    EXPECT_EQ(eval(L, "rawequal(first, second)"), "true");
    EXPECT_EQ(eval(L, "first:alive()"), "true");
    EXPECT_EQ(eval(L, "first:time()"), "3");
    EXPECT_EQ(eval(L, "first:multiplier()"), "1");
    EXPECT_EQ(eval(L, "first:is_paused()"), "false");
    EXPECT_EQ(eval(L, "rawequal(timers:timer('fx'), first)"), "true");
}

TEST_F(TimerScript, ChildTimerServesWhereATimerIsExpected) {
    // A named timer under "game" (a ChildTimer), and a ramp clocked by "game".
    run(L, R"(
        sub = timers:make_timer("sub", timers:game())
        timers:ramp_multiplier(sub, 0, 1, timers:game())
    )");
    EXPECT_EQ(eval(L, "sub:alive()"), "true");
    manager->main().advance(0.5f);
    manager->update_ramps();
    EXPECT_EQ(eval(L, "sub:multiplier()"), "0.5");
    EXPECT_EQ(eval(L, "sub:time()"), "0.5");
}

TEST_F(TimerScript, UnknownNamesAndDeadArguments) {
    EXPECT_EQ(eval(L, "timers:timer('wall')"), "nil");
    EXPECT_EQ(eval(L, "timers:timer(12)"), "nil");
    // A dead or wrong timer passes null: no ramp is made.
    run(L, "timers:ramp_multiplier(nil, 0, 1, timers:wall())");
    run(L, "timers:ramp_multiplier(timers:game(), 0, 1, 'clock')");
    EXPECT_TRUE(manager->ramps().empty());
}

TEST_F(TimerScript, JumpResetAndNow) {
    run(L, "timers:jump(1)");
    EXPECT_EQ(eval(L, "timers:main():time()"), "3600.0334");
    run(L, "timers:main():reset()");
    EXPECT_EQ(eval(L, "timers:main():time()"), "0");
    EXPECT_EQ(eval(L, "timers:game():time()"), "0");
    EXPECT_EQ(eval(L, "type(timers:now())"), "number");
}

TEST_F(TimerScript, DestroyedManagerLeavesDeadHandles) {
    run(L, "game = timers:game()");
    manager.reset();
    EXPECT_EQ(eval(L, "timers:alive()"), "false");
    EXPECT_EQ(eval(L, "game:alive()"), "false");
    EXPECT_ANY_THROW(run(L, "game:time()"));
}

} // namespace
