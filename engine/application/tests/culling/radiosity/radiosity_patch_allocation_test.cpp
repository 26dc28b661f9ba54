// Patch allocation on llvmpipe: a quad whose uvs cover the texels 4 to 11 of
// a 16 x 16 lightmap in both directions, a speck smaller than a texel, a quad
// shrunk onto the world origin; the patches against the scene's numbers.
#include "radiosity_gl_fixture.h"

#include "korvelx/utility/log.h"

#include <cmath>

namespace radiosity_patch_allocation_test {

using kvl_test::SceneMesh;
using kvl_test::SceneShape;

constexpr float lightmap_side = 16.0f;
constexpr float quad_half_side = 40.0f;
constexpr float quad_height = 100.0f;

// Corners in the plane's order (-x -y, +x -y, +x +y, -x +y): u from 0.25 to
// 0.75 along x, v from -0.75 to -0.25 along y.
const std::vector<float> quad_uvs = {0.25f, -0.75f, 0.75f, -0.75f, 0.75f, -0.25f, 0.25f, -0.25f};
// Texels 4.1 to 4.3 across and 10.1 to 10.3 down (centres on whole numbers):
// no texel centre inside.
const std::vector<float> speck_uvs = {0.2875f, -0.3375f, 0.3f, -0.3375f, 0.3f, -0.325f, 0.2875f, -0.325f};

// Unthreaded and threaded: threaded, the allocation runs on the render thread.
class RadiosityPatchAllocationTest : public kvl_test::RadiosityGLFixture, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        ApplicationFixture::SetUp();
        threaded_renderer = GetParam();
        SceneMesh quad{"quad", SceneShape::PLANE, quad_half_side, {0, 0, quad_height}, 0};
        quad.uvs = quad_uvs;
        SceneMesh speck{"speck", SceneShape::PLANE, 1.0f, {200, 0, quad_height}, 0};
        speck.uvs = speck_uvs;
        SceneMesh origin{"origin", SceneShape::PLANE, 0.0f, {0, 0, 0}, 0};
        origin.uvs = quad_uvs;
        start_game({quad, speck, origin});
    }

    kvl::Texture* add(const std::string& name, int32_t uv_channel = 0) {
        return generator->add_receiver(model(name), 7, 0.0f, 0.8f, uv_channel, 16, 16, false, true, false, "", "");
    }

    static std::string errors(const kvl::LogCapture& log) {
        std::string text;
        for (const kvl::LogCapture::Line& line : log.lines())
            if (line.channel == "ERR")
                text += line.text + (line.text.empty() || line.text.back() != '\n' ? "\n" : "");
        return text;
    }
};

TEST_P(RadiosityPatchAllocationTest, EveryCoveredTexelGetsOnePatchInRowMajorOrder) {
    kvl::LogCapture log;
    ASSERT_NE(add("quad"), nullptr);
    EXPECT_EQ(errors(log), "");
    const std::vector<RadiosityGenerator::Patch>& patches = generator->patches();
    ASSERT_EQ(patches.size(), 64u);
    size_t i = 0;
    for (int y = 4; y < 12; ++y)
        for (int x = 4; x < 12; ++x, ++i) {
            const RadiosityGenerator::Patch& patch = patches[i];
            EXPECT_EQ(patch.texel_x, float(x)) << i;
            EXPECT_EQ(patch.texel_y, float(y)) << i;
            EXPECT_EQ(patch.weight, 1.0f);
            EXPECT_EQ(patch.model, generator->receivers().front().get());
            // The texel centre's uv, then where the quad puts it; a texel is
            // 10 units across, and the rasteriser's sub-pixel grid is 1/128 of it.
            const float u = (float(x) + 0.5f) / lightmap_side, v = (float(y) + 0.5f) / lightmap_side - 1.0f;
            EXPECT_NEAR(patch.position.x, -quad_half_side + (u - 0.25f) * 4.0f * quad_half_side, 0.1f) << i;
            EXPECT_NEAR(patch.position.y, -quad_half_side + (v + 0.75f) * 4.0f * quad_half_side, 0.1f) << i;
            EXPECT_NEAR(patch.position.z, quad_height + 2.0f, 1e-4f) << i;
            EXPECT_NEAR(patch.normal.x, 0.0f, 1e-6f);
            EXPECT_NEAR(patch.normal.y, 0.0f, 1e-6f);
            EXPECT_NEAR(patch.normal.z, 1.0f, 1e-6f);
        }
}

TEST_P(RadiosityPatchAllocationTest, ASpeckSmallerThanATexelStillClaimsTheTexelItLiesBeside) {
    ASSERT_NE(add("speck"), nullptr);
    const std::vector<RadiosityGenerator::Patch>& patches = generator->patches();
    ASSERT_FALSE(patches.empty());
    bool own_texel = false;
    for (const RadiosityGenerator::Patch& patch : patches) {
        own_texel = own_texel || (patch.texel_x == 4.0f && patch.texel_y == 10.0f);
        // Stretched in lightmap space only: the positions stay on the speck.
        EXPECT_LE(std::fabs(patch.texel_x - 4.0f), 2.0f);
        EXPECT_LE(std::fabs(patch.texel_y - 10.0f), 2.0f);
        EXPECT_NEAR(patch.position.x, 200.0f, 1.001f);
        EXPECT_NEAR(patch.position.y, 0.0f, 1.001f);
        EXPECT_NEAR(patch.position.z, quad_height + 2.0f, 1e-4f);
    }
    EXPECT_TRUE(own_texel);
}

TEST_P(RadiosityPatchAllocationTest, RefusedModelsSayWhyAndKeepNothing) {
    struct Case {
        const char* what;
        const char* name;
        int32_t uv_channel;
        const char* lines;
    } cases[] = {
        {"no second uv set", "quad", 1,
         "[RadiosityGenerator] Model is lacking unwrapped uv-coordinate channel.\n"
         "[RadiosityGenerator] Failed setting up model: quad as reciever.\n"},
        // Every texel's position is the world origin: none counts as covered.
        {"on the origin", "origin", 0, "[RadiosityGenerator] Failed setting up model: origin as reciever.\n"},
    };
    for (const Case& c : cases) {
        const size_t images = generator->images().size();
        kvl::LogCapture log;
        EXPECT_EQ(add(c.name, c.uv_channel), nullptr) << c.what;
        EXPECT_EQ(errors(log), c.lines) << c.what;
        EXPECT_TRUE(generator->receivers().empty()) << c.what;
        EXPECT_TRUE(generator->patches().empty()) << c.what;
        EXPECT_EQ(generator->images().size(), images) << c.what;
    }
}

TEST_P(RadiosityPatchAllocationTest, SuperSampledSetUpsGatherIntoTwiceTheSizeAndKeepTheImageSetFlat) {
    generator->set_super_sample(true);
    ASSERT_NE(add("quad"), nullptr);
    const RadiosityGenerator::StaticModel& quad = *generator->receivers().front();
    EXPECT_EQ(quad.gather_image->format.width, 32u);
    EXPECT_EQ(quad.lightmap_image->format.width, 32u);
    EXPECT_EQ(quad.incident_image->format.width, 16u);
    // Texels 8 to 23 of 32.
    EXPECT_EQ(generator->patches().size(), 256u);
    const size_t images = generator->images().size();
    for (int call = 0; call < 50; ++call)
        ASSERT_TRUE(generator->setup_model(0, true)) << call;
    EXPECT_EQ(generator->images().size(), images);
    EXPECT_EQ(generator->patches().size(), 256u);
    // Without allocation the incident image gathers again.
    ASSERT_TRUE(generator->setup_model(0, false));
    EXPECT_EQ(quad.gather_image, quad.incident_image);
    EXPECT_EQ(generator->images().size(), images - 1);
}

INSTANTIATE_TEST_SUITE_P(Renderer, RadiosityPatchAllocationTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Threaded" : "Unthreaded";
                         });

} // namespace radiosity_patch_allocation_test
