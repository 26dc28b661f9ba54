#include "animation/blending/playing_animation.h"
#include "animation/blending/weight_ramp.h"

#include "../blend_fixtures.h"

#include "korvelx/utility/timers/timer_manager.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using animation::PlayingAnimation;
using animation::WeightRamp;
using animation_test::FiringLog;
using animation_test::FormulaAnimation;
using animation_test::FormulaBone;

// A target is never dereferenced by the hooks under test.
animation::Trigger* some_target() {
    static int stand_in = 0;
    return reinterpret_cast<animation::Trigger*>(&stand_in);
}

void next_frame() { kvl::TimerManager::instance()->update(); }

TEST(WeightRampTest, SmoothAndLinearFadesAtTheirFractions) {
    struct Case {
        int32_t smooth;
        float elapsed;
        float want;
    };
    // Fading 0.5 s from 2 to 6: smoothstep gives 0.15625 of the way at a
    // quarter and half at half; linear gives the plain fraction.
    for (const Case& c : {Case{1, 0.125f, 2 + 4 * 0.15625f}, Case{1, 0.25f, 4.0f}, Case{0, 0.125f, 3.0f},
                          Case{1, 0.5f, 6.0f}, Case{1, 0.7f, 6.0f}}) {
        WeightRamp ramp{c.smooth, 0.0f, 0.0f, 2.0f, 2.0f, 2.0f};
        ramp.fade_to(6.0f, 0.5f);
        ramp.update(c.elapsed);
        EXPECT_NEAR(ramp._weight, c.want, 1e-6f) << c.smooth << " " << c.elapsed;
    }
    WeightRamp ended{1, 0.0f, 0.0f, 2.0f, 2.0f, 2.0f};
    ended.fade_to(6.0f, 0.5f);
    ended.update(0.6f);
    EXPECT_EQ(ended._fade_time, 0.0f);
    EXPECT_EQ(ended._fade_start_weight, 6.0f);
}

TEST(WeightRampTest, AShorterRunningFadeToTheSameTargetIsKept) {
    WeightRamp ramp{1, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f};
    ramp.fade_to(0.0f, 0.5f);
    ramp.update(0.2f);  // 0.3 s left
    ramp.fade_to(0.0f, 1.0f);
    EXPECT_EQ(ramp._fade_time, 0.5f);
    EXPECT_FLOAT_EQ(ramp._fade_elapsed, 0.2f);
    const float now = ramp._weight;
    ramp.fade_to(0.0f, 0.2f);
    EXPECT_EQ(ramp._fade_time, 0.2f);
    EXPECT_EQ(ramp._fade_elapsed, 0.0f);
    EXPECT_EQ(ramp._fade_start_weight, now);
    ramp.fade_to(1.0f, 0.0f);
    EXPECT_EQ(ramp._weight, 1.0f);
    EXPECT_EQ(ramp._fade_time, 0.0f);
}

class PlayingAnimationTest : public ::testing::Test {
protected:
    std::unique_ptr<animation::AnimatableSet> bones = animation_test::rig_bones();
    FiringLog firing;
    FormulaAnimation walk{bones.get(), 1.0f, {FormulaBone{true, {0, 0, 0}, {0, 100, 0}}, FormulaBone{}, FormulaBone{}}};
    PlayingAnimationTest() { walk.firing = &firing; }
};

TEST_F(PlayingAnimationTest, TheStartFrameFadesButDoesNotAdvance) {
    PlayingAnimation p(1, &walk, 0.5f, 1.0f, some_target(), 0.25f);
    EXPECT_EQ(firing.enters, 1);
    EXPECT_EQ(walk.references(), 1);
    p.update(0.125f);
    EXPECT_EQ(p._time, 0.25f);
    EXPECT_NEAR(p._weight_ramp._weight, 0.15625f, 1e-6f);
    EXPECT_TRUE(firing.windows.empty());
    next_frame();
    p.update(0.25f);
    EXPECT_EQ(p._time, 0.5f);
    EXPECT_EQ(p._previous_time, 0.25f);
    ASSERT_EQ(firing.windows.size(), 1u);
    EXPECT_EQ(firing.windows[0], (std::pair<float, float>{0.25f, 0.5f}));
    p.release();
    EXPECT_EQ(firing.exits, 1);
    EXPECT_EQ(walk.references(), 0);
    EXPECT_EQ(walk.released, 1);
}

TEST_F(PlayingAnimationTest, AnAnimationStartedMidWayOpensItsFirstWindowAtItsStartPhase) {
    struct Case {
        float length;
        float start;
        float step;
        std::pair<float, float> window;
    };
    for (const Case& c : {Case{1.0f, 0.0f, 0.25f, {0.0f, 0.25f}}, Case{1.0f, 0.25f, 0.25f, {0.25f, 0.5f}},
                          Case{1.0f, 0.6f, 0.1f, {0.6f, 0.7f}}, Case{2.0f, 0.5f, 0.5f, {0.25f, 0.5f}},
                          Case{4.0f, 3.0f, 1.0f, {0.75f, 1.0f}}}) {
        firing.windows.clear();
        FormulaAnimation anim(bones.get(), c.length, {FormulaBone{}, FormulaBone{}, FormulaBone{}});
        anim.firing = &firing;
        PlayingAnimation p(1, &anim, 0.0f, 1.0f, some_target(), c.start);
        next_frame();
        p.update(c.step);
        ASSERT_EQ(firing.windows.size(), 1u) << c.length << " " << c.start;
        EXPECT_FLOAT_EQ(firing.windows[0].first, c.window.first) << c.length << " " << c.start;
        EXPECT_FLOAT_EQ(firing.windows[0].second, c.window.second) << c.length << " " << c.start;
        p.release();
    }
}

TEST_F(PlayingAnimationTest, AWrapLosesOneLengthAndChainsTheRoot) {
    PlayingAnimation p(1, &walk, 0.0f, 1.0f, some_target(), 0.0f);
    next_frame();
    p.update(1.25f);
    animation_test::expect_near_vector(p.position(0), {0, 125, 0});
    p.wrap();
    EXPECT_FLOAT_EQ(p._time, 0.25f);
    EXPECT_EQ(p._previous_time, 0.0f);
    EXPECT_EQ(firing.loops, 1);
    // One cycle on: 100 cm further than the raw track says.
    animation_test::expect_near_vector(p.position(0), {0, 125, 0});
    animation_test::expect_near_vector(p.position(1), {0, 0, 0});
    next_frame();
    p.update(0.25f);
    EXPECT_EQ(firing.windows.back(), (std::pair<float, float>{0.0f, 0.5f}));
    animation_test::expect_near_vector(p.position(0), {0, 150, 0});
}

TEST_F(PlayingAnimationTest, MutedFiresNothingAndFadesItsSecondWeight) {
    PlayingAnimation p(1, &walk, 0.0f, 1.0f, some_target(), 0.0f);
    p.mute(0.5f);
    next_frame();
    p.update(0.25f);
    EXPECT_TRUE(firing.windows.empty());
    EXPECT_NEAR(p._mute_ramp._weight, 0.5f, 1e-6f);
    EXPECT_EQ(p._weight_ramp._weight, 1.0f);
    p.release();
    EXPECT_EQ(firing.exits, 0);
}

TEST_F(PlayingAnimationTest, ALengthOfZeroFiresNoWindowAndKeepsThePhase) {
    for (const float length : {0.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        firing.windows.clear();
        FormulaAnimation still(bones.get(), length, {FormulaBone{}, FormulaBone{}, FormulaBone{}});
        still.firing = &firing;
        PlayingAnimation p(1, &still, 0.0f, 1.0f, some_target(), 0.0f);
        p._last_phase = 0.25f;
        next_frame();
        p.update(0.1f);
        EXPECT_TRUE(firing.windows.empty()) << length;
        EXPECT_EQ(p._last_phase, 0.25f) << length;
    }
}

TEST_F(PlayingAnimationTest, RebasePutsTheAlignmentBoneOnTheRoot) {
    FormulaAnimation turning(bones.get(), 1.0f,
                             {FormulaBone{true, {10, 20, 0}, {0, 100, 0}, 0.3f, 1.0f}, FormulaBone{}, FormulaBone{}});
    PlayingAnimation p(1, &turning, 0.0f, 1.0f, nullptr, 0.5f);
    const kvl::GQuat root_turn = animation_test::about_z(1.2f);
    p.rebase(kvl::Matrix4::from_rotation_position(root_turn, {500, -40, 7}));
    animation_test::expect_near_vector(p.position(0), {500, -40, 7});
    animation_test::expect_same_rotation(p.rotation(0), root_turn);
    // Displacements turn with the root: 10 cm along y of the animation.
    next_frame();
    p.update(0.1f);
    const kvl::Vector3 moved = p.displacement(0);
    const kvl::Vector3 want = root_turn.rotate(animation_test::about_z(0.8f).invert().rotate({0, 10, 0}));
    animation_test::expect_near_vector(moved, want);
}

} // namespace
