// Mix and sequence states find their animations' named triggers: kind-8
// keys fire where the trigger lies in the state's cycle, and ready and
// time triggers of their transitions open the window and end the block
// there. "step_half" has the trigger "step" at 0.5 of its 1 s, and
// "step_quarter" at 0.25.
#include "unit_trigger_fixture.h"

#include "animation/statemachine/state_instance.h"

#include <string>
#include <vector>

namespace state_trigger_accessor_test {

using kvl::idstring;

// "dance" lays step_half from 1 s to 2 s of its 2 s: its step lies at
// (0.5 × 1 + 1) / 2 = 0.75 of the sequence, 1.5 s.
const char* const stepping_machine = R"xml(<state_machine name="m" timebase="seconds">
    <segment name="base"/>
    <default state="idle"/>
    <state name="idle" type="loop" segment="base"><anim name="long"/></state>
    <state name="blend" type="mixloop" segment="base">
        <param name="w0" value="1"/><param name="w1" value="0"/>
        <anim name="step_half" weight="w0"/><anim name="step_quarter" weight="w1"/>
        <keys><key name="foot" at="trigger" trigger="step" callback="seen"/></keys>
        <to name="after_step" ready="trigger" ready_trigger="step"/>
        <to name="held_to_step" time="trigger" time_trigger="step"/>
    </state>
    <state name="dance" type="sequence" segment="base">
        <sequence><entry at="0" anim="walk" from="0" to="1" time="0.2"/>
                  <entry at="1" anim="step_half" from="0" to="1" time="1"/></sequence>
        <keys><key name="foot" at="trigger" trigger="step" callback="seen"/></keys>
        <to name="after_step" ready="trigger" ready_trigger="step"/>
        <to name="held_to_step" time="trigger" time_trigger="step"/>
    </state>
    <state name="after_step" type="loop" segment="base"><anim name="walk"/></state>
    <state name="held_to_step" type="loop" segment="base"><anim name="walk"/></state>
</state_machine>)xml";

class StateTriggerAccessors : public unit_trigger_test::UnitTriggers {
protected:
    animation::StateMachineInstance& stepping_rig(const char* state) {
        using machine_world_test::rig_keys;
        write_start("anims/step_half.blb", animation_test::animation_blb(1.0f, rig_keys(1.0f), 0, {}, {{0.5f, "step"}}));
        write_start("anims/step_quarter.blb",
                    animation_test::animation_blb(1.0f, rig_keys(1.0f), 0, {}, {{0.25f, "step"}}));
        extra_anims = R"(<anim name="step_half" file="anims/step_half.blb"/>
                         <anim name="step_quarter" file="anims/step_quarter.blb"/>)";
        animation::StateMachineInstance& instance = keyed_rig(stepping_machine);
        frame();
        EXPECT_EQ(instance.play(idstring(state)), idstring(state));
        frame();
        return instance;
    }

    animation::State* state(animation::StateMachineInstance& instance, const char* name) {
        return instance.state_machine()->find_state(idstring(name));
    }

    // The state's phase when its next "foot" call arrives, frame by frame;
    // -1 when none comes within limit frames.
    float first_foot(animation::StateMachineInstance& instance, int limit) {
        const size_t before = calls().size();
        for (int i = 0; i < limit; ++i) {
            frame();
            if (calls().size() > before) {
                EXPECT_EQ(calls().back(), "foot");
                return instance.instances()[0]._phase;
            }
        }
        return -1.0f;
    }
};

struct StepCase {
    const char* state;
    float step; // seconds into the state
};

class StepWindows : public StateTriggerAccessors, public ::testing::WithParamInterface<StepCase> {};

TEST_P(StepWindows, ReadyAndTimeTriggersStandWhereTheStepLies) {
    const StepCase& c = GetParam();
    animation::StateMachineInstance& instance = stepping_rig(c.state);
    animation::State* playing_state = state(instance, c.state);
    animation::StateInstance& playing = instance.instances()[0];
    animation::State* after = state(instance, "after_step");
    animation::State* held = state(instance, "held_to_step");
    playing._time = c.step - 0.1f;
    EXPECT_FALSE(playing_state->is_ready(playing, after));
    EXPECT_TRUE(playing_state->is_exit_delayed(playing, held));
    playing._time = c.step + 0.1f;
    EXPECT_TRUE(playing_state->is_ready(playing, after));
    EXPECT_FALSE(playing_state->is_exit_delayed(playing, held));
    playing_state->schedule_exit(playing, held);
    EXPECT_FLOAT_EQ(playing._switch_time, c.step);
    playing._next_state = nullptr;
}

INSTANTIATE_TEST_SUITE_P(MixAndSequence, StepWindows, ::testing::Values(StepCase{"blend", 0.5f}, StepCase{"dance", 1.5f}),
                         [](const ::testing::TestParamInfo<StepCase>& info) { return std::string(info.param.state); });

TEST_F(StateTriggerAccessors, TriggerKeysOfASequenceFireAtTheirPlaceInTheSequence) {
    animation::StateMachineInstance& instance = stepping_rig("dance");
    // 0.75 of the 2 s sequence, in the frame that passes it.
    const float at = first_foot(instance, 60);
    EXPECT_GE(at, 0.75f - 1e-4f);
    EXPECT_LT(at - machine_world_test::frame_step / 2.0f, 0.75f + 1e-4f);
}

TEST_F(StateTriggerAccessors, TriggerKeysOfAMixFollowItsStrongestAnimation) {
    animation::StateMachineInstance& instance = stepping_rig("blend");
    // step_half alone (a 1 s cycle): the step at 0.5, in the frame that
    // passes it.
    ASSERT_EQ(instance.instances()[0]._length, 1.0f);
    float at = first_foot(instance, 40);
    EXPECT_GE(at, 0.5f - 1e-4f);
    EXPECT_LT(at - machine_world_test::frame_step, 0.5f + 1e-4f);
    // step_quarter becomes the strongest: the next step comes at 0.25 of
    // the next cycle, once.
    instance.set_parameter(idstring("blend"), "w1", 2.0f);
    const size_t before = calls().size();
    at = first_foot(instance, 40);
    EXPECT_GE(at, 0.25f - 1e-4f);
    EXPECT_LT(at - machine_world_test::frame_step, 0.25f + 1e-4f);
    EXPECT_EQ(calls().size(), before + 1);
}

} // namespace state_trigger_accessor_test
