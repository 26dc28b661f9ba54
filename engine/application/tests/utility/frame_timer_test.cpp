#include "utility/frame_timer.h"

#include "korvelx/utility/timers/timer.h"

#include <gtest/gtest.h>

namespace {

struct FrameTimerTest : ::testing::Test {
    kvl::Timer main_clock;
    kvl::Timer animation_clock;
    FrameTimer timer{main_clock, animation_clock};
    std::vector<uint32_t> sleeps;
    void SetUp() override {
        timer.set_sleeper([this](uint32_t ms) { sleeps.push_back(ms); });
    }
};

TEST_F(FrameTimerTest, ALongFrameCountsAsAThirtiethAndTheStepDoesNotJump) {
    for (int i = 0; i < 20; ++i) timer.update(1.0f / 60.0f);
    const float before = timer.last_filtered;
    timer.update(0.5f);
    EXPECT_LT(timer.last_filtered, before + 0.01f);
    EXPECT_FLOAT_EQ(timer.samples.back(), 1.0f / 30.0f);
}

TEST_F(FrameTimerTest, BeforeElevenSamplesTheRawTimeIsBlended) {
    timer.update(0.01f);
    EXPECT_FLOAT_EQ(timer.last_filtered, 0.01f);
    EXPECT_FLOAT_EQ(static_cast<float>(main_clock.time()), 0.01f);
    timer.update(0.02f);
    // (error/30 + 0.02) * 0.1 + 0.01 * 0.9 with error 0
    EXPECT_NEAR(timer.last_filtered, 0.011f, 1e-6f);
    EXPECT_FLOAT_EQ(animation_clock.delta(), timer.last_filtered);
}

TEST_F(FrameTimerTest, TheMedianIgnoresTwoOutliersOnEachSide) {
    const float frames[] = {0.001f, 0.19f, 0.01f, 0.01f, 0.001f, 0.01f, 0.19f, 0.01f, 0.01f, 0.01f};
    for (float f : frames) timer.update(f);
    EXPECT_EQ(timer.samples.size(), 10u);
    // With no history to blend or error to pay back, the step is the trimmed mean.
    timer.last_filtered = 0.0f;
    timer.error = 0.0f;
    timer.update(0.01f);
    EXPECT_EQ(timer.samples.size(), 11u);
    EXPECT_NEAR(timer.last_filtered, 0.01f, 1e-6f);
}

TEST_F(FrameTimerTest, AForcedStepAdvancesTheClocksExactly) {
    timer.forced_step = 0.02f;
    for (float raw : {0.001f, 0.1f, 0.03f}) timer.update(raw);
    EXPECT_NEAR(main_clock.time(), 0.06, 1e-6);
    EXPECT_NEAR(animation_clock.time(), 0.06, 1e-6);
}

TEST_F(FrameTimerTest, FixedStepsSkipEverySecondUpdateAtTwiceTheRate) {
    timer.fixed_step_mode = true;
    timer.step = 0.5f;
    timer.forced_step = 0.25f; // frames of half a step
    std::vector<bool> updates;
    for (int i = 0; i < 6; ++i) {
        timer.update(0.1f);
        updates.push_back(timer.update_due);
        EXPECT_TRUE(timer.render_due);
    }
    EXPECT_EQ(updates, (std::vector<bool>{false, true, false, true, false, true}));
    EXPECT_DOUBLE_EQ(main_clock.time(), 1.5);
}

TEST_F(FrameTimerTest, FixedStepsDropTimeBeyondFiveSteps) {
    timer.fixed_step_mode = true;
    timer.forced_step = 0.19f; // more than five steps of 1/30
    timer.update(0.19f);
    EXPECT_TRUE(timer.update_due);
    EXPECT_FLOAT_EQ(timer.accumulator, 0.0f);
    EXPECT_NEAR(main_clock.time(), 1.0 / 30.0, 1e-6);
}

TEST_F(FrameTimerTest, AFrameCapSleepsTheRestOfTheBudget) {
    timer.frame_cap = 50.0f; // 20 ms a frame
    timer.update(0.005f);
    ASSERT_EQ(sleeps.size(), 1u);
    EXPECT_NEAR(sleeps[0], 15u, 1u);
    timer.update(0.04f); // over budget even counting the sleep: no sleep
    EXPECT_EQ(sleeps.size(), 1u);
    EXPECT_FLOAT_EQ(timer.sleep_left, 0.0f);
}

} // namespace
