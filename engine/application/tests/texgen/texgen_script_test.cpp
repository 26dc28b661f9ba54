// The script side of instances: "TextureEffectInstanceInterface",
// "ModifierScriptInterface" and "ModelScriptInterface" seen from Lua chunks.
#include "texgen_fixture.h"

#include "texgen/model_geometry.h"

#include "korvelx/materials/custom_shader_parameter_source.h"
#include "korvelx/materials/render_template.h"
#include "korvelx/scene/model.h"
#include "korvelx/script/interpreter.h"
#include "render/texture_cache.h"
#include "scene/materials/material_configuration_cache.h"

#include "../world/world_script_support.h"

#include <gtest/gtest.h>

namespace {
namespace texgen_script_test {

using kvl::idstring;
using world_test::eval;

// A fixture kind drawing a model handed to it by scripts.
class ModelFixtureModifier : public tg::Modifier {
public:
    using tg::Modifier::Modifier;
    std::unique_ptr<tg::TextureEffectInstanceInterface::ModifierScriptInterface> create_script_interface() override {
        return std::make_unique<tg::ModelScriptInterface>(this, &geometry);
    }
    void render(tg::EffectInstanceInterface& instance, kvl::RenderDevice& device) override {
        tg::Modifier::render(instance, device);
        geometry.render(device);
    }
    tg::ModelGeometry geometry;
};

class ModelFixtureParameters : public tg::ModifierParameters {
public:
    std::unique_ptr<tg::Modifier> create_modifier(tg::EffectInstanceInterface& instance) override {
        return std::make_unique<ModelFixtureModifier>(*this, instance);
    }
};

const char* const script_text = R"(<t>
  <materials><material name="paint" unique="true"/></materials>
  <effect name="e">
    <fill label="first" scriptable="same" visible="false" material="paint"/>
    <fill label="second" scriptable="same"/>
    <fill label="other" scriptable="other"/>
    <fill label="anonymous"/>
    <draw_model scriptable="model"/>
  </effect>
  <effect name="bare"/>
</t>)";

class TexgenScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        generator = std::make_unique<tg::TextureGenerator>();
        texgen_test::register_fixture_kinds(*generator);
        generator->register_modifier(idstring("draw_model"), +[]() -> std::unique_ptr<tg::ModifierParameters> {
            return std::make_unique<ModelFixtureParameters>();
        });
        generator->load(texgen_test::definition(script_text), idstring("script.xml"));
    }
    void publish(const char* name, kvl::ScriptReferenceBase* object) {
        object->push(L);
        lua_setglobal(L, name);
    }

    texgen_test::GeneratorWorld world;
    TextureCache textures;
    MaterialConfigurationCache materials;
    kvl::LuaInterpreter interpreter{0, true, true, false, kvl::LUA_ALLOCATOR_PLAIN};
    lua_State* L = interpreter.state();
    std::unique_ptr<tg::TextureGenerator> generator;
};

TEST_F(TexgenScriptTest, InstancesAndModifiersAsScriptsSeeThem) {
    kvl::CustomShaderParameterSource visible_parameters;
    tg::EffectInstanceSetup setup;
    setup.shader_parameters = &visible_parameters;
    tg::TextureEffectInstanceInterface* script = generator->create_effect_instance(idstring("e"), setup);
    ASSERT_NE(script, nullptr);
    publish("inst", script);
    const std::pair<const char*, const char*> cases[] = {
        {"inst.type_name", "TextureEffectInstanceInterface"},
        {"inst:visibility()", "true"},
        // The first of two equal names; it starts hidden.
        {"inst:modifier('same').type_name", "ModifierScriptInterface"},
        {"inst:modifier('same'):visibility()", "false"},
        {"inst:modifier('other'):visibility()", "true"},
        {"inst:modifier('anonymous')", "nil"},
        {"inst:modifier(nil)", "nil"},
        {"inst:modifier('same'):material().type_name", "Material"},
        {"inst:modifier('other'):material()", "nil"},
        {"inst:modifier('model').type_name", "ModelScriptInterface"},
        {"inst:modifier('model'):visibility()", "true"},
        {"inst:setup_sp() ~= nil and inst:setup_sp().type_name", "CustomShaderParameterSource"},
    };
    for (const auto& [code, expected] : cases)
        EXPECT_EQ(eval(L, code), expected) << code;
    // The class ids (Lua's numbers are single floats: compared here).
    tg::TextureEffectInstanceInterface::ModifierScriptInterface* same = script->modifier(idstring("same"));
    tg::TextureEffectInstanceInterface::ModifierScriptInterface* model = script->modifier(idstring("model"));
    EXPECT_EQ(script->type_id(), 0x2F9B78DFu);
    EXPECT_EQ(same->type_id(), 0x25656B3Fu);
    EXPECT_EQ(model->type_id(), 0x54B778ECu);
    EXPECT_TRUE(model->is_a(0x25656B3F) && model->is_a(kvl::ScriptReferenceBase::TYPE_ID));
    EXPECT_TRUE(same->is_a(kvl::ScriptReferenceBase::TYPE_ID) && !same->is_a(0x54B778EC));
    EXPECT_EQ(same->modifier(), generator->instances().front()->modifiers().front().get()) << "the first";

    // Every name once.
    world_test::run(L, "names = {} for _, n in ipairs(inst:modifiers()) do names[n] = (names[n] or 0) + 1 end");
    EXPECT_EQ(eval(L, "#inst:modifiers()"), "3");
    EXPECT_EQ(eval(L, "names.same == 1 and names.other == 1 and names.model == 1"), "true");

    // Hiding the instance draws nothing and leaves the modifiers' own flags.
    world_test::run(L, "inst:modifier('same'):set_visibility(true) inst:set_visibility(false)");
    generator->render(world.device, {script});
    EXPECT_TRUE(texgen_test::modifier_runs().empty());
    EXPECT_EQ(eval(L, "inst:visibility()"), "false");
    EXPECT_EQ(eval(L, "inst:modifier('same'):visibility() and inst:modifier('other'):visibility()"), "true");
    world_test::run(L, "inst:set_visibility(true)");
    generator->render(world.device, {script});
    EXPECT_EQ(texgen_test::modifier_runs(), (std::vector<std::string>{"first", "second", "other", "anonymous"}));
}

TEST_F(TexgenScriptTest, ModifiersIsANewTableWhoseNamesLeadToTheirModifiers) {
    tg::TextureEffectInstanceInterface* script = generator->create_effect_instance(idstring("e"), {});
    tg::TextureEffectInstanceInterface* bare = generator->create_effect_instance(idstring("bare"), {});
    ASSERT_NE(script, nullptr);
    ASSERT_NE(bare, nullptr);
    publish("inst", script);
    publish("bare", bare);
    const std::pair<const char*, const char*> cases[] = {
        {"type(bare:modifiers())", "table"},
        {"next(bare:modifiers())", "nil"},
        {"bare:modifier('same')", "nil"},
        {"inst:modifier('nobody')", "nil"},
        {"inst:modifiers() ~= inst:modifiers()", "true"},
        {"(function() local t = inst:modifiers() t[1] = 'changed' return inst:modifiers()[1] ~= 'changed' end)()",
         "true"},
    };
    for (const auto& [code, expected] : cases)
        EXPECT_EQ(eval(L, code), expected) << code;

    // Hiding every modifier through the listed names reaches the one each
    // name stands for and no other ("first" starts hidden: shown first).
    const auto& modifiers = generator->instances().front()->modifiers();
    ASSERT_EQ(modifiers.size(), 5u);
    modifiers.front()->set_visible(true);
    world_test::run(L, "for _, n in ipairs(inst:modifiers()) do inst:modifier(n):set_visibility(false) end");
    const std::pair<const char*, bool> visible[] = {
        {"first", false}, {"second", true}, {"other", false}, {"anonymous", true}, {"model", false}};
    for (size_t i = 0; i < modifiers.size(); ++i)
        EXPECT_EQ(modifiers[i]->visible(), visible[i].second) << visible[i].first;
}

TEST_F(TexgenScriptTest, AForeignSourceIsNoSetupParameterSource) {
    kvl::CustomSPCombiner foreign;
    tg::EffectInstanceSetup setup;
    setup.shader_parameters = &foreign;
    publish("foreign", generator->create_effect_instance(idstring("e"), setup));
    publish("none", generator->create_effect_instance(idstring("e"), tg::EffectInstanceSetup{}));
    EXPECT_EQ(eval(L, "foreign:setup_sp()"), "nil");
    EXPECT_EQ(eval(L, "none:setup_sp()"), "nil");
}

TEST_F(TexgenScriptTest, SetModelCopiesTheAtomsAndAnythingElseEmpties) {
    tg::TextureEffectInstanceInterface* script = generator->create_effect_instance(idstring("e"), {});
    auto* model_script = dynamic_cast<tg::ModelScriptInterface*>(script->modifier(idstring("model")));
    ASSERT_NE(model_script, nullptr);
    tg::ModelGeometry& geometry = *model_script->geometry();
    kvl::RenderTemplate chosen;
    geometry.set_render_template(&chosen);
    auto model = std::make_unique<kvl::Model>();
    model->atoms().resize(3);
    publish("inst", script);
    publish("model", model.get());
    kvl::CustomShaderParameterSource not_a_model;
    publish("not_a_model", &not_a_model);

    world_test::run(L, "inst:modifier('model'):set_model(model)");
    ASSERT_EQ(geometry.draw_records().size(), 3u);
    for (const kvl::RenderAtom& record : geometry.draw_records()) {
        EXPECT_EQ(record.render_template, &chosen);
        EXPECT_EQ(record.parameters, &geometry.shader_parameters());
    }
    const auto indexed_draws = [this] {
        size_t count = 0;
        for (const auto& submission : world.device.submissions)
            count += submission.indexed ? 1 : 0;
        return count;
    };
    generator->render(world.device, {script});
    EXPECT_EQ(indexed_draws(), 3u);

    for (const char* emptying : {"nil", "not_a_model"}) {
        world_test::run(L, "inst:modifier('model'):set_model(model)");
        world_test::run(L, std::string("inst:modifier('model'):set_model(") + emptying + ")");
        EXPECT_TRUE(geometry.draw_records().empty()) << emptying;
    }
    // A model deleted after it was set is dropped at the next render.
    world_test::run(L, "inst:modifier('model'):set_model(model)");
    model.reset();
    world.device.submissions.clear();
    generator->render(world.device, {script});
    EXPECT_EQ(indexed_draws(), 0u);
    EXPECT_TRUE(geometry.draw_records().empty());
}

TEST_F(TexgenScriptTest, HandlesReadAsDeadOnceTheInstanceIsDestroyed) {
    tg::TextureEffectInstanceInterface* script = generator->create_effect_instance(idstring("e"), {});
    publish("inst", script);
    world_test::run(L, "same = inst:modifier('same') model = inst:modifier('model')");
    EXPECT_EQ(eval(L, "inst:alive() and same:alive() and model:alive()"), "true");
    generator->destroy_effect_instance(script);
    EXPECT_EQ(eval(L, "inst:alive() or same:alive() or model:alive()"), "false");
    EXPECT_NE(world_test::script_error(L, "return inst:modifier('same')").find("modifier"), std::string::npos);
    EXPECT_NE(world_test::script_error(L, "return same:visibility()").find("visibility"), std::string::npos);
}


TEST(TexgenModelGeometry, ThreadedTheRenderSideDrawsItsCopyFromTheFreezeOn) {
    texgen_test::GeneratorWorld world(true);
    tg::ModelGeometry geometry;
    kvl::RenderTemplate chosen;
    geometry.set_render_template(&chosen);
    kvl::Model model;
    model.atoms().resize(2);
    geometry.set_model(&model);
    EXPECT_EQ(geometry.draw_records().size(), 2u);
    EXPECT_TRUE(geometry.render_records().empty()) << "not before the freeze";
    geometry.render(world.device);
    EXPECT_TRUE(world.device.submissions.empty());

    world.freezer.freeze(false);
    ASSERT_EQ(geometry.render_records().size(), 2u);
    for (const kvl::RenderAtom& record : geometry.render_records())
        EXPECT_EQ(record.render_template, &chosen);
    geometry.render(world.device);
    EXPECT_EQ(world.device.submissions.size(), 2u);

    // Emptied by the script: the render side draws on until the freeze.
    geometry.set_model(nullptr);
    geometry.render(world.device);
    EXPECT_EQ(world.device.submissions.size(), 4u);
    world.freezer.freeze(false);
    geometry.render(world.device);
    EXPECT_EQ(world.device.submissions.size(), 4u);
}

} // namespace texgen_script_test
} // namespace
