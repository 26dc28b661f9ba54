// The combiner, the texture filter and the model modifier as the generator
// makes them from a definition file: sources bound in channel order with
// their fallbacks, depth values read from texts and the material, clip-space
// depths clamped, filters dropped without "src" or "filter", taps baked or
// left to the shader, and a source picked up at the first render.
#include "texgen_fixture.h"

#include "texgen/combiner_modifier.h"
#include "texgen/filter_definition.h"
#include "texgen/model_modifier.h"
#include "texgen/texture_filter_modifier.h"

#include "korvelx/materials/material.h"
#include "korvelx/scene/camera.h"
#include "render/texture_cache.h"
#include "scene/materials/material_configuration_cache.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {
namespace texgen_drawing_modifiers_test {

using kvl::idstring;

const char* const modifiers_text = R"(<t>
  <materials><material name="depths">
    <variable name="var" type="vector3" value="1 2 3"/>
    <variable name="d" type="scalar" value="0.75"/>
  </material></materials>
  <filters><filter name="box">
    <render_template name="box_template"/>
    <sample x_offset="0" y_offset="0" weight="0.25"/><sample x_offset="1" y_offset="0" weight="0.25"/>
    <sample x_offset="0" y_offset="1" weight="0.25"/><sample x_offset="1" y_offset="1" weight="0.25"/>
  </filter></filters>
  <render_targets>
    <render_target name="a" width="8" height="4" format="A8R8G8B8"/>
    <render_target name="b" width="8" height="4" format="A8R8G8B8"/>
    <render_target name="out" width="16" height="8" format="A8R8G8B8"/>
  </render_targets>
  <effect name="combiners">
    <combiner dst="out" opacity_texture="b" diffuse_texture="a" src_respect_viewport="false"/>
    <combiner dst="out" diffuse_texture="unknown" bump_normal_texture="b"/>
  </effect>
  <effect name="depths">
    <combiner material="depths" depth="var.y" depth_e="7"/>
    <combiner material="depths" depth="0.5"/>
    <combiner material="depths" depth_s="d" depth_e="var.z"/>
    <combiner material="depths" depth_s="v.x" depth_e="-2.5"/>
  </effect>
  <effect name="filters">
    <texture_filter dst="out" filter="box"/>
    <texture_filter dst="out" src="a"/>
    <texture_filter dst="out" src="a" filter="box"/>
    <texture_filter dst="out" src="a" filter="box" bake_filter_taps="false" dst_respect_viewport="false"/>
  </effect>
  <effect name="model"><model diffuse_texture="a" opacity_texture="unknown" scriptable="m"/></effect>
</t>)";

template <class Kind>
Kind* modifier_at(tg::TextureGenerator& generator, size_t instance, size_t index) {
    const auto& modifiers = generator.instances().at(instance)->modifiers();
    return index < modifiers.size() ? dynamic_cast<Kind*>(modifiers[index].get()) : nullptr;
}

class DrawingModifiersTest : public ::testing::Test {
protected:
    void SetUp() override { generator = texgen_test::loaded_generator(modifiers_text); }

    tg::TextureEffectInstanceInterface* instance(const char* effect, kvl::Texture* source = nullptr) {
        tg::EffectInstanceSetup setup;
        setup.source = source;
        return generator->create_effect_instance(idstring(effect), setup);
    }
    kvl::Texture* target(const char* name) { return generator->render_target(idstring(name)); }

    TextureCache textures;
    MaterialConfigurationCache cache;
    texgen_test::GeneratorWorld world;
    std::unique_ptr<tg::TextureGenerator> generator;
};

TEST_F(DrawingModifiersTest, CombinerSourcesAreBoundInChannelOrderWithTheSetupsSourceForUnknownNames) {
    kvl::SimpleRenderTarget fallback;
    ASSERT_NE(instance("combiners", &fallback), nullptr);
    ASSERT_NE(instance("combiners"), nullptr);
    auto* both = modifier_at<tg::CombinerModifier>(*generator, 0, 0);
    ASSERT_NE(both, nullptr);
    const auto& sources = both->geometry().sources();
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources.at(0).texture, target("a"));
    EXPECT_EQ(sources.at(0).sets, std::vector<uint32_t>{0}) << "diffuse comes first whatever the attribute order";
    EXPECT_EQ(sources.at(3).texture, target("b"));
    EXPECT_EQ(sources.at(3).sets, std::vector<uint32_t>{1});
    EXPECT_FALSE(both->geometry().src_respect_viewport);
    EXPECT_TRUE(both->geometry().dst_respect_viewport);
    EXPECT_EQ(both->geometry().destination, target("out"));

    auto* unknown = modifier_at<tg::CombinerModifier>(*generator, 0, 1);
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown->geometry().texture(0), &fallback);
    EXPECT_EQ(unknown->geometry().texture(1), target("b"));
    EXPECT_EQ(unknown->geometry().sources().at(1).sets, std::vector<uint32_t>{1});

    // Without a setup source the channel stays unbound: the material (none here) answers.
    auto* unbound = modifier_at<tg::CombinerModifier>(*generator, 1, 1);
    ASSERT_NE(unbound, nullptr);
    EXPECT_EQ(unbound->geometry().sources().count(0), 0u);
    EXPECT_EQ(unbound->geometry().texture(0), nullptr);
}

TEST_F(DrawingModifiersTest, DepthTextsNameMaterialVariablesOrNumbers) {
    ASSERT_NE(instance("depths"), nullptr);
    struct Case {
        size_t index;
        float start, end;
    };
    // var = (1, 2, 3), d = 0.75; "v.x" names a vector the material lacks.
    const Case cases[] = {{0, 2.0f, 0.0f}, {1, 0.5f, 0.0f}, {2, 0.75f, 3.0f}, {3, 0.0f, -2.5f}};
    const idstring depth("depth"), depth_s("depth_s"), depth_e("depth_e");
    for (const Case& c : cases) {
        auto* combiner = modifier_at<tg::CombinerModifier>(*generator, 0, c.index);
        ASSERT_NE(combiner, nullptr) << c.index;
        ASSERT_NE(combiner->material(), nullptr) << c.index;
        tg::CombinerModifier::DepthSP& sp = combiner->depth_parameters();
        EXPECT_FLOAT_EQ(sp.scalar(depth), c.start) << c.index;
        EXPECT_FLOAT_EQ(sp.scalar(depth_s), c.start) << c.index;
        EXPECT_FLOAT_EQ(sp.scalar(depth_e), c.end) << c.index << ": \"depth\" keeps depth_e from being read";
    }
    const tg::CombinerModifierParameters& one_letter =
        modifier_at<tg::CombinerModifier>(*generator, 0, 2)->combiner_parameters();
    EXPECT_EQ(one_letter.depth_start.variable, idstring("d"));
    EXPECT_EQ(one_letter.depth_start.component, -1) << "a one-letter text is a scalar's name";
    EXPECT_EQ(one_letter.depth_end.component, 2);
}

TEST_F(DrawingModifiersTest, ClipSpaceDepthsFollowTheCamerasProjectionClamped) {
    ASSERT_NE(instance("depths"), nullptr);
    kvl::Camera camera;
    camera.set_near_range(10.0f);
    camera.set_far_range(1000.0f);
    camera.apply_controllers();
    world.environment.camera = &camera;
    const float n = 10.0f, f = 1000.0f;
    struct Case {
        const char* depth;
        float expected;
    };
    // A perspective depth maps to f / (f - n) (1 - n / d) inside the range.
    const Case cases[] = {{"100", f / (f - n) * (1.0f - n / 100.0f)}, {"2000", 1.0f}, {"5", 0.0f}, {"10", 0.0f},
                          {"1000", 1.0f}};
    auto* combiner = modifier_at<tg::CombinerModifier>(*generator, 0, 1);
    ASSERT_NE(combiner, nullptr);
    tg::CombinerModifierParameters& parameters = combiner->combiner_parameters();
    for (const Case& c : cases) {
        parameters.depth_start = tg::DepthValue::parse(c.depth);
        parameters.depth_end = tg::DepthValue::parse(c.depth);
        tg::CombinerModifier::DepthSP& sp = combiner->depth_parameters();
        const float clip = sp.scalar(idstring("depth_clip_space"));
        EXPECT_NEAR(clip, c.expected, 1e-5f) << c.depth;
        EXPECT_EQ(sp.scalar(idstring("depth_e_clip_space")), clip) << c.depth;
        uint32_t bits;
        std::memcpy(&bits, &clip, sizeof bits);
        EXPECT_EQ(sp.state(idstring("depth_s_clip_space_state")), bits) << c.depth;
        EXPECT_EQ(sp.state(idstring("depth_e_clip_space_state")), bits) << c.depth;
    }
    world.environment.camera = nullptr;
}

TEST_F(DrawingModifiersTest, FiltersNeedASourceAndAFilterAndBakeTheirTapsUnlessTold) {
    kvl::SimpleRenderTarget fallback;
    ASSERT_NE(instance("filters", &fallback), nullptr);
    const auto& modifiers = generator->instances().front()->modifiers();
    ASSERT_EQ(modifiers.size(), 2u) << "the elements without src or without filter are dropped";
    auto* baked = dynamic_cast<tg::TextureFilterModifier*>(modifiers[0].get());
    auto* shader_taps = dynamic_cast<tg::TextureFilterModifier*>(modifiers[1].get());
    ASSERT_NE(baked, nullptr);
    ASSERT_NE(shader_taps, nullptr);
    EXPECT_EQ(baked->source_in_use(), target("a"));
    EXPECT_EQ(baked->geometry().sources().at(0).sets, (std::vector<uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(baked->render_template_name(), idstring("box_template")) << "no template of its own is found";
    EXPECT_FALSE(shader_taps->geometry().dst_respect_viewport);

    // Baked: each set is shifted by its tap in destination texels; else all four are equal.
    float with_taps[33], without[33];
    baked->geometry().fill(with_taps);
    shader_taps->geometry().fill(without);
    const float du = 1.0f / 16.0f, dv = 1.0f / 8.0f;
    for (int v = 0; v < 3; ++v) {
        const float* a = with_taps + v * 11 + 3;
        const float* b = without + v * 11 + 3;
        for (int set = 0; set < 4; ++set) {
            EXPECT_FLOAT_EQ(b[set * 2], b[0]);
            EXPECT_FLOAT_EQ(b[set * 2 + 1], b[1]);
            EXPECT_FLOAT_EQ(a[set * 2], b[0] + (set % 2) * du) << v << " " << set;
            EXPECT_FLOAT_EQ(a[set * 2 + 1], b[1] + (set / 2) * dv) << v << " " << set;
        }
    }

    // The shader's variables: taps as (x, y, weight), the source and both resolutions.
    tg::TextureFilterModifier::FilterCustomSP& sp = static_cast<tg::TextureFilterModifier::FilterCustomSP&>(
        *shader_taps->custom_sp());
    EXPECT_EQ(sp.vector(idstring("tap3")), (kvl::Vector3{1.0f, 1.0f, 0.25f}));
    EXPECT_FLOAT_EQ(sp.scalar(idstring("weight2")), 0.25f);
    uint32_t count = 0;
    ASSERT_NE(sp.vector3_list(idstring("samples"), count), nullptr);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(sp.texture(idstring("src_texture")), target("a"));
    EXPECT_EQ(sp.vector(idstring("inv_source_resolution")), (kvl::Vector3{1.0f / 8.0f, 1.0f / 4.0f, 0.0f}));
    EXPECT_EQ(sp.vector(idstring("inv_dest_resolution")), (kvl::Vector3{1.0f / 16.0f, 1.0f / 8.0f, 0.0f}));
    EXPECT_EQ(sp.variable_type(idstring("samples")), kvl::VARIABLE_VECTOR3_LIST);
}

// An instance whose script object (and with it the setup) can be swapped.
class SwappedSetupInstance : public tg::EffectInstanceInterface {
public:
    explicit SwappedSetupInstance(tg::TextureGenerator& generator) : _generator(&generator) {}
    tg::TextureEffectInstanceInterface& interface() override { return *script; }
    kvl::Texture* render_target(idstring name) override { return _generator->render_target(name); }
    const tg::FilterDefinition* filter(idstring name) override { return _generator->find_filter(name); }
    kvl::Material* material(idstring) override { return nullptr; }

    std::unique_ptr<tg::TextureEffectInstanceInterface> script;

private:
    tg::TextureGenerator* _generator;
};

TEST_F(DrawingModifiersTest, AFilterWithoutASourcePicksTheSetupsUpAtItsFirstRenderAndKeepsIt) {
    tg::TextureFilterModifierParameters parameters;
    parameters.src = idstring("nowhere");
    parameters.filter = idstring("box");
    parameters.dst = idstring("out");
    SwappedSetupInstance swapped(*generator);
    swapped.script = std::make_unique<tg::TextureEffectInstanceInterface>(tg::EffectInstanceSetup{});
    auto filter = std::make_unique<tg::TextureFilterModifier>(parameters, swapped);
    EXPECT_EQ(filter->source_in_use(), nullptr);
    filter->render(swapped, world.device);
    EXPECT_EQ(filter->source_in_use(), nullptr);

    kvl::SimpleRenderTarget late, later;
    tg::EffectInstanceSetup setup;
    setup.source = &late;
    swapped.script = std::make_unique<tg::TextureEffectInstanceInterface>(setup);
    filter->render(swapped, world.device);
    EXPECT_EQ(filter->source_in_use(), &late);
    EXPECT_EQ(filter->geometry().sources().at(0).sets, (std::vector<uint32_t>{0, 1, 2, 3}));
    setup.source = &later;
    swapped.script = std::make_unique<tg::TextureEffectInstanceInterface>(setup);
    filter->render(swapped, world.device);
    EXPECT_EQ(filter->source_in_use(), &late);
}

TEST_F(DrawingModifiersTest, TheModelModifierStoresItsSourcesAndGivesScriptsItsGeometry) {
    kvl::SimpleRenderTarget fallback;
    tg::TextureEffectInstanceInterface* script = instance("model", &fallback);
    ASSERT_NE(script, nullptr);
    auto* model = modifier_at<tg::ModelModifier>(*generator, 0, 0);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->geometry().texture(0), target("a"));
    EXPECT_EQ(model->geometry().texture(3), &fallback);
    auto* scripted = dynamic_cast<tg::ModelScriptInterface*>(script->modifier(idstring("m")));
    ASSERT_NE(scripted, nullptr);
    EXPECT_EQ(scripted->geometry(), &model->geometry());
}

} // namespace texgen_drawing_modifiers_test
} // namespace
