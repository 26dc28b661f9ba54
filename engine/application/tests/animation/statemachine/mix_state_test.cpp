// Mix and time-blend states on a factory-made unit, frame by frame at
// 1/30 s: when their animations start, their speeds, scales and times, the
// length correction of a blend of cycles, and the strongest entry.
#include "machine_world_fixture.h"

#include "animation/blending/playing_animation.h"
#include "animation/definitions/animation.h"
#include "animation/statemachine/mix_state_instance.h"
#include "animation/statemachine/state_kinds.h"

#include <cmath>

namespace mix_state_test {

using kvl::idstring;

// The rig's walk is 1 s, run 0.5 s, zero 0 s. "w0" and "w1" weigh the
// mixes; "idle" hands over to them with a blend of 0.4 s.
const char* const mix_machine = R"xml(<state_machine name="m" timebase="seconds">
    <segment name="base"/>
    <default state="idle"/>
    <state name="idle" type="loop" segment="base"><anim name="long"/></state>
    <state name="walkrun" type="mixloop" segment="base">
        <param name="w0" value="0.5"/><param name="w1" value="0.5"/>
        <anim name="walk" weight="w0"/><anim name="run" weight="w1"/>
        <from name="idle" blend="0.4"/>
    </state>
    <state name="nothing" type="mixloop" segment="base">
        <param name="w0" value="0"/><param name="w1" value="0"/>
        <anim name="walk" weight="w0"/><anim name="run" weight="w1"/>
    </state>
    <state name="late" type="mixloop" segment="base">
        <param name="w0" value="1"/><param name="w1" value="0"/>
        <anim name="walk" weight="w0"/><anim name="run" weight="w1"/>
        <from name="idle" blend="0.4"/>
    </state>
    <state name="zerowalk" type="mixloop" segment="base">
        <param name="w0" value="0.5"/><param name="w1" value="0.5"/>
        <anim name="zero" weight="w0"/><anim name="walk" weight="w1"/>
    </state>
    <state name="walkzero" type="mixloop" segment="base">
        <param name="w0" value="0.5"/><param name="w1" value="0.5"/>
        <anim name="walk" weight="w0"/><anim name="zero" weight="w1"/>
    </state>
</state_machine>)xml";

class MixState : public machine_world_test::MachineWorld {
protected:
    animation::StateMachineInstance& rig() {
        start(mix_machine);
        return spawn_rig();
    }

    static animation::StateInstance& segment(animation::StateMachineInstance& instance) {
        return instance.instances()[0];
    }
    static animation::MixStateInstance& mix(animation::StateMachineInstance& instance) {
        return segment(instance).custom<animation::MixStateInstance>();
    }
    // The playing animation of entry i, or null when it never started.
    static animation::PlayingAnimation* entry(animation::StateMachineInstance& instance, size_t i) {
        return instance.blender().find_animation(mix(instance)._entries[i].handle);
    }
};

TEST_F(MixState, WalkAndRunAtHalfWeightsPlayAtOneAndAHalfAndThreeQuartersAndCycleTogether) {
    animation::StateMachineInstance& instance = rig();
    instance.play(idstring("walkrun"));
    // The first update runs on the placeholder cycle of 1000 s, then walk
    // (started first) sets the cycle: c = (0.5/1 + 0.5/0.5) / 1 = 1.5.
    frame();
    const float first_phase = machine_world_test::frame_step / 1000.0f;
    EXPECT_NEAR(segment(instance)._phase, first_phase, 1e-7f);
    EXPECT_EQ(segment(instance)._length, 1.0f);
    EXPECT_FLOAT_EQ(segment(instance)._speed_scale, 1.5f);
    EXPECT_FLOAT_EQ(segment(instance)._speed, 1.5f);
    ASSERT_NE(entry(instance, 0), nullptr);
    ASSERT_NE(entry(instance, 1), nullptr);
    // Started at the speed before the correction, corrected from the next
    // update on.
    EXPECT_FLOAT_EQ(entry(instance, 0)->_speed, 1.0f);
    EXPECT_FLOAT_EQ(entry(instance, 1)->_speed, 0.5f);
    EXPECT_FLOAT_EQ(entry(instance, 0)->_scale, 0.5f);
    EXPECT_FLOAT_EQ(entry(instance, 1)->_scale, 0.5f);
    // Equal weights keep the earlier entry as the strongest.
    EXPECT_EQ(mix(instance)._strongest_index, 0);
    EXPECT_EQ(mix(instance)._strongest_handle, mix(instance)._entries[0].handle);
    EXPECT_EQ(entry(instance, 0)->_strongest, 1);
    EXPECT_EQ(entry(instance, 1)->_strongest, 0);

    // Each later frame moves the cycle on by 1.5 / 30 = 0.05: 2/3 s is 20
    // frames, and the 20th after the first wraps the state and both cycles.
    frame();
    EXPECT_FLOAT_EQ(entry(instance, 0)->_speed, 1.5f);
    EXPECT_FLOAT_EQ(entry(instance, 1)->_speed, 0.75f);
    for (int i = 2; i < 20; ++i)
        frame();
    EXPECT_NEAR(segment(instance)._phase, first_phase + 19 * 0.05f, 1e-4f);
    EXPECT_NEAR(entry(instance, 0)->_time, first_phase + 19 * 0.05f, 1e-4f) << "walk, 1 s";
    EXPECT_NEAR(entry(instance, 1)->_time, 0.5f * (first_phase + 19 * 0.05f), 1e-4f) << "run, 0.5 s";
    frame();
    EXPECT_NEAR(segment(instance)._phase, first_phase, 1e-4f);
    EXPECT_NEAR(entry(instance, 0)->_time, first_phase, 1e-4f);
    EXPECT_NEAR(entry(instance, 1)->_time, 0.5f * first_phase, 1e-4f);
}

TEST_F(MixState, SmallChangesLeaveScalesAndStrongestAndALargerWeightTakesTheStrongest) {
    animation::StateMachineInstance& instance = rig();
    instance.play(idstring("walkrun"));
    frame();
    const int32_t walk = mix(instance)._entries[0].handle;
    const int32_t run = mix(instance)._entries[1].handle;

    instance.set_parameter(idstring("walkrun"), "w1", 0.500004f);
    frame();
    EXPECT_FLOAT_EQ(segment(instance)._speed_scale, 1.5f);
    EXPECT_FLOAT_EQ(entry(instance, 1)->_scale, 0.5f);
    EXPECT_EQ(mix(instance)._strongest_handle, walk);

    // c = (0.5/1 + 0.6/0.5) / 1.1; the run, heavier now, is the strongest.
    instance.set_parameter(idstring("walkrun"), "w1", 0.6f);
    frame();
    const float c = (0.5f / 1.0f + 0.6f / 0.5f) / 1.1f;
    EXPECT_FLOAT_EQ(segment(instance)._speed_scale, c);
    EXPECT_FLOAT_EQ(segment(instance)._speed, c);
    EXPECT_FLOAT_EQ(entry(instance, 1)->_scale, 0.6f);
    EXPECT_EQ(mix(instance)._strongest_index, 1);
    EXPECT_EQ(mix(instance)._strongest_handle, run);
    EXPECT_EQ(entry(instance, 0)->_strongest, 0);
    EXPECT_EQ(entry(instance, 1)->_strongest, 1);
    // The next update plays them at the corrected speed.
    frame();
    EXPECT_FLOAT_EQ(entry(instance, 0)->_speed, c);
    EXPECT_FLOAT_EQ(entry(instance, 1)->_speed, 0.5f * c);
}

TEST_F(MixState, WeightsZeroAndZeroStartTheFirstAnimationOnlyAtWeightZero) {
    animation::StateMachineInstance& instance = rig();
    instance.play(idstring("nothing"));
    frame();
    ASSERT_NE(entry(instance, 0), nullptr);
    EXPECT_EQ(mix(instance)._entries[1].handle, -1);
    EXPECT_EQ(entry(instance, 0)->_scale, 0.0f);
    EXPECT_EQ(segment(instance)._speed_scale, 1.0f);
    EXPECT_EQ(segment(instance)._length, 1.0f);
    EXPECT_EQ(mix(instance)._strongest_handle, -1);
}

TEST_F(MixState, ALateAnimationJoinsAtTheMainPhaseAndFade) {
    animation::StateMachineInstance& instance = rig();
    frame();
    instance.play(idstring("late"));
    for (int i = 0; i < 6; ++i)
        frame();
    ASSERT_EQ(mix(instance)._entries[1].handle, -1) << "run waits for a positive weight";
    const animation::PlayingAnimation* walk = entry(instance, 0);
    ASSERT_NE(walk, nullptr);
    ASSERT_GT(walk->_weight_ramp._weight, 0.0f);
    ASSERT_LT(walk->_weight_ramp._weight, 1.0f) << "still fading in over 0.4 s";
    const animation::WeightRamp walk_ramp = walk->_weight_ramp;
    const float walk_time = walk->_time;

    instance.set_parameter(idstring("late"), "w1", 0.5f);
    // The state's update starts run before the blender moves anything.
    frame();
    const animation::PlayingAnimation* run = entry(instance, 1);
    ASSERT_NE(run, nullptr);
    walk = entry(instance, 0);
    // Started in this frame, run has not advanced; walk has, by one step.
    EXPECT_FLOAT_EQ(run->_time, 0.5f * walk_time);
    EXPECT_EQ(run->_weight_ramp._fade_time, walk_ramp._fade_time);
    EXPECT_EQ(run->_weight_ramp._fade_start_weight, walk_ramp._fade_start_weight);
    EXPECT_EQ(run->_weight_ramp._target_weight, walk_ramp._target_weight);
    EXPECT_FLOAT_EQ(run->_weight_ramp._weight, walk->_weight_ramp._weight) << "both fade as one";
}

// A zero-length animation has no rate of its own: it plays at the state's
// speed instead of making every speed 0/0.
TEST_F(MixState, AZeroLengthAnimationKeepsEverySpeedFinite) {
    animation::StateMachineInstance& instance = rig();
    // First as the main animation (the cycle of 0 s), then beside walk.
    for (const char* state : {"zerowalk", "walkzero"}) {
        SCOPED_TRACE(state);
        instance.play(idstring(state));
        for (int i = 0; i < 3; ++i)
            frame();
        EXPECT_TRUE(std::isfinite(segment(instance)._speed));
        EXPECT_TRUE(std::isfinite(segment(instance)._speed_scale));
        for (size_t i = 0; i < 2; ++i) {
            ASSERT_NE(entry(instance, i), nullptr);
            EXPECT_TRUE(std::isfinite(entry(instance, i)->_speed)) << i;
            EXPECT_TRUE(std::isfinite(entry(instance, i)->_time)) << i;
        }
    }
    // Beside walk the zero entry plays at the state's speed: c = (0.5/1 + 0.5/1) / 1.
    EXPECT_FLOAT_EQ(segment(instance)._speed_scale, 1.0f);
    EXPECT_FLOAT_EQ(mix(instance)._entries[1].speed_factor, 1.0f);
}

TEST_F(MixState, ARawTimeBlendShowsItsFirstFrameThenTheMiddleAfterTHalf) {
    animation::StateMachineInstance& instance = rig();
    frame();
    EXPECT_EQ(instance.play_raw(idstring("anims/raw_a.blb"), L, lua_gettop(L) + 1), idstring("anims/raw_a.blb"));
    frame();
    const auto& layer_animations = instance.blender().layers()[0]->_animations;
    ASSERT_FALSE(layer_animations.empty());
    const animation::PlayingAnimation* raw = layer_animations.back().get();
    EXPECT_EQ(raw->_animation->name(), idstring("anims/raw_a.blb"));
    EXPECT_EQ(raw->_time, 0.0f);
    EXPECT_EQ(raw->_speed, 0.0f);
    frame();
    EXPECT_EQ(raw->_time, 0.0f) << "the blender never moves it";

    instance.set_parameter(idstring("anims/raw_a.blb"), "t", 0.5f);
    frame();
    EXPECT_FLOAT_EQ(raw->_time, 0.5f);
    // The hips move 0 to 100 over the animation: the middle shows 50.
    kvl::Vector3 hips;
    raw->_animation->position(hips, 0, raw->_time);
    EXPECT_NEAR(hips.y, 50.0f, 1e-3f);
}

TEST_F(MixState, StatesListTheAnimationsTheyPlay) {
    animation::StateMachineInstance& instance = rig();
    instance.play_raw(idstring("anims/raw_a.blb"), L, lua_gettop(L) + 1);
    const animation::StateMachine& machine = *instance.state_machine();
    EXPECT_EQ(collected(*machine.find_state(idstring("walkrun"))), (std::vector<std::string>{"walk", "run"}));
    EXPECT_EQ(collected(*machine.find_state(idstring("idle"))), (std::vector<std::string>{"long"}));
    EXPECT_EQ(collected(*machine.find_state(idstring("anims/raw_a.blb"))),
              (std::vector<std::string>{"anims/raw_a.blb"}));
}

} // namespace mix_state_test
