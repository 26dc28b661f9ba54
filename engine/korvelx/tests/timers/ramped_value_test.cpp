#include "korvelx/utility/timers/ramped_value.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

struct RampFixture : ::testing::Test {
    std::unique_ptr<kvl::Timer> clock = std::make_unique<kvl::Timer>();

    kvl::RampedValue ramp(float start_value, float speed) {
        kvl::RampedValue v;
        v.clock.set(clock.get());
        v.start_value = start_value;
        v.speed = speed;
        return v;
    }
};

TEST_F(RampFixture, StopAtTarget) {
    struct Case {
        const char* what;
        float start_value, speed, target, elapsed;
        bool stops;
        float value_after;
    };
    const Case cases[] = {
        {"not reached yet", 0, 2, 5, 1, false, 2},
        {"passed while rising", 0, 2, 5, 3, true, 5},
        {"exactly at the target", 0, 2, 6, 3, true, 6},
        {"passed while falling", 10, -1, 7, 4, true, 7},
        {"not reached while falling", 10, -1, 7, 2, false, 8},
        {"a speed of 0 stops at once", 1, 0, 5, 0, true, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clock = std::make_unique<kvl::Timer>();
        kvl::RampedValue v = ramp(c.start_value, c.speed);
        v.has_target = true;
        v.target = c.target;
        v.wrap = true;
        v.wrap_min = -100.0f;
        v.wrap_max = 100.0f;
        clock->advance(c.elapsed);
        v.stop_at_target();
        EXPECT_EQ(v.stopped, c.stops);
        EXPECT_EQ(v.has_target, !c.stops);
        EXPECT_EQ(v.wrap, !c.stops);
        EXPECT_FLOAT_EQ(v.value(), c.value_after);
        if (c.stops) {
            clock->advance(10.0f);
            EXPECT_FLOAT_EQ(v.value(), c.target);
        }
    }
}

TEST_F(RampFixture, UpdateRebasesSoThatANewSpeedGoesOnFromTheValue) {
    kvl::RampedValue v = ramp(1.0f, 2.0f);
    clock->advance(3.0f);
    v.update();
    EXPECT_FLOAT_EQ(v.start_value, 7.0f);
    EXPECT_FLOAT_EQ(v.start_time, 3.0f);
    v.speed = -1.0f;
    clock->advance(2.0f);
    EXPECT_FLOAT_EQ(v.value(), 5.0f);
}

TEST_F(RampFixture, ResetStopsAtZeroWithoutTargetOrWrap) {
    kvl::RampedValue v = ramp(1.0f, 2.0f);
    v.has_target = true;
    v.target = 50.0f;
    v.wrap = true;
    v.wrap_max = 30.0f;
    clock->advance(4.0f);
    v.reset();
    EXPECT_TRUE(v.stopped);
    EXPECT_FALSE(v.has_target);
    EXPECT_FALSE(v.wrap);
    EXPECT_FLOAT_EQ(v.value(), 0.0f);
    // Running again starts from 0 at the time of the restart.
    v.stopped = false;
    clock->advance(1.0f);
    EXPECT_FLOAT_EQ(v.value(), 2.0f);
}

TEST_F(RampFixture, StopFreezesTheValueWhereItIsMidRamp) {
    kvl::RampedValue v = ramp(0.0f, 2.0f);
    v.has_target = true;
    v.target = 5.0f;
    v.wrap = true;
    v.wrap_max = 360.0f;
    clock->advance(1.5f);
    v.stop();
    EXPECT_TRUE(v.stopped);
    EXPECT_FALSE(v.has_target);
    EXPECT_FALSE(v.wrap);
    clock->advance(10.0f);
    EXPECT_FLOAT_EQ(v.value(), 3.0f);
    // Past its target when stopped: the target is where it stays.
    kvl::RampedValue w = ramp(0.0f, 2.0f);
    w.has_target = true;
    w.target = 5.0f;
    clock->advance(3.0f);
    w.stop();
    EXPECT_FLOAT_EQ(w.value(), 5.0f);
}

// The remainder keeps the sign of the distance from the range's start: a
// value above the range comes round into it, one below it stays below.
TEST_F(RampFixture, WrappingFollowsTheRemainderOfTheDistanceFromTheStart) {
    const struct {
        float start_value, elapsed, wrapped;
    } cases[] = {{0, 3, 6}, {370, 0, 10}, {-10, 0, -10}, {355, 2.5f, 0}, {0, 0, 0}, {720, 1, 2}};
    for (const auto& c : cases) {
        clock = std::make_unique<kvl::Timer>();
        kvl::RampedValue v = ramp(c.start_value, 2.0f);
        v.wrap = true;
        v.wrap_min = 0.0f;
        v.wrap_max = 360.0f;
        clock->advance(c.elapsed);
        EXPECT_FLOAT_EQ(v.value(), c.wrapped) << c.start_value << " after " << c.elapsed;
    }
}

TEST_F(RampFixture, AClockThatIsGoneKeepsTheValueWhereItStarted) {
    kvl::RampedValue v = ramp(3.0f, 1.0f);
    v.has_target = true;
    v.target = 2.0f;
    clock.reset();
    v.stop_at_target();
    EXPECT_TRUE(v.stopped);
    EXPECT_FLOAT_EQ(v.value(), 2.0f);
    v.update();
    EXPECT_FLOAT_EQ(v.value(), 2.0f);
}

} // namespace
