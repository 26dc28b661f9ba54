// The radiosity renderers on llvmpipe, read back: a floor patch at the origin
// looking up, cubes straight above it, 60 degrees towards the hemicube's
// right and far above. Each cube draws in the colour (its reflectance, 0, 1, 1).
#include "radiosity_gl_fixture.h"

#include "culling/radiosity/radiosity_renderers.h"

#include "korvelx/materials/material.h"

#include <cmath>

namespace radiosity_renderers_test {

using kvl_test::SceneMesh;
using kvl_test::SceneShape;

constexpr float above_reflectance = 0.25f;
constexpr float slanted_reflectance = 0.5f;
constexpr float floor_reflectance = 0.125f;

// The patch sits 2 above the floor; 50 from it along (0, sin 60, cos 60),
// which the hemicube's right face sees for a normal (0, 0, 1) with up (1, 0, 0).
const kvl::Vector3 patch_position{0.0f, 0.0f, 2.0f};
const kvl::Vector3 slanted_position{0.0f, 50.0f * 0.8660254f, 2.0f + 50.0f * 0.5f};

struct Texels {
    std::vector<float> floats;
    uint32_t side = 0;
    float red(uint32_t x, uint32_t y) const { return floats[(size_t(y) * side + x) * 4]; }
};

class RadiosityRenderersTest : public kvl_test::RadiosityGLFixture, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        ApplicationFixture::SetUp();
        threaded_renderer = GetParam();
        start_game({{"floor", SceneShape::PLANE, 40.0f, {0, 0, 0}, 0},
                    {"above", SceneShape::CUBE, 10.0f, {0, 0, 50}, 0},
                    {"slanted", SceneShape::CUBE, 8.0f, slanted_position, 0},
                    {"near", SceneShape::CUBE, 10.0f, {0, 0, 80}, 0},
                    {"far", SceneShape::CUBE, 10.0f, {0, 0, 100}, 0}});
    }

    void add(const std::string& name, float reflectance, const std::string& excluded = "") {
        ASSERT_NE(generator->add_receiver(model(name), 1, 0.0f, reflectance, 0, 4, 4, false, false, false, excluded, ""),
                  nullptr);
    }

    // One view of a floor patch (the first receiver's) looking up.
    Texels render(const char* renderer, const kvl::Vector3& normal = {0, 0, 1}) {
        generator->set_renderer(renderer);
        generator->set_render_resolution(16);
        RadiosityGenerator::Patch patch{patch_position, normal, 0, 0, 1.0f, generator->receivers().front().get()};
        generator->bind_models(1);
        generator->on_device([&](kvl::RenderDevice& device) { generator->renderer()->render(device, patch); });
        generator->unbind_models();
        Texels texels;
        texels.floats = read_back(*generator->renderer()->target());
        texels.side = generator->renderer()->target()->description().width;
        return texels;
    }
};

TEST_P(RadiosityRenderersTest, TheHemicubeSeesAboveInItsCentreAndSixtyDegreesInItsRightStrip) {
    add("floor", floor_reflectance);
    add("above", above_reflectance);
    add("slanted", slanted_reflectance);
    model("above")->set_visible(false);
    // All three share the one material, whose template the bindings change.
    const kvl::idstring own_template = model("above")->materials().front()->render_template_name();
    const Texels view = render("hemicube");
    ASSERT_EQ(view.side, 32u);
    EXPECT_EQ(view.red(15, 15), above_reflectance);
    EXPECT_EQ(view.red(16, 16), above_reflectance);
    int slanted = 0, misplaced = 0;
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 32; ++x) {
            const float red = view.red(x, y);
            const bool corner = (x < 8 || x >= 24) && (y < 8 || y >= 24);
            if (corner) {
                for (int c = 0; c < 4; ++c)
                    EXPECT_EQ(view.floats[(size_t(y) * 32 + x) * 4 + size_t(c)], 0.0f) << x << ", " << y;
            }
            if (red == slanted_reflectance) {
                ++slanted;
                misplaced += !(x >= 24 && y >= 8 && y < 24);
            }
            // The floor lies behind the patch's tangent plane.
            EXPECT_NE(red, floor_reflectance) << x << ", " << y;
        }
    EXPECT_GT(slanted, 0);
    EXPECT_EQ(misplaced, 0);
    // The bindings made the model visible for the view and put it back, and
    // the material's template.
    EXPECT_FALSE(model("above")->visible());
    EXPECT_EQ(model("above")->materials().front()->render_template_name(), own_template);
}

TEST_P(RadiosityRenderersTest, AModelMoreThanFiveRadiiAheadIsLeftOut) {
    // Radius 10 * sqrt 3: five of them are 86.6; the cubes are 48, 78 and 98 ahead.
    struct Case {
        const char* name;
        bool drawn;
    } cases[] = {{"above", true}, {"near", true}, {"far", false}};
    for (const Case& c : cases) {
        generator->hard_reset();
        add("floor", floor_reflectance);
        add(c.name, above_reflectance);
        const Texels view = render("hemicube");
        EXPECT_EQ(view.red(16, 16), c.drawn ? above_reflectance : 0.0f) << c.name;
    }
}

TEST_P(RadiosityRenderersTest, APatchDoesNotSeeWhatItExcludes) {
    add("floor", floor_reflectance, "above");
    add("above", above_reflectance);
    const Texels view = render("hemicube");
    EXPECT_EQ(view.red(16, 16), 0.0f);
}

// Its 179.9 degrees shrink the cubes to nothing: what shows is that the
// view is made at all, its camera looking up with a whole frame.
TEST_P(RadiosityRenderersTest, TheHemisphereLooksAlongANormalOnTheZAxis) {
    add("floor", floor_reflectance);
    add("above", above_reflectance);
    const Texels view = render("hemisphere");
    ASSERT_EQ(view.side, 16u);
    for (const float value : view.floats)
        ASSERT_TRUE(std::isfinite(value));
    const kvl::Matrix4& world = generator->renderer()->main_camera.world_transform();
    EXPECT_NEAR(world.m[1][2], 1.0f, 1e-6f);
    for (int row = 0; row < 3; ++row)
        EXPECT_NEAR(world.row(row).length(), 1.0f, 1e-6f) << row;
    EXPECT_NEAR(kvl::dot(kvl::cross(world.row(0), world.row(1)), world.row(2)), 1.0f, 1e-6f);
}

TEST_P(RadiosityRenderersTest, TheCubeMapAlwaysLooksAlongX) {
    add("floor", floor_reflectance);
    add("above", above_reflectance);
    // A cube 50 along +x of the patch, which face 0 looks at.
    kvl::Model* beside = model("slanted");
    beside->set_position({50.0f, 0.0f, 2.0f});
    beside->apply_controllers();
    add("slanted", slanted_reflectance);
    const Texels view = render("cubemap");
    ASSERT_EQ(view.side, 16u);
    EXPECT_EQ(view.red(8, 8), slanted_reflectance);
    EXPECT_EQ(RadiosityGenerator::patch_state().patch_normal.x, 1.0f);
    for (const float value : view.floats)
        EXPECT_NE(value, above_reflectance);
}

INSTANTIATE_TEST_SUITE_P(Renderer, RadiosityRenderersTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Threaded" : "Unthreaded";
                         });

} // namespace radiosity_renderers_test
