// Offset states of a factory-made rig: "nod" (1 s) lifts the spine from 10
// to 20 cm over its cycle and holds the other bones, so the offset it adds
// on top of the blended pose is 10 cm times the offset's time; the rig's
// other animations hold the spine at 10 cm. The offset modifier "shift"
// blends in over 0.2 s and out over 0.5 s.
#include "machine_world_fixture.h"
#include "machine_xml.h"

#include "animation/definitions/animatable_set.h"
#include "animation/modifiers/modifier.h"
#include "animation/modifiers/offset_animation_modifier.h"
#include "animation/statemachine/offset_state_instance.h"

#include "korvelx/utility/log.h"

#include <algorithm>

namespace offset_state_test {

using animation::OffsetAnimationModifierInstance;
using kvl::idstring;

const char* const offset_machine = R"xml(<state_machine name="m" timebase="seconds">
    <segment name="base"/>
    <segment name="upper" parent="base"/>
    <default state="idle"/>
    <state name="idle" type="loop" segment="base"><anim name="walk"/></state>
    <state name="still" type="loop" segment="base" mute="upper"><anim name="walk"/></state>
    <state name="nodding" type="offset_loop" segment="upper" modifier="shift"><anim name="nod"/></state>
    <state name="drift" type="offset_once" segment="base" modifier="shift"><anim name="nod"/></state>
    <state name="quick" type="offset_loop" segment="upper" modifier="shift" speed="2"><anim name="nod"/></state>
    <state name="unknown_modifier" type="offset_once" segment="upper" modifier="nope"><anim name="nod"/></state>
    <state name="wrong_kind" type="offset_once" segment="upper" modifier="tie"><anim name="nod"/></state>
    <state name="unknown_animation" type="offset_once" segment="upper" modifier="shift"><anim name="ghost"/></state>
</state_machine>)xml";

class OffsetStates : public machine_world_test::MachineWorld {
protected:
    animation::StateMachineInstance& rig() {
        const kvl::GQuat still(0, 0, 0, 1);
        write_start("anims/nod.blb", animation_test::animation_blb(
                                         1.0f, {{"hips", {{0.0f, {0, 0, 0}}}, {{0.0f, still}}},
                                                {"spine", {{0.0f, {0, 0, 10}}, {1.0f, {0, 0, 20}}}, {{0.0f, still}}},
                                                {"head", {{0.0f, {0, 0, 20}}}, {{0.0f, still}}}}));
        extra_anims = R"(<anim name="nod" file="anims/nod.blb"/>)";
        start(offset_machine);
        file_modifier(R"(<modifier type="offset" name="shift" blend_in="0.2" blend_out="0.5"/>)");
        file_modifier(R"(<modifier type="link" name="tie"/>)");
        return spawn_rig();
    }

    static void file_modifier(const char* xml) {
        animation::AnimationManager& manager = *animation::AnimationManager::instance();
        kvl::Node node;
        kvl::parse_xml_into(node, xml);
        manager.file_modifier(animation::Modifier::create(manager.animatable_set(idstring("rig_bones")), node));
    }

    static std::vector<OffsetAnimationModifierInstance*> offsets(const animation::StateMachineInstance& instance) {
        std::vector<OffsetAnimationModifierInstance*> out;
        for (animation::ModifierInstance* each : instance.blender().modifiers())
            if (auto* offset = dynamic_cast<OffsetAnimationModifierInstance*>(each))
                out.push_back(offset);
        return out;
    }

    // The one offset instance blending in or held; null when none is.
    static OffsetAnimationModifierInstance* held(const animation::StateMachineInstance& instance) {
        OffsetAnimationModifierInstance* found = nullptr;
        for (OffsetAnimationModifierInstance* each : offsets(instance))
            if (each->_target_weight == 1.0f) {
                EXPECT_EQ(found, nullptr) << "two held offsets";
                found = each;
            }
        return found;
    }

    // Plays the state and answers the offset it holds.
    static OffsetAnimationModifierInstance* play_held(animation::StateMachineInstance& instance, const char* state) {
        EXPECT_EQ(instance.play(idstring(state)), idstring(state));
        return held(instance);
    }

    static float spine_z(const animation::StateMachineInstance& instance) {
        const int32_t spine = instance.animatables()->index(idstring("spine"));
        return instance.blender().pose()[static_cast<size_t>(spine)].position.z;
    }
};

TEST_F(OffsetStates, ALoopingOffsetRestartsItsTimeAtEachWrapOfTheState) {
    animation::StateMachineInstance& instance = rig();
    OffsetAnimationModifierInstance* offset = play_held(instance, "nodding");
    ASSERT_NE(offset, nullptr);
    // Blended in over the definition's own time.
    EXPECT_EQ(offset->_fade_time, 0.2f);
    std::vector<int> wraps;
    float phase = 0.0f;
    for (int k = 1; k <= 70; ++k) {
        frame();
        ASSERT_EQ(held(instance), offset) << k;
        const float now = instance.instances()[1]._phase;
        if (now < phase)
            wraps.push_back(k);
        phase = now;
        if (wraps.empty() && k < 30) {
            EXPECT_NEAR(offset->_time, k / 30.0f, 1e-5f) << k;
            // The full offset from the first frame on, whatever the blend weight.
            EXPECT_NEAR(spine_z(instance), 10.0f + 10.0f * k / 30.0f, 1e-3f) << k;
        }
        if (!wraps.empty() && wraps.back() == k) {
            // Back to 0 in the state's update, then one step in the blender.
            EXPECT_NEAR(offset->_time, 1.0f / 30.0f, 1e-5f) << k;
            EXPECT_NEAR(spine_z(instance), 10.0f + 10.0f / 30.0f, 1e-3f) << k;
        }
    }
    ASSERT_EQ(wraps.size(), 2u);
    EXPECT_NEAR(wraps[0], 30, 1);
    EXPECT_NEAR(wraps[1], 60, 1);
}

TEST_F(OffsetStates, AOnceOffsetRunsOnPastItsEndUntilTheStateIsLeftThenFadesAndGoes) {
    animation::StateMachineInstance& instance = rig();
    OffsetAnimationModifierInstance* offset = play_held(instance, "drift");
    ASSERT_NE(offset, nullptr);
    kvl::LogCapture log;
    for (int k = 0; k < 45; ++k)
        frame();
    // No lower state: drift stays past its end and its offset runs on.
    EXPECT_EQ(instance.segment_state(0)->name(), idstring("drift"));
    EXPECT_TRUE(log.contains("WRN", "[AnimationStateMachine] Cannot exit from drift because there is no lower state "
                                    "playing.\n"));
    EXPECT_EQ(held(instance), offset);
    EXPECT_NEAR(offset->_time, 1.5f, 1e-4f);

    ASSERT_EQ(instance.play(idstring("idle")), idstring("idle"));
    EXPECT_EQ(held(instance), nullptr);
    ASSERT_EQ(offsets(instance).size(), 1u);
    EXPECT_EQ(offset->_target_weight, 0.0f);
    EXPECT_EQ(offset->_fade_time, 0.5f);
    for (int k = 0; k < 10; ++k)
        frame();
    EXPECT_EQ(offsets(instance).size(), 1u) << "still fading";
    for (int k = 0; k < 10; ++k)
        frame();
    EXPECT_TRUE(offsets(instance).empty());
    EXPECT_NEAR(spine_z(instance), 10.0f, 1e-4f);
}

TEST_F(OffsetStates, AMuteBlendsTheOffsetOutAndAnUnmuteStartsANewOneAtTheStatesSpeed) {
    animation::StateMachineInstance& instance = rig();
    OffsetAnimationModifierInstance* first = play_held(instance, "quick");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->_speed, 2.0f);
    // Half a second at speed 2 reaches the animation's end.
    for (int k = 0; k < 15; ++k)
        frame();
    EXPECT_NEAR(first->_time, 1.0f, 1e-5f);
    EXPECT_NEAR(spine_z(instance), 20.0f, 1e-3f);
    // Later speed changes stay with the state.
    instance.set_speed("quick", 0.5f);
    EXPECT_EQ(first->_speed, 2.0f);
    instance.set_speed("quick", 2.0f);

    ASSERT_EQ(instance.play(idstring("still")), idstring("still"));
    EXPECT_TRUE(instance.instances()[1]._muted);
    EXPECT_EQ(held(instance), nullptr);
    EXPECT_EQ(first->_target_weight, 0.0f);
    frame();

    ASSERT_EQ(instance.play(idstring("idle")), idstring("idle"));
    EXPECT_FALSE(instance.instances()[1]._muted);
    OffsetAnimationModifierInstance* second = held(instance);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->_time, 0.0f);
    EXPECT_EQ(second->_speed, 2.0f);
    // The old one fades out beside it.
    EXPECT_EQ(offsets(instance).size(), 2u);

    // Started while its segment is muted, the state holds no offset until
    // the mute ends.
    ASSERT_EQ(instance.play(idstring("still")), idstring("still"));
    ASSERT_EQ(instance.play(idstring("nodding")), idstring("nodding"));
    EXPECT_TRUE(instance.instances()[1]._muted);
    EXPECT_EQ(held(instance), nullptr);
    ASSERT_EQ(instance.play(idstring("idle")), idstring("idle"));
    ASSERT_NE(held(instance), nullptr);
    EXPECT_EQ(held(instance)->_speed, 1.0f);
}

TEST_F(OffsetStates, RequestsLeaveTheOffsetModifierToItsStates) {
    animation::StateMachineInstance& instance = rig();
    OffsetAnimationModifierInstance* offset = play_held(instance, "nodding");
    ASSERT_NE(offset, nullptr);
    instance.force_modifier(idstring("shift"));
    frame();
    instance.forbid_modifier(idstring("shift"));
    for (int k = 0; k < 20; ++k)
        frame();
    // No request was made: nothing else joined or blended the state's out.
    EXPECT_EQ(instance.get_modifier(idstring("shift")), nullptr);
    EXPECT_TRUE(instance.modifier_requests().empty());
    EXPECT_EQ(offsets(instance), std::vector<OffsetAnimationModifierInstance*>{offset});
    EXPECT_EQ(offset->_target_weight, 1.0f);
    EXPECT_NEAR(offset->_time, 21.0f / 30.0f, 1e-4f);
}

TEST_F(OffsetStates, AMissingAnimationOrOffsetModifierStopsTheEnter) {
    animation::StateMachineInstance& instance = rig();
    struct Case {
        const char* state;
        const char* message;
    };
    const Case cases[] = {
        {"unknown_modifier", "No such modifier nope"},
        // A modifier of another kind cannot carry the offset.
        {"wrong_kind", "No such modifier tie"},
        {"unknown_animation", "[AnimationStateMachine] Animation ghostnot found!"},
    };
    for (const Case& c : cases) {
        std::string error = "<none>";
        try {
            instance.play(idstring(c.state));
        } catch (const kvl::ErrorWithCStack& thrown) {
            error = thrown.what();
        }
        EXPECT_TRUE(statemachine_test::ends_with(error, c.message)) << c.state << ": " << error;
        EXPECT_EQ(held(instance), nullptr) << c.state;
        EXPECT_FALSE(instance._updating) << c.state;
        // The instance goes on and plays what comes next.
        frame();
        ASSERT_EQ(instance.play(idstring("nodding")), idstring("nodding")) << c.state;
        EXPECT_NE(held(instance), nullptr) << c.state;
        instance.stop_segment(1);
    }
}

} // namespace offset_state_test
