// Sequence, empty and snapshot states on a factory-made unit, frame by
// frame at 1/30 s: when sequence entries start and re-weight animations,
// when an empty state reaches its exit, and the pose a snapshot freezes.
#include "machine_world_fixture.h"

#include "animation/blending/playing_animation.h"
#include "animation/blending/snapshot_animation.h"
#include "animation/definitions/animation.h"
#include "animation/statemachine/state_kinds.h"

namespace sequence_state_test {

using kvl::idstring;

// The rig's walk is 1 s, run 0.5 s, long 2 s.
const char* const sequence_machine = R"xml(<state_machine name="m" timebase="seconds">
    <segment name="base"/>
    <default state="idle"/>
    <state name="idle" type="loop" segment="base"><anim name="long"/></state>
    <state name="in_out" type="sequence" segment="base">
        <sequence><entry at="0" anim="walk" from="0" to="1" time="0.2"/>
                  <entry at="1" anim="walk" from="1" to="0" time="0.5"/></sequence>
    </state>
    <state name="in_out_fast" type="sequence" segment="base" speed="2">
        <sequence><entry at="0" anim="walk" from="0" to="1" time="0.2"/>
                  <entry at="1" anim="walk" from="1" to="0" time="0.5"/></sequence>
    </state>
    <state name="at_once" type="sequence" segment="base">
        <sequence><entry at="0" anim="walk" from="0" to="1" time="0"/>
                  <entry at="0" anim="walk" from="1" to="0.25" time="0"/></sequence>
    </state>
    <state name="pause" type="empty" length="0.5" segment="base"><exit name="after"/></state>
    <state name="after" type="loop" segment="base">
        <anim name="run"/><from name="pause" blend="0.2"/><from name="snap" blend="0.3"/>
    </state>
    <state name="go" type="loop" segment="base"><anim name="walk"/><from name="idle" blend="0.4"/></state>
    <state name="snap" type="snapshot" segment="base"/>
</state_machine>)xml";

class SequenceState : public machine_world_test::MachineWorld {
protected:
    animation::StateMachineInstance& rig() {
        start(sequence_machine);
        animation::StateMachineInstance& instance = spawn_rig();
        frame();
        return instance;
    }

    // The animation most recently started in the base layer with that name.
    static const animation::PlayingAnimation* playing(const animation::StateMachineInstance& instance,
                                                      const char* name) {
        const auto& animations = instance.blender().layers()[0]->_animations;
        for (auto it = animations.rbegin(); it != animations.rend(); ++it)
            if ((*it)->_animation->name() == idstring(name))
                return it->get();
        return nullptr;
    }
};

TEST_F(SequenceState, EntriesStartAndFadeAtTheirTimesAndSpeedBringsThemEarlier) {
    struct Case {
        const char* state;
        int last_frame_before;  // the second entry is not yet due
        int first_frame_after;  // it was carried out
        float fade_in, fade_out;
    };
    // At speed 2 the second of sequence time 1 comes after 0.5 s and both
    // fades take half as long.
    animation::StateMachineInstance& instance = rig();
    for (const Case& c : {Case{"in_out", 29, 31, 0.2f, 0.5f}, Case{"in_out_fast", 14, 16, 0.1f, 0.25f}}) {
        SCOPED_TRACE(c.state);
        instance.play(idstring(c.state));
        EXPECT_EQ(instance.instances()[0]._length, 1.5f);
        frame();
        const animation::PlayingAnimation* walk = playing(instance, "walk");
        ASSERT_NE(walk, nullptr) << "the entry at 0 starts with the first update";
        EXPECT_FLOAT_EQ(walk->_weight_ramp._fade_time, c.fade_in);
        EXPECT_EQ(walk->_weight_ramp._target_weight, 1.0f);
        for (int i = 2; i <= c.last_frame_before; ++i)
            frame();
        EXPECT_EQ(walk->_weight_ramp._target_weight, 1.0f);
        EXPECT_EQ(walk->_weight_ramp._weight, 1.0f);
        for (int i = c.last_frame_before; i < c.first_frame_after; ++i)
            frame();
        EXPECT_EQ(playing(instance, "walk"), walk) << "re-weighted, not started again";
        EXPECT_EQ(walk->_weight_ramp._target_weight, 0.0f);
        EXPECT_FLOAT_EQ(walk->_weight_ramp._fade_time, c.fade_out);
        EXPECT_EQ(walk->_weight_ramp._fade_start_weight, 1.0f);
    }
}

TEST_F(SequenceState, TwoEntriesDueInOneUpdateRunInEntryOrder) {
    animation::StateMachineInstance& instance = rig();
    instance.play(idstring("at_once"));
    frame();
    // Started by the first, then set at once to 0.25 by the second.
    const animation::PlayingAnimation* walk = playing(instance, "walk");
    ASSERT_NE(walk, nullptr);
    EXPECT_EQ(walk->_weight_ramp._target_weight, 0.25f);
    EXPECT_EQ(walk->_weight_ramp._weight, 0.25f);
}

TEST_F(SequenceState, AnEmptyStateReachesItsExitPastTheBlendOutOfItsLength) {
    animation::StateMachineInstance& instance = rig();
    instance.play(idstring("pause"));
    EXPECT_EQ(instance.instances()[0]._length, 0.5f);
    // The exit comes once the phase passes 1 - 0.2 / 0.5 = 0.6: 0.3 s.
    for (int i = 0; i < 8; ++i)
        frame();
    EXPECT_EQ(instance.instances()[0]._exit_reached, 0) << machine_world_test::MachineWorld::trace(instance);
    frame();
    frame();
    EXPECT_EQ(instance.segment_state(0)->name(), idstring("pause"));
    EXPECT_EQ(instance.instances()[0]._exit_reached, 1) << machine_world_test::MachineWorld::trace(instance);
    frame();
    EXPECT_EQ(instance.segment_state(0)->name(), idstring("after"));
}

TEST_F(SequenceState, ASnapshotFreezesTheCrossFadeAndTheNextStateBlendsOutOfIt) {
    animation::StateMachineInstance& instance = rig();
    instance.play(idstring("go"));
    for (int i = 0; i < 6; ++i)
        frame();
    ASSERT_LT(playing(instance, "walk")->_weight_ramp._weight, 1.0f) << "mid cross-fade";
    instance.play(idstring("snap"));
    const animation::PlayingAnimation* snapshot = playing(instance, "<snapshot>");
    ASSERT_NE(snapshot, nullptr);
    const auto* pose = dynamic_cast<const animation::SnapshotAnimation*>(snapshot->_animation);
    ASSERT_NE(pose, nullptr);
    EXPECT_EQ(instance.instances()[0]._length, 31536000.0f);
    // The blender goes on from the captured root.
    EXPECT_EQ(instance.blender().root().translation().x, pose->root().translation().x);
    EXPECT_EQ(instance.blender().root().translation().y, pose->root().translation().y);
    kvl::Vector3 before, after;
    pose->position(before, 0, 0.0f);
    frame();
    frame();
    pose->position(after, 0, snapshot->_time);
    EXPECT_EQ(before.y, after.y) << "frozen";

    instance.play(idstring("after"));
    frame();
    ASSERT_EQ(playing(instance, "<snapshot>"), snapshot) << "still blended from";
    const animation::PlayingAnimation* run = playing(instance, "run");
    ASSERT_NE(run, nullptr);
    EXPECT_FLOAT_EQ(run->_weight_ramp._fade_time, 0.3f);
    EXPECT_LT(run->_weight_ramp._weight, 1.0f);
    for (int i = 0; i < 10; ++i)
        frame();
    EXPECT_EQ(run->_weight_ramp._weight, 1.0f);
}

TEST_F(SequenceState, ASequenceListsOneNamePerEntryAndAnEmptyStateNone) {
    animation::StateMachineInstance& instance = rig();
    const animation::StateMachine& machine = *instance.state_machine();
    EXPECT_EQ(collected(*machine.find_state(idstring("in_out"))), (std::vector<std::string>{"walk", "walk"}));
    EXPECT_EQ(collected(*machine.find_state(idstring("pause"))), std::vector<std::string>{});
}

} // namespace sequence_state_test
