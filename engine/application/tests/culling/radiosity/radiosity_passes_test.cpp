// Passes on llvmpipe through the generator's texture generator: a floor
// (texels 4 to 11 of a 16 x 16 lightmap) under an emitting cube. The
// accumulator halves its source with four taps at the centres of each 2 x 2
// block, so a patch gathers the mean of its whole view; the developer copies
// the incident light into the lightmap. Both filters write alpha 1.
#include "radiosity_gl_fixture.h"

#include "texgen/texture_effect_instance_interface.h"

#include "korvelx/materials/material.h"
#include "korvelx/scene/model_render_context.h"
#include "korvelx/utility/log.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace radiosity_passes_test {

using kvl_test::SceneMesh;
using kvl_test::SceneShape;

const char* const effects_text = R"(<texture_generator>
  <filters>
    <filter name="reduce">
      <render_template name="radiosity_filter"/>
      <sample x_offset="-0.25" y_offset="-0.25" weight="0.25"/><sample x_offset="0.25" y_offset="-0.25" weight="0.25"/>
      <sample x_offset="-0.25" y_offset="0.25" weight="0.25"/><sample x_offset="0.25" y_offset="0.25" weight="0.25"/>
    </filter>
    <filter name="copy">
      <render_template name="radiosity_filter"/><sample x_offset="0" y_offset="0" weight="1"/>
    </filter>
  </filters>
  <effect name="accumulator"><texture_filter src="source" filter="reduce" src_respect_viewport="false" dst_respect_viewport="false"/></effect>
  <effect name="copy"><texture_filter src="source" filter="copy" src_respect_viewport="false" dst_respect_viewport="false"/></effect>
</texture_generator>)";

const std::vector<float> floor_uvs = {0.25f, -0.75f, 0.75f, -0.75f, 0.75f, -0.25f, 0.25f, -0.25f};

class RadiosityPassesTest : public kvl_test::RadiosityGLFixture, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        ApplicationFixture::SetUp();
        threaded_renderer = GetParam();
        write_start("data/radiosity_effects.xml", effects_text);
        SceneMesh floor{"floor", SceneShape::PLANE, 40.0f, {0, 0, 0}, 0};
        floor.uvs = floor_uvs;
        start_game({floor, {"lamp", SceneShape::CUBE, 10.0f, {10, 5, 40}, 0}});
        ASSERT_NE(generator->add_receiver(model("floor"), 1, 0.0f, 0.5f, 0, 16, 16, false, true, false, "", ""),
                  nullptr);
        ASSERT_NE(generator->add_receiver(model("lamp"), 2, 1.0f, 0.25f, 0, 4, 4, false, false, false, "", ""),
                  nullptr);
        ASSERT_FALSE(generator->patches().empty());
        generator->load_texture_generator("data/radiosity_effects.xml");
    }
};

TEST_P(RadiosityPassesTest, APatchGathersTheMeanOfItsView) {
    ASSERT_NE(generator->set_effect(kvl::idstring("accumulator"), kvl::idstring("accumulator")), nullptr);
    generator->set_renderer("hemicube");
    generator->set_render_resolution(16);
    const RadiosityGenerator::Patch patch = generator->patches().front();
    generator->render_patch(0, 1, 0);

    // The view is still in the renderer's target: its mean, in doubles.
    const std::vector<float> view = read_back(*generator->renderer()->target());
    ASSERT_EQ(view.size(), size_t(32 * 32 * 4));
    double mean[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < view.size(); ++i)
        mean[i % 4] += view[i];
    for (double& channel : mean)
        channel /= 32.0 * 32.0;
    ASSERT_GT(mean[1], 0.01) << "the lamp is in view";
    ASSERT_LT(mean[1], 0.99) << "and not all of it";

    const float* gathered = patch.model->gather_texel(uint32_t(patch.texel_x), uint32_t(patch.texel_y));
    ASSERT_NE(gathered, nullptr);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(gathered[c], mean[c] * patch.weight, 1e-5) << "channel " << c;
    EXPECT_EQ(gathered[3], patch.weight) << "the filter writes alpha 1";
}

// A model drawn by a template without a pass for the generator's technique
// has no atoms in that technique's list; bound, it draws with the
// generator's template all the same, and gets its own back afterwards.
TEST_P(RadiosityPassesTest, AModelWhoseOwnTemplateDrawsInNoTechniqueIsDrawnWithTheGenerators) {
    kvl::Model& lamp = *model("lamp");
    kvl::Material& material = *lamp.materials().front();
    material.set_render_template_name(kvl::idstring("ShadowOnly"));
    lamp.apply_materials();
    ASSERT_NE(generator->set_effect(kvl::idstring("accumulator"), kvl::idstring("accumulator")), nullptr);
    generator->set_renderer("hemicube");
    generator->set_render_resolution(16);
    generator->render_patch(0, 1, 0);

    const std::vector<float> view = read_back(*generator->renderer()->target());
    double emitted = 0;
    for (size_t i = 1; i < view.size(); i += 4)
        emitted += view[i];
    EXPECT_GT(emitted / (32.0 * 32.0), 0.01) << "the lamp is in view";
    EXPECT_EQ(material.render_template_name(), kvl::idstring("ShadowOnly"));
}

// The floor and the lamp share their material: the lamp, bound second,
// saved the template name the floor's binding had set, and only the floor's
// binding, undone last, gave the material its own name back. Both draw with
// the material's own template again.
TEST_P(RadiosityPassesTest, ModelsSharingAMaterialDrawWithItsOwnTemplateAfterwards) {
    ASSERT_EQ(model("floor")->materials().front(), model("lamp")->materials().front());
    ASSERT_NE(generator->set_effect(kvl::idstring("accumulator"), kvl::idstring("accumulator")), nullptr);
    generator->set_renderer("hemicube");
    generator->set_render_resolution(16);
    generator->render_patch(0, 1, 0);
    // Threaded, the models apply their materials at the next freeze.
    generator->on_device([](kvl::RenderDevice&) {});

    kvl::ModelTemplateSource* templates = kvl::model_render_context().templates;
    ASSERT_NE(templates, nullptr);
    const kvl::RenderTemplate* own = templates->find(kvl::idstring("VertexColor"));
    ASSERT_NE(own, nullptr);
    const std::vector<kvl::idstring>& techniques = templates->technique_names();
    const size_t technique =
        size_t(std::find(techniques.begin(), techniques.end(), kvl::idstring("default")) - techniques.begin());
    for (const char* name : {"floor", "lamp"}) {
        const kvl::Model& drawn = *model(name);
        ASSERT_GT(drawn.technique_atoms().size(), technique) << name;
        ASSERT_FALSE(drawn.technique_atoms()[technique].empty()) << name;
        for (const kvl::RenderAtom& atom : drawn.technique_atoms()[technique])
            EXPECT_EQ(atom.render_template, own) << name;
    }
}

TEST_P(RadiosityPassesTest, TheDeveloperCopiesTheIncidentLightIntoTheLightmap) {
    ASSERT_NE(generator->set_effect(kvl::idstring("lightmap_developer"), kvl::idstring("copy")), nullptr);
    RadiosityGenerator::StaticModel& floor = *generator->receivers().front();
    struct Texel {
        uint32_t x, y;
        float value[4];
        uint8_t bgra[4];
    } texels[] = {
        {5, 6, {0.5f, 0.25f, 1.0f, 1.0f}, {255, 64, 128, 255}},
        {11, 4, {2.0f, 0.0f, 0.75f, 1.0f}, {191, 0, 255, 255}},
        {0, 15, {0.0f, 0.0f, 0.0f, 0.0f}, {0, 0, 0, 255}},
    };
    for (const Texel& t : texels)
        std::copy(t.value, t.value + 4, floor.gather_texel(t.x, t.y));
    generator->develop_lightmaps({&floor}, "");

    const RawImage& lightmap = *floor.lightmap_image;
    ASSERT_EQ(lightmap.format.width, 16u);
    for (const Texel& t : texels)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(lightmap.pixels[(size_t(t.y) * 16 + t.x) * 4 + size_t(c)], t.bgra[c], 1)
                << t.x << ", " << t.y << " byte " << c;
}

TEST_P(RadiosityPassesTest, AnEffectForARoleReplacesTheLastAndAnUnknownOneLeavesNone) {
    const kvl::idstring role("accumulator");
    tg::TextureEffectInstanceInterface* first = generator->set_effect(role, kvl::idstring("accumulator"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(generator->effect(role), first);
    kvl::LogCapture log;
    EXPECT_EQ(generator->set_effect(role, kvl::idstring("sum")), nullptr);
    EXPECT_EQ(generator->effect(role), nullptr);
    int warnings = 0;
    for (const kvl::LogCapture::Line& line : log.lines())
        if (line.channel == "WRN") {
            ++warnings;
            EXPECT_EQ(line.text.rfind("[RadiosityGenerator::set_effect] Unknown effect: sum", 0), 0u) << line.text;
        }
    EXPECT_EQ(warnings, 1);
}

INSTANTIATE_TEST_SUITE_P(Renderer, RadiosityPassesTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Threaded" : "Unthreaded";
                         });

} // namespace radiosity_passes_test
