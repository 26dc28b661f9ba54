// The producer's render call against the recording device and a template
// source that counts its look-ups.
#include "decals/decal_producer.h"

#include "recording_render_device.h"

#include "korvelx/materials/render_template.h"
#include "korvelx/materials/rasterizer_sp.h"
#include "korvelx/materials/transform_sp.h"
#include "korvelx/scene/model_render_context.h"
#include "korvelx/scene/rendered_camera.h"
#include "korvelx/utility/log.h"

#include <gtest/gtest.h>

namespace decal_producer_render_test {

class Templates : public kvl::ModelTemplateSource {
public:
    kvl::RenderTemplate* find(kvl::idstring name) override {
        ++lookups;
        if (name == kvl::idstring("VertexColorTextured"))
            return &vertex_color_textured;
        return name == kvl::idstring("Splat") && splat_loaded ? &splat : nullptr;
    }
    uint32_t generation() const override { return current; }
    const std::vector<kvl::idstring>& technique_names() const override { return names; }

    kvl::RenderTemplate vertex_color_textured, splat;
    bool splat_loaded = false;
    uint32_t current = 1;
    int lookups = 0;
    std::vector<kvl::idstring> names;
};

class DecalProducerRenderTest : public ::testing::Test {
protected:
    void SetUp() override { kvl::model_render_context().templates = &templates; }
    void TearDown() override { kvl::model_render_context().templates = nullptr; }

    Templates templates;
    kvl_test::RecordingRenderDevice device;
    DecalPool pool{1 << 20, 1 << 20};
};

TEST_F(DecalProducerRenderTest, DrawsAllDecalsWithOneAtom) {
    DecalProducer producer(pool, kvl::idstring("scorch"), 0.0f);
    EXPECT_EQ(producer.geometry_data().render_template, &templates.vertex_color_textured);
    EXPECT_EQ(producer.geometry_data().owner_word, 2u);
    EXPECT_EQ(producer.geometry_data().primitive_kind, 3u);
    producer.render(device);
    EXPECT_TRUE(device.submissions.empty()) << "nothing without decals";

    DecalVariationRecord variation;
    variation.life = 10.0f;
    for (int k = 0; k < 2; ++k) {
        producer.open(nullptr, variation, {});
        for (int t = 0; t <= k; ++t) {
            DecalTexturedTriangle triangle{};
            producer.collect(triangle);
        }
        producer.close();
    }
    producer.render(device);
    ASSERT_EQ(device.submissions.size(), 1u);
    EXPECT_EQ(device.submissions[0].atom.primitive_count, 3u);
    EXPECT_EQ(device.submissions[0].atom.geometry.at(0), &producer.geometry_producer());
    ASSERT_EQ(device.submissions[0].atom.parameters, &producer.shader_parameters());
    kvl::ShaderParameterSource& parameters = *device.submissions[0].atom.parameters;
    kvl::RasterizerSP& rasterizer = *parameters.rasterizer_source();
    EXPECT_EQ(rasterizer.cull_mode(), 0u);
    EXPECT_EQ(rasterizer.fill_mode(), 2u);
    EXPECT_EQ(rasterizer.depth_mode(), 1u);
    EXPECT_EQ(rasterizer.source_blend(), 4u);
    EXPECT_EQ(rasterizer.destination_blend(), 5u);
    EXPECT_EQ(rasterizer.texture_wrap(0), 0u);
    kvl::rendered_camera().view.m[3][0] = 7.0f;
    EXPECT_EQ(parameters.transform_source()->view().m[3][0], 7.0f) << "the rendered camera's";
    EXPECT_EQ(parameters.transform_source()->world(), kvl::Matrix4::identity());
    kvl::rendered_camera().view = kvl::Matrix4::identity();
}

TEST_F(DecalProducerRenderTest, MissingTemplateIsLoggedOncePerGeneration) {
    kvl::LogCapture log;
    DecalProducer producer(pool, kvl::idstring("scorch"), 0.0f);
    producer.set_render_template_name(kvl::idstring("Splat"));
    DecalVariationRecord variation;
    producer.open(nullptr, variation, {});
    DecalTexturedTriangle triangle{};
    producer.collect(triangle);
    producer.close();

    auto missing_lines = [&] {
        int n = 0;
        for (const auto& line : log.lines())
            n += line.text.find("[DecalProducer] Could not find render template Splat") != std::string::npos;
        return n;
    };
    for (int frame = 0; frame < 3; ++frame)
        producer.render(device);
    EXPECT_EQ(missing_lines(), 1);
    EXPECT_TRUE(device.submissions.empty());
    templates.current = 2;
    producer.render(device);
    producer.render(device);
    EXPECT_EQ(missing_lines(), 2);
    templates.splat_loaded = true;
    templates.current = 3;
    producer.render(device);
    ASSERT_EQ(device.submissions.size(), 1u);
    EXPECT_EQ(device.submissions[0].atom.render_template, &templates.splat);
}

} // namespace decal_producer_render_test
