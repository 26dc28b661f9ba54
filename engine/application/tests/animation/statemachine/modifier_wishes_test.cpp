// The modifiers a unit's states want: a state that plays unmuted holds a
// wish per modifier it names and a veto per modifier it removes; scripts
// force, allow or forbid; the instance switches them on the blender once a
// frame, with the blend a state or script gave for that switch.
#include "machine_world_fixture.h"

#include "animation/definitions/animatable_set.h"
#include "animation/modifiers/modifier.h"

namespace {

using kvl::idstring;

struct LookModifier : animation::Modifier {
    using Modifier::Modifier;
    animation::ModifierInstance* create_instance(animation::StateMachineInstance*) override;
};

struct LookInstance : animation::ModifierInstance {
    using ModifierInstance::ModifierInstance;
    void apply(std::vector<animation::PoseEntry>&) override {}
};

animation::ModifierInstance* LookModifier::create_instance(animation::StateMachineInstance*) {
    return new LookInstance(this);
}

const char* const modifier_machine = R"(<state_machine name="m" timebase="seconds">
    <segment name="base"/>
    <segment name="upper" parent="base"/>
    <default state="idle"/>
    <state name="idle" type="loop" segment="base"><anim name="walk"/></state>
    <state name="armed" type="loop" segment="base"><anim name="walk"/><modifier name="look" blend="0.2" blend_out="0.3"/></state>
    <state name="calm" type="loop" segment="upper"><anim name="run"/><remove_modifier name="look"/></state>
    <state name="hush" type="loop" segment="upper" mute="base"><anim name="run"/></state>
</state_machine>)";

class ModifierWishes : public machine_world_test::MachineWorld {
protected:
    animation::StateMachineInstance& rig() {
        start(modifier_machine);
        animation::AnimationManager& manager = *animation::AnimationManager::instance();
        auto look = std::make_unique<LookModifier>(manager.animatable_set(idstring("rig_bones")));
        kvl::Node node;
        kvl::parse_xml_into(node, R"(<modifier name="look" blend_in="1" blend_out="2"/>)");
        look->load(node);
        manager.file_modifier(std::move(look));
        Unit* unit = spawn("rig");
        if (unit == nullptr || unit->state_machine_instance() == nullptr)
            throw std::runtime_error("the rig has no state machine instance");
        return *unit->state_machine_instance();
    }

    static const animation::ModifierInstance* in_blender(const animation::StateMachineInstance& instance) {
        const auto& modifiers = instance.blender().modifiers();
        return modifiers.empty() ? nullptr : modifiers.front();
    }
};

TEST_F(ModifierWishes, AStatesWishSwitchesTheModifierOnWithItsBlendAndItsExitOff) {
    animation::StateMachineInstance& instance = rig();
    instance.play(idstring("armed"));
    animation::ModifierRequest* request = instance.modifier_request(idstring("look"));
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->_wanted_count, 1);
    EXPECT_EQ(in_blender(instance), nullptr);
    frame();
    ASSERT_EQ(in_blender(instance), request->_instance.get());
    EXPECT_TRUE(request->_active);
    EXPECT_EQ(request->_instance->_target_weight, 1.0f);
    EXPECT_EQ(request->_instance->_fade_time, 0.2f);
    EXPECT_EQ(instance.enabled_modifiers(), (std::vector<idstring>{idstring("look")}));

    // A removing state in another segment vetoes it; its exit gives the wish back.
    instance.play(idstring("calm"));
    EXPECT_EQ(request->_wanted_count, 0);
    frame();
    EXPECT_FALSE(request->_active);
    EXPECT_EQ(request->_instance->_target_weight, 0.0f);
    // No blend given for this switch: the definition's own.
    EXPECT_EQ(request->_instance->_fade_time, 2.0f);

    instance.stop_segment(1);
    EXPECT_EQ(request->_wanted_count, 1);
    instance.play(idstring("idle"));
    EXPECT_EQ(request->_wanted_count, 0);
    EXPECT_TRUE(request->_blend_given);
    EXPECT_EQ(request->_blend_time, 0.3f);
}

TEST_F(ModifierWishes, ScriptModesOverrideTheWishesAndTheLastOfAFrameCounts) {
    animation::StateMachineInstance& instance = rig();
    instance.force_modifier(idstring("look"));
    instance.forbid_modifier(idstring("look"));
    frame();
    EXPECT_EQ(in_blender(instance), nullptr);

    // Forbidden, a wanting state changes nothing; allowed, its wish counts.
    instance.play(idstring("armed"));
    frame();
    EXPECT_EQ(in_blender(instance), nullptr);
    instance.allow_modifier(idstring("look"));
    instance.set_modifier_blend(idstring("look"), 0.7f);
    frame();
    ASSERT_NE(in_blender(instance), nullptr);
    EXPECT_EQ(in_blender(instance)->_fade_time, 0.7f);
    // The blend held for one switch only.
    EXPECT_FALSE(instance.modifier_request(idstring("look"))->_blend_given);
    // Unknown modifiers make no request.
    EXPECT_EQ(instance.modifier_request(idstring("absent")), nullptr);
}

TEST_F(ModifierWishes, AMutedStateHoldsNoWishUntilItIsUnmuted) {
    animation::StateMachineInstance& instance = rig();
    instance.play(idstring("armed"));
    animation::ModifierRequest* request = instance.modifier_request(idstring("look"));
    instance.play(idstring("hush"));
    EXPECT_EQ(request->_wanted_count, 0);
    EXPECT_TRUE(instance.instances()[0]._muted);
    instance.stop_segment(1);
    EXPECT_EQ(request->_wanted_count, 1);
    EXPECT_FALSE(instance.instances()[0]._muted);
}

} // namespace
