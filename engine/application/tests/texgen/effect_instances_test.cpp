// Effect instances: each with its own modifiers and script objects, kept in
// the generator's list (the render thread's copy refreshed, and destroyed
// instances deleted, only at the freeze when rendering is threaded), and
// rendered in list order with the device's bindings put back.
#include "texgen_fixture.h"

#include "texgen/effect_definition.h"

#include "korvelx/materials/material.h"
#include "scene/materials/material_configuration_cache.h"
#include "scene/materials/material_manager.h"
#include "render/texture_cache.h"

#include <gtest/gtest.h>

namespace {
namespace texgen_instances_test {

using kvl::idstring;
using texgen_test::modifier_runs;

const char* const instances_text = R"(<t>
  <materials><material name="paint" glossiness="10" unique="true"/><material name="plain"/></materials>
  <render_targets>
    <render_target name="early" width="16" height="16" format="A8R8G8B8"/>
    <render_target name="flag" width="4" height="4" format="A8R8G8B8"/>
  </render_targets>
  <effect name="e">
    <fill label="to early" dst="early" scriptable="a" material="paint"/>
    <fill label="hidden" visible="false" scriptable="hidden" material="plain"/>
    <fill label="needs flag" skip_not_dirty="flag"/>
    <fill label="needs nothing known" skip_not_dirty="nowhere"/>
    <fill label="to setup" material="missing"/>
  </effect>
</t>)";

std::vector<tg::EffectInstance*> made_instances(tg::TextureGenerator& generator, int count) {
    for (int i = 0; i < count; ++i)
        generator.create_effect_instance(idstring("e"), tg::EffectInstanceSetup{});
    return generator.instances();
}

class EffectInstancesTest : public ::testing::Test {
protected:
    // Materials give their textures back to the cache.
    TextureCache textures;
    MaterialConfigurationCache cache;
};

TEST_F(EffectInstancesTest, InstancesHaveTheirOwnModifiersScriptObjectsAndMaterials) {
    texgen_test::GeneratorWorld world;
    auto generator = texgen_test::loaded_generator(instances_text);
    kvl::SimpleRenderTarget source;
    tg::EffectInstanceSetup setup;
    setup.source = &source;
    tg::TextureEffectInstanceInterface* one = generator->create_effect_instance(idstring("e"), setup);
    tg::TextureEffectInstanceInterface* two = generator->create_effect_instance(idstring("e"), tg::EffectInstanceSetup{});
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    EXPECT_NE(one, two);
    EXPECT_TRUE(one->visibility());
    EXPECT_EQ(one->setup().source, &source);
    EXPECT_EQ(two->setup().source, nullptr);
    ASSERT_NE(one->modifier(idstring("a")), nullptr);
    EXPECT_NE(one->modifier(idstring("a")), two->modifier(idstring("a")));
    EXPECT_NE(one->modifier(idstring("a"))->modifier(), two->modifier(idstring("a"))->modifier());
    EXPECT_EQ(one->modifier_scripts().size(), 2u);

    // Each instance works on its own copy of a unique material; the clone
    // shares one that is not.
    kvl::Material* shared = generator->material_configuration()->find(idstring("paint"));
    kvl::Material* first_copy = one->modifier(idstring("a"))->material();
    kvl::Material* second_copy = two->modifier(idstring("a"))->material();
    ASSERT_NE(first_copy, nullptr);
    ASSERT_NE(second_copy, nullptr);
    EXPECT_NE(first_copy, shared);
    EXPECT_NE(first_copy, second_copy);
    EXPECT_FLOAT_EQ(first_copy->glossiness(), shared->glossiness());
    EXPECT_EQ(one->modifier(idstring("hidden"))->material(), generator->material_configuration()->find(idstring("plain")));
    EXPECT_EQ(generator->instances().front()->modifiers().back()->material(), nullptr) << "not in the configuration";

    // The configuration is held once by the generator and let go with it.
    EXPECT_EQ(cache.use_count("fixture.xml"), 1);
    generator.reset();
    EXPECT_EQ(cache.use_count("fixture.xml"), -1);
}

TEST_F(EffectInstancesTest, DestroyingTheFirstOfThreeLeavesTheThirdThenTheSecond) {
    texgen_test::GeneratorWorld world;
    auto generator = texgen_test::loaded_generator(instances_text);
    const std::vector<tg::EffectInstance*> made = made_instances(*generator, 3);
    kvl::WeakPointer<tg::TextureEffectInstanceInterface> first(&made[0]->interface());
    generator->destroy_effect_instance(&made[0]->interface());
    EXPECT_EQ(generator->instances(), (std::vector<tg::EffectInstance*>{made[2], made[1]}));
    EXPECT_EQ(first.get(), nullptr) << "deleted at once without the render thread";
    EXPECT_TRUE(generator->pending_deletions().empty());
    // A pointer that names no instance changes nothing.
    tg::TextureEffectInstanceInterface stranger{tg::EffectInstanceSetup{}};
    generator->destroy_effect_instance(&stranger);
    generator->destroy_effect_instance(nullptr);
    EXPECT_EQ(generator->instances().size(), 2u);
}

TEST_F(EffectInstancesTest, ThreadedTheRenderCopyAndTheDeletionsWaitForTheFreeze) {
    texgen_test::GeneratorWorld world(true);
    auto generator = texgen_test::loaded_generator(instances_text);
    ASSERT_TRUE(generator->threaded());
    tg::TextureEffectInstanceInterface* first = generator->create_effect_instance(idstring("e"), {});
    tg::TextureEffectInstanceInterface* second = generator->create_effect_instance(idstring("e"), {});
    EXPECT_TRUE(generator->render_instances().empty()) << "not seen before the freeze";
    generator->render(world.device, {first, second});
    EXPECT_TRUE(modifier_runs().empty());

    world.freezer.freeze(false);
    EXPECT_EQ(generator->render_instances(), generator->instances());
    generator->render(world.device, {first});
    EXPECT_FALSE(modifier_runs().empty());

    kvl::WeakPointer<tg::TextureEffectInstanceInterface> watched(first);
    generator->destroy_effect_instance(first);
    EXPECT_EQ(generator->instances().size(), 1u);
    ASSERT_EQ(generator->pending_deletions().size(), 1u);
    EXPECT_EQ(watched.get(), first) << "alive while the render copy holds it";
    modifier_runs().clear();
    generator->render(world.device, {first});
    EXPECT_FALSE(modifier_runs().empty()) << "the render thread still draws it";

    world.freezer.freeze(false);
    EXPECT_EQ(watched.get(), nullptr);
    EXPECT_TRUE(generator->pending_deletions().empty());
    EXPECT_EQ(generator->render_instances(), generator->instances());

    // One destroyed and never frozen goes with the generator.
    generator->destroy_effect_instance(second);
    generator.reset();
}

TEST_F(EffectInstancesTest, RenderRunsTheListAndPutsTheDeviceBack) {
    texgen_test::GeneratorWorld world;
    auto generator = texgen_test::loaded_generator(instances_text);
    kvl::SimpleRenderTarget environment_target, setup_target;
    world.environment.color_target = &environment_target;
    tg::EffectInstanceSetup setup;
    setup.destination = &setup_target;
    tg::TextureEffectInstanceInterface* hidden = generator->create_effect_instance(idstring("e"), setup);
    tg::TextureEffectInstanceInterface* shown = generator->create_effect_instance(idstring("e"), setup);
    hidden->set_visibility(false);
    tg::TextureEffectInstanceInterface stranger{tg::EffectInstanceSetup{}};
    world.device.viewport_rectangle = {0.25f, 0.25f, 0.5f, 0.5f};
    auto* flag = dynamic_cast<kvl::RenderTarget*>(generator->render_target(idstring("flag")));
    ASSERT_NE(flag, nullptr);
    flag->dirty = false;

    generator->render(world.device, {hidden, shown, &stranger, shown});
    const std::vector<std::string> once = {"to early", "needs nothing known", "to setup"};
    std::vector<std::string> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(modifier_runs(), twice);
    EXPECT_FALSE(world.device.immediate);
    EXPECT_EQ(world.device.calls.front(), "set_immediate_mode");
    EXPECT_EQ(world.device.viewport_rectangle.x, 0.25f);
    EXPECT_EQ(world.device.viewport_rectangle.width, 0.5f);
    // Each modifier's own target, then the setup's, and at the end the environment's.
    const auto& bound = world.device.colour_bindings;
    ASSERT_EQ(bound.size(), 7u);
    EXPECT_EQ(bound[0].second, generator->render_target(idstring("early")));
    EXPECT_EQ(bound[1].second, &setup_target);
    EXPECT_EQ(bound[2].second, &setup_target);
    EXPECT_EQ(bound.back(), (std::pair<uint32_t, kvl::RenderTarget*>{0, &environment_target}));
    EXPECT_EQ(world.device.depth_bindings.back(), nullptr);

    // A drawn flag target lets its modifier run; a script shows the hidden one.
    flag->dirty = true;
    shown->modifier(idstring("hidden"))->set_visibility(true);
    modifier_runs().clear();
    generator->render(world.device, {shown});
    EXPECT_EQ(modifier_runs(), (std::vector<std::string>{"to early", "hidden", "needs flag", "needs nothing known",
                                                         "to setup"}));
    EXPECT_FALSE(hidden->modifier(idstring("hidden"))->visibility()) << "the other instance's stays hidden";
}

} // namespace texgen_instances_test
} // namespace
