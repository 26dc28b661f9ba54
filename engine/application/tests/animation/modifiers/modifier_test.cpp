#include "animation/blending/animation_blender.h"
#include "animation/definitions/animation_manager.h"
#include "animation/modifiers/modifier.h"

#include "../animation_project.h"
#include "../blend_fixtures.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using animation::AnimationBlender;
using animation::ModifierInstance;
using animation::USE_DEFAULT_TIME;

// What the test kind saw, in order: "prepare A", "apply A w=..." and so on.
std::vector<std::string>& modifier_events() {
    static std::vector<std::string> events;
    return events;
}

struct TestModifier : animation::Modifier {
    using Modifier::Modifier;
    bool delayed = false;
    ModifierInstance* create_instance(animation::StateMachineInstance*) override;
};

struct TestModifierInstance : ModifierInstance {
    using ModifierInstance::ModifierInstance;
    int removed = 0;
    std::string label() const { return _modifier->_name.to_string(); }
    void on_removed() override { ++removed; }
    void prepare(std::vector<animation::PoseEntry>& pose) override {
        // The pose as the animations left it: no apply has run yet.
        modifier_events().push_back("prepare " + label() + " x=" + std::to_string(static_cast<int>(pose[1].position.x)));
    }
    void apply(std::vector<animation::PoseEntry>& pose) override {
        modifier_events().push_back("apply " + label());
        pose[1].position.x += 1.0f;
    }
    bool is_delayed() const override { return static_cast<TestModifier*>(_modifier)->delayed; }
};

ModifierInstance* TestModifier::create_instance(animation::StateMachineInstance*) {
    return new TestModifierInstance(this);
}

std::unique_ptr<TestModifier> loaded_modifier(animation::AnimatableSet* set, const std::string& xml) {
    kvl::Node node;
    kvl::parse_xml_into(node, xml);
    auto made = std::make_unique<TestModifier>(set);
    made->load(node);
    return made;
}

class ModifierTest : public ::testing::Test {
protected:
    ModifierTest() { modifier_events().clear(); }
    std::unique_ptr<animation::AnimatableSet> bones = animation_test::rig_bones();
};

TEST_F(ModifierTest, LoadReadsTheCommonParametersAndTakesTheNextOrder) {
    const int32_t before = animation::Modifier::last_order();
    auto a = loaded_modifier(bones.get(), R"(<modifier type="x" name="aim" blend_in="0.25" blend_out="2"/>)");
    auto b = loaded_modifier(bones.get(), R"(<modifier type="x"/>)");
    EXPECT_EQ(a->_name, kvl::idstring("aim"));
    EXPECT_EQ(a->_blend_in, 0.25f);
    EXPECT_EQ(a->_blend_out, 2.0f);
    EXPECT_EQ(a->_order, before + 1);
    EXPECT_EQ(b->_order, before + 2);
    EXPECT_EQ(b->_name, kvl::idstring(""));
    EXPECT_EQ(b->_blend_in, 0.0f);
}

TEST_F(ModifierTest, FadesInOutAndKeepsAShorterFadeOut) {
    auto definition = loaded_modifier(bones.get(), R"(<modifier name="m" blend_in="0.5" blend_out="1"/>)");
    TestModifierInstance m(definition.get());
    EXPECT_EQ(m.type_id(), 0xA0D9D1C3u);
    EXPECT_TRUE(m.is_a(0xA0D9D1C3u));
    EXPECT_TRUE(m.is_a(0x0024AA91u));
    EXPECT_EQ(std::string(ModifierInstance::TYPE_NAME), "ModifierInstance");
    m.blend_in(0.0f);
    EXPECT_EQ(m._weight, 1.0f);
    m.blend_out(0.0f);
    EXPECT_EQ(m._weight, 0.0f);
    EXPECT_TRUE(m.is_finished());

    m.blend_in(USE_DEFAULT_TIME);  // 0.5 s
    EXPECT_EQ(m._fade_time, 0.5f);
    m.update_blend(0.125f);
    EXPECT_NEAR(m._weight, 0.15625f, 1e-6f);
    m.update_blend(0.125f);
    EXPECT_NEAR(m._weight, 0.5f, 1e-6f);
    m.update_blend(0.5f);
    EXPECT_EQ(m._weight, 1.0f);
    m.update_blend(0.5f);
    EXPECT_EQ(m._weight, 1.0f);

    m.blend_out(USE_DEFAULT_TIME);  // 1 s
    m.update_blend(0.5f);
    const float halfway = m._weight;
    EXPECT_NEAR(halfway, 0.5f, 1e-6f);
    m.blend_out(2.0f);  // 0.5 s left: the running fade stays
    EXPECT_EQ(m._fade_time, 1.0f);
    m.blend_out(0.25f);
    EXPECT_EQ(m._fade_time, 0.25f);
    EXPECT_EQ(m._fade_start_weight, halfway);
    m.blend_in(1.0f);  // from where it stands, not from 0
    EXPECT_EQ(m._fade_start_weight, halfway);
    m.reset();
    EXPECT_TRUE(m.is_finished());
    EXPECT_EQ(m._fade_time, 0.0f);
}

TEST_F(ModifierTest, PassesRunInLoadOrderWithEveryPrepareFirst) {
    auto first = loaded_modifier(bones.get(), R"(<modifier name="A"/>)");
    auto second = loaded_modifier(bones.get(), R"(<modifier name="B"/>)");
    auto late = loaded_modifier(bones.get(), R"(<modifier name="D"/>)");
    late->delayed = true;
    TestModifierInstance a(first.get()), b(second.get()), d(late.get());
    AnimationBlender blender(bones.get());
    blender.add_modifier(&d, 0.0f, false);
    blender.add_modifier(&b, 0.0f, false);
    blender.add_modifier(&a, 0.0f, false);
    ASSERT_EQ(blender.modifiers(), (std::vector<ModifierInstance*>{&a, &b, &d}));

    EXPECT_TRUE(blender.update_modifiers(0.1f));
    EXPECT_EQ(modifier_events(), (std::vector<std::string>{"prepare A x=0", "prepare B x=0", "apply A", "apply B"}));
    modifier_events().clear();
    blender.update_delayed_modifiers(0.1f);
    EXPECT_EQ(modifier_events(), (std::vector<std::string>{"prepare D x=2", "apply D"}));
    EXPECT_EQ(blender.pose()[1].position.x, 3.0f);
}

TEST_F(ModifierTest, DuplicatesAreReblendedAndRefusedFinishedOnesDropped) {
    auto definition = loaded_modifier(bones.get(), R"(<modifier name="A" blend_in="0.5"/>)");
    TestModifierInstance first(definition.get()), second(definition.get()), third(definition.get());
    AnimationBlender blender(bones.get());
    blender.add_modifier(&first, 1.0f, false);
    first.update_blend(0.5f);
    blender.add_modifier(&second, USE_DEFAULT_TIME, false);
    EXPECT_EQ(blender.modifiers().size(), 1u);
    EXPECT_EQ(second.removed, 1);
    // The listed one starts again from where it stood, over the default time.
    EXPECT_EQ(first._fade_time, 0.5f);
    EXPECT_NEAR(first._fade_start_weight, 0.5f, 1e-6f);
    blender.add_modifier(&third, 0.0f, true);
    EXPECT_EQ(blender.modifiers().size(), 2u);

    blender.blend_out_modifier(definition.get(), 0.0f);
    EXPECT_TRUE(first.is_finished());
    EXPECT_FALSE(blender.update_modifiers(0.1f));
    EXPECT_TRUE(blender.modifiers().empty());
    EXPECT_EQ(first.removed, 1);
    EXPECT_EQ(third.removed, 1);
    EXPECT_TRUE(modifier_events().empty());
}

TEST_F(ModifierTest, PendingModifierTimeJoinsTheNextPass) {
    auto definition = loaded_modifier(bones.get(), R"(<modifier name="A"/>)");
    TestModifierInstance m(definition.get());
    AnimationBlender blender(bones.get());
    blender.add_modifier(&m, 1.0f, false);
    blender.add_pending_modifier_time(0.25f);
    blender.add_pending_modifier_time(0.25f);
    blender.update_modifiers(0.0f);
    EXPECT_NEAR(m._weight, 0.5f, 1e-6f);
    EXPECT_EQ(blender.pending_modifier_time(), 0.0f);
}

TEST_F(ModifierTest, NullInstancesAndASecondCutSceneFailTheirChecks) {
    AnimationBlender blender(bones.get());
    auto failure = [](auto&& action) {
        try {
            action();
        } catch (const kvl::ErrorWithCStack& error) {
            return std::string(error.what());
        }
        return std::string("no failure");
    };
    const std::string path = "engine/application/source/animation/animationblender";
    const std::string null_add = failure([&] { blender.add_modifier(nullptr, 0.0f, false); });
    EXPECT_NE(null_add.find(path), std::string::npos) << null_add;
    EXPECT_NE(null_add.find("Animation blender modifier is null"), std::string::npos) << null_add;

    int stand_in = 0;
    auto* scene = reinterpret_cast<animation::CutScene*>(&stand_in);
    EXPECT_NE(failure([&] { blender.detach_cutscene(); }).find("No cutscene is playing."), std::string::npos);
    blender.attach_cutscene(scene);
    const std::string twice = failure([&] { blender.attach_cutscene(scene); });
    EXPECT_NE(twice.find("_cutscene==0"), std::string::npos) << twice;
    EXPECT_NE(twice.find("Can not play more than one cutscene."), std::string::npos) << twice;
    EXPECT_EQ(blender.cutscene(), scene);
    blender.detach_cutscene();
    EXPECT_EQ(blender.cutscene(), nullptr);
}

class ModifierRegistryTest : public animation_test::AnimationProject {};

TEST_F(ModifierRegistryTest, UnknownTypesAreRefusedAndMissesNamed) {
    write("defs.xml", R"(<anim_def>
        <animatable_set name="rig_bones"><bone name="hips" alignment="true"/></animatable_set>
        <modifier type="IK" name="arm" animatable_set="rig_bones"/>
        <modifier type="ik_chain" name="leg" animatable_set="rig_bones"/>
    </anim_def>)");
    open();
    kvl::LogCapture log;
    manager().load_definitions("defs.xml");
    EXPECT_EQ(err_lines(log), (std::vector<std::string>{"[Modifier] Invalid modifier type IK",
                                                        "[Modifier] Invalid modifier type ik_chain"}));
    log.clear();
    EXPECT_EQ(manager().modifier(manager().animatable_set(kvl::idstring("rig_bones")), kvl::idstring("arm")), nullptr);
    EXPECT_EQ(err_lines(log),
              (std::vector<std::string>{"[Map] Could not find (rig_bones, arm) -- no such modifier"}));
}

} // namespace
