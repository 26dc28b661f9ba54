#include "animation/blending/animation_blender.h"
#include "animation/blending/blended_controllers.h"
#include "animation/blending/weight_ramp.h"

#include "../blend_fixtures.h"

#include "korvelx/utility/timers/timer_manager.h"

#include <gtest/gtest.h>

namespace {

using animation::AnimationBlender;
using animation_test::about_z;
using animation_test::expect_near_vector;
using animation_test::expect_same_rotation;
using animation_test::FormulaAnimation;
using animation_test::FormulaBone;

void blender_next_frame() { kvl::TimerManager::instance()->update(); }

class AnimationBlenderTest : public ::testing::Test {
protected:
    std::unique_ptr<animation::AnimatableSet> bones = animation_test::rig_bones();
    // Walk: the hips go 100 cm along y in 1 s; the spine turns a quarter.
    FormulaAnimation walk{bones.get(), 1.0f,
                          {FormulaBone{true, {0, 0, 0}, {0, 100, 0}}, FormulaBone{true, {0, 0, 10}, {}, 0.0f, 1.5708f},
                           FormulaBone{true, {0, 0, 20}}}};
    // Run: 0.5 s cycle, the spine leans the other way, the head sits higher.
    FormulaAnimation run{bones.get(), 0.5f,
                         {FormulaBone{true, {0, 0, 0}, {0, 300, 0}}, FormulaBone{true, {0, 2, 10}, {}, 0.0f, -1.0f},
                          FormulaBone{true, {0, 0, 24}}}};
};

// Play walk, cross-fade to run over 0.5 s at 1/30 s for 60 frames; every
// entry matches the formulas under smoothstep weights.
TEST_F(AnimationBlenderTest, ACrossFadeFollowsTheSmoothstepWeights) {
    AnimationBlender blender(bones.get());
    const float dt = 1.0f / 30.0f;
    const int walk_handle = blender.play(0, &walk, 0.0f, 1.0f, 0.0f);
    blender_next_frame();
    blender.update(dt);
    blender_next_frame();
    float walk_time = dt, run_time = 0.0f, fade = 0.0f;
    const float spawn_y = blender.root().translation().y;
    EXPECT_NEAR(spawn_y, 100.0f * dt, 1e-4f);
    blender.stop_layer(0, 0.5f);
    const int run_handle = blender.play(1, &run, 0.5f, 1.0f, 0.0f);
    EXPECT_EQ(run_handle, walk_handle + 1);
    for (int frame = 0; frame < 60; ++frame) {
        blender.update(dt);
        if (frame > 0)
            run_time += dt;
        walk_time += dt;
        fade += dt;
        const float w = fade >= 0.5f ? 1.0f : animation::smoothstep_fraction(fade / 0.5f);
        // The upper layer takes its share w first; the lower layer, fading
        // out itself, gets its own weight 1 - w of what remains.
        const float lower = (1 - w) * (1 - w);
        for (int32_t i : {1, 2}) {
            const kvl::Vector3 want = (run.at(i, run_time) * w + walk.at(i, walk_time) * lower) / (w + lower);
            expect_near_vector(blender.pose()[static_cast<size_t>(i)].position, want);
            kvl::GQuat mix = run.turn(i, run_time) * w + walk.turn(i, walk_time) * lower;
            mix = mix * (1.0f / mix.length());
            expect_same_rotation(blender.pose()[static_cast<size_t>(i)].rotation, mix);
        }
        if (frame >= 15) {
            EXPECT_EQ(blender.find_animation(walk_handle), nullptr) << frame;
        }
        blender_next_frame();
    }
    EXPECT_EQ(walk.references(), 0);
    EXPECT_EQ(run.references(), 1);
}

TEST_F(AnimationBlenderTest, ALoneLayerCountsFullyAndAnUpperOneTakesItsShare) {
    AnimationBlender blender(bones.get());
    blender.play(0, &walk, 0.0f, 0.3f, 0.5f);
    blender.update(0.0f);
    expect_near_vector(blender.pose()[2].position, walk.at(2, 0.5f));
    expect_same_rotation(blender.pose()[1].rotation, walk.turn(1, 0.5f));
    // The upper layer a quarter into its 0.5 s fade: 0.15625 on the curve.
    blender.play(1, &run, 0.5f, 1.0f, 0.0f);
    blender.update(0.125f);
    const float w = 0.15625f;
    expect_near_vector(blender.pose()[2].position, run.at(2, 0.0f) * w + walk.at(2, 0.5f) * (1 - w));
    blender.update(0.5f);
    expect_near_vector(blender.pose()[2].position, run.at(2, 0.0f));
}

TEST_F(AnimationBlenderTest, ABoneWeightOfZeroLetsTheLowerLayerShowThrough) {
    FormulaAnimation upper_body{bones.get(), 1.0f,
                                {FormulaBone{true, {}, {}, 0, 0, 0.0f}, FormulaBone{true, {5, 5, 5}, {}, 0.7f},
                                 FormulaBone{true, {6, 6, 6}, {}, 0, 0, 0.0f}}};
    AnimationBlender blender(bones.get());
    blender.play(0, &walk, 0.0f, 1.0f, 0.0f);
    blender.play(1, &upper_body, 0.0f, 1.0f, 0.0f);
    blender.update(0.0f);
    expect_near_vector(blender.pose()[1].position, {5, 5, 5});
    expect_same_rotation(blender.pose()[1].rotation, about_z(0.7f));
    expect_near_vector(blender.pose()[2].position, walk.at(2, 0.0f));
}

TEST_F(AnimationBlenderTest, StopLayerKeepsAShorterRunningFade) {
    AnimationBlender blender(bones.get());
    const int handle = blender.play(0, &walk, 0.0f, 1.0f, 0.0f);
    blender.stop_layer(0, 0.4f);
    blender.update(0.2f);
    blender.stop_layer(0, 1.0f);
    EXPECT_EQ(blender.animation_fade(handle)._fade_time, 0.4f);
    EXPECT_EQ(blender.layers()[0]->_ramp._fade_time, 0.4f);
    blender.stop_layer(0, 0.1f);
    EXPECT_EQ(blender.animation_fade(handle)._fade_time, 0.1f);
    blender.update(0.1f);
    // Faded out: dropped by the next update, released.
    blender.update(0.0f);
    EXPECT_EQ(blender.find_animation(handle), nullptr);
    EXPECT_EQ(walk.references(), 0);
    const animation::WeightRamp missing = blender.animation_fade(handle);
    EXPECT_EQ(missing._smooth, 1);
    EXPECT_EQ(missing._target_weight, 0.0f);
}

TEST_F(AnimationBlenderTest, InstantBlendingFollowsTheTargetMixAtOnce) {
    AnimationBlender blender(bones.get());
    blender.play(0, &walk, 0.0f, 1.0f, 0.0f);
    blender.update(0.0f);
    blender.set_instant_blending(2, true);
    blender.play(1, &run, 0.5f, 1.0f, 0.0f);
    blender.update(0.1f);
    expect_near_vector(blender.pose()[2].position, run.at(2, 0.0f));
    EXPECT_GT(blender.pose()[1].position.y, 0.0f);
    EXPECT_LT(blender.pose()[1].position.y, 2.0f);
}

TEST_F(AnimationBlenderTest, RootBlendingOffMovesTheRootByTheBlendedDisplacement) {
    AnimationBlender blender(bones.get());
    blender.set_root(kvl::Matrix4::from_rotation_position(about_z(1.5707964f), {1000, 0, 0}));
    blender.apply_root();
    blender.set_root_blending(false);
    blender.play(0, &walk, 0.0f, 1.0f, 0.0f);
    blender.update(0.0f);
    blender_next_frame();
    blender.update(0.1f);
    // 10 cm along the animation's y, turned a quarter about z: along -x.
    expect_near_vector(blender.pose()[0].position, {990, 0, 0});
    expect_near_vector(blender.root().translation(), {990, 0, 0});
}

TEST_F(AnimationBlenderTest, RootBonesTakeTheRootAndPendingTimeJoinsTheNextUpdate) {
    AnimationBlender blender(bones.get());
    // Before anything plays the pose stays as made, updated each time.
    EXPECT_EQ(blender.bone_position(1), kvl::Vector3(0, 0, 0));
    EXPECT_FALSE(blender.pose_valid());
    blender.set_root(kvl::Matrix4::from_rotation_position(kvl::GQuat(), {7, 8, 9}));
    blender.update(0.0f);
    expect_near_vector(blender.pose()[0].position, {7, 8, 9});
    EXPECT_TRUE(blender.pose()[0].changed);
    EXPECT_FALSE(blender.pose()[1].changed);

    blender.play(0, &walk, 0.0f, 1.0f, 0.0f);
    blender.update(0.0f);
    EXPECT_TRUE(blender.pose_valid());
    blender_next_frame();
    blender.add_pending_time(0.1f);
    blender.add_pending_time(0.15f);
    blender.update(0.05f);
    EXPECT_EQ(blender.pending_time(), 0.0f);
    EXPECT_FLOAT_EQ(blender.find_animation(1)->_time, 0.3f);
    expect_near_vector(blender.pose()[0].position, {7, 38, 9});

    blender.translate({0, 0, 100});
    expect_near_vector(blender.pose()[0].position, {7, 38, 109});
    blender_next_frame();
    blender.update(0.1f);
    expect_near_vector(blender.pose()[0].position, {7, 48, 109});
}

TEST_F(AnimationBlenderTest, ControllersCarryWrittenEntriesOnly) {
    AnimationBlender blender(bones.get());
    animation::BlendedVector3Controller position(&blender, 1);
    animation::BlendedRotationController rotation(&blender, 1);
    EXPECT_TRUE(position.is_a(kvl::Vector3Controller::TYPE_ID));
    EXPECT_FALSE(position.is_a(kvl::RotationController::TYPE_ID));
    EXPECT_TRUE(rotation.is_a(0x564E7A11u));
    for (uint32_t id : {0x0623BEA6u, 0x1F014604u, 0x7A136AF5u, 0x2EB43C77u, 0x63BE3013u})
        EXPECT_TRUE(position.is_a(id)) << std::hex << id;
    EXPECT_EQ(position.clone(), nullptr);

    kvl::Vector3 value(1, 2, 3);
    position.evaluate(0.0f, value);
    EXPECT_EQ(value, kvl::Vector3(1, 2, 3));
    blender.play(0, &walk, 0.0f, 1.0f, 0.0f);
    blender.update(0.0f);
    position.evaluate(0.0f, value);
    expect_near_vector(value, walk.at(1, 0.0f));
    kvl::Matrix4 turned = kvl::Matrix4::identity();
    rotation.evaluate_matrix(0.0f, turned);
    expect_same_rotation(kvl::GQuat::from_matrix(turned), walk.turn(1, 0.0f));
    EXPECT_EQ(turned.translation(), kvl::Vector3(0, 0, 0));
    // An entry out of the blend keeps the object's value.
    blender.pose()[1].animated = 0;
    blender.update(0.0f);
    value = kvl::Vector3(4, 5, 6);
    position.evaluate(0.0f, value);
    EXPECT_EQ(value, kvl::Vector3(4, 5, 6));
}

} // namespace
