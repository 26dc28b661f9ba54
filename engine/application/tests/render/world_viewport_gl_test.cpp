// Viewports drawn by a game's frames on llvmpipe, read back from Targa
// screenshots: a world viewport in the top right quarter draws the world's
// layers and the engine's debug lines there and nowhere else, once destroyed
// nothing draws; the device counts the world viewports it drew.
#include "../application/application_fixture.h"
#include "../application/screenshot_pixels.h"
#include "../scene/sample_data.h"

#include "render/render_interface.h"
#include "render/world_viewport.h"

#include "korvelx/drawing/line_object3d.h"
#include "korvelx/korvel.h"
#include "korvelx/scene/camera.h"
#include "pc_d3d9_device/device/d3d_render_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// The debug lines' template and the two layers.
const char* const viewport_gl_templates = R"(<korvel_render_system><render_templates>
    <render_template name="LineObject"><technique name="default"><method name="LineObject"/></technique></render_template>
</render_templates></korvel_render_system>)";
const char* const viewport_gl_layers = R"(<korvel_layers><layer_setup name="pair">
    <layer name="opaque" std_layer="solids" sort="shader_front_back" clear_flags="surface|depth|stencil"/>
    <layer name="overlay" std_layer="overlay" sort="back_front"/>
</layer_setup></korvel_layers>)";

// The setup's clear colour (0.1, 0.1, 0.2).
constexpr int viewport_gl_clear[3] = {26, 26, 51};
constexpr int viewport_gl_red[3] = {255, 0, 0};
constexpr int viewport_gl_green[3] = {0, 255, 0};

// Where a point straight ahead of the camera, `ahead` further along its
// view, lands in a viewport: the projection of a default camera (field of
// view pi/4, aspect ratio 4/3) maps x to x / (ahead tan(pi/8)) and z to
// (4/3) z / (ahead tan(pi/8)), -1 to 1 across the viewport.
double viewport_gl_ndc_x(double x, double ahead) { return x / (ahead * std::tan(M_PI / 8.0)); }
double viewport_gl_ndc_z(double z, double ahead) { return 4.0 / 3.0 * z / (ahead * std::tan(M_PI / 8.0)); }

// The pixels of one colour: how many, their bounds.
struct ViewportGlPixels {
    uint32_t count = 0, outside = 0;
    int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
};

// Counts the colour's pixels, those outside the rectangle apart.
template <class Inside>
ViewportGlPixels viewport_gl_find(const kvl_test::ScreenshotPixels& shot, const int (&rgb)[3], Inside inside) {
    ViewportGlPixels found;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            if (shot.near(x, y, rgb)) {
                ++found.count;
                if (!inside(x, y)) ++found.outside;
                found.left = std::min(found.left, x);
                found.right = std::max(found.right, x);
                found.top = std::min(found.top, y);
                found.bottom = std::max(found.bottom, y);
            }
    return found;
}

class WorldViewportGlTest : public kvl_test::ApplicationFixture, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        ApplicationFixture::SetUp();
        use_headless_gl();
        write_context(R"(<script base="data/lib" exec="main"/><scene_config file="data/settings/scenes.xml"/>
            <camera_shakes cameras="data/settings/cameras.xml"/>)");
        write_start("data/settings/scenes.xml", R"(<scenes><world layer_setup="pair"/></scenes>)");
        write_start("data/settings/cameras.xml", R"(<cameras><camera name="fixed" type="target"/></cameras>)");
        write_start("data/settings/layers.xml", viewport_gl_layers);
        write_start("data/shaders/default_render_templates.xml", viewport_gl_templates);
        write_start("data/shaders/win32/default_shaders.korvel", kvl_test::sample_shader_library());
        write_project_database();
        write_program("main", "function init() end function update() end "
                              "function render() if wv then Application:render('World', wv) end end");
        threaded_renderer = GetParam();
        ASSERT_TRUE(start_application());
        application->exec_program("main", "main");
    }
    void TearDown() override {
        application.reset();
        ApplicationFixture::TearDown();
    }

    // Runs frames until the screenshot is written; its bytes.
    std::string screenshot(const std::string& file_name) {
        EXPECT_FALSE(application->run_frame());
        EXPECT_EQ(run("Application:screenshot('" + file_name + "') return true"), "true");
        for (int frame = 0; frame < 4 && application->screenshot_pending(); ++frame)
            EXPECT_FALSE(application->run_frame());
        EXPECT_FALSE(application->screenshot_pending());
        return read(file_name);
    }

    kvl::Camera camera;
};

TEST_P(WorldViewportGlTest, TheWorldDrawsOnlyInItsViewportUntilItIsDestroyed) {
    // The camera stands 10 back along -y looking along +y; its near plane
    // lies 10 ahead of it, so the lines stand 20 ahead, at y = 10.
    camera.set_position(kvl::Vector3(0.0f, -10.0f, 0.0f));
    camera.update_world_transform();
    lua_State* L = application->interpreter()->state();
    camera.push(L);
    lua_setglobal(L, "cam");
    ASSERT_EQ(run("Application:set_clear_color('pair', Vector3(0.1, 0.1, 0.2)) "
                  "wv = Application:create_world_viewport(0.5, 0, 0.5, 0.5) "
                  "wv:director():set_camera(wv:director():make_camera(cam, 'fixed')) return wv ~= nil"),
              "true");
    // The world's debug lines: a red one 1 below the view's axis reaching far
    // past the viewport on both sides, a green upright one 2 to the right.
    kvl::LineObject3D* lines = kvl::Korvel::line_object(kvl::Korvel::LINES_PERMANENT);
    ASSERT_NE(lines, nullptr);
    lines->add_line({-100.0f, 10.0f, -1.0f}, {100.0f, 10.0f, -1.0f}, 0xFFFF0000u);
    lines->add_line({2.0f, 10.0f, -2.0f}, {2.0f, 10.0f, 2.0f}, 0xFF00FF00u);

    kvl_test::ScreenshotPixels shot;
    ASSERT_TRUE(shot.read(screenshot("world.tga")));
    const int w = shot.width, h = shot.height;
    ASSERT_GT(w, 16);
    auto in_quarter = [w, h](int x, int y) { return x >= w / 2 && y < h / 2; };
    // The viewport's pixel of a projected point, -1 to 1 across the quarter.
    auto column = [w](double ndc) { return w / 2 + (ndc + 1.0) * 0.5 * (w / 2); };
    auto row = [h](double ndc) { return (1.0 - ndc) * 0.5 * (h / 2); };

    const ViewportGlPixels red = viewport_gl_find(shot, viewport_gl_red, in_quarter);
    const ViewportGlPixels green = viewport_gl_find(shot, viewport_gl_green, in_quarter);
    // The red line crosses the quarter from edge to edge on its row, and
    // stops at the quarter's edges.
    EXPECT_EQ(red.outside, 0u);
    EXPECT_EQ(red.left, w / 2);
    EXPECT_EQ(red.right, w - 1);
    const double red_row = row(viewport_gl_ndc_z(-1.0, 20.0));
    EXPECT_LE(std::fabs(red.top - red_row), 1.0);
    EXPECT_LE(std::fabs(red.bottom - red_row), 1.0);
    EXPECT_GE(red.count, uint32_t(w / 2 - 2));
    // The green line stands right of the centre, from 2 below to 2 above.
    EXPECT_EQ(green.outside, 0u);
    const double green_column = column(viewport_gl_ndc_x(2.0, 20.0));
    EXPECT_LE(std::fabs(green.left - green_column), 1.0);
    EXPECT_LE(std::fabs(green.right - green_column), 1.0);
    EXPECT_LE(std::fabs(green.top - row(viewport_gl_ndc_z(2.0, 20.0))), 1.0);
    EXPECT_LE(std::fabs(green.bottom - row(viewport_gl_ndc_z(-2.0, 20.0))), 1.0);
    // The world's layers clear the rest of the top right quarter, and only
    // that, with the setup's colour.
    uint32_t wrong = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool line = shot.near(x, y, viewport_gl_red) || shot.near(x, y, viewport_gl_green);
            if (!line && shot.near(x, y, viewport_gl_clear) != in_quarter(x, y)) ++wrong;
        }
    EXPECT_EQ(wrong, 0u);
    auto* device = dynamic_cast<kvl::wd3d::D3DRenderDevice*>(application->render_interface()->device());
    if (!GetParam()) {
        // Threaded, the device lives on the render thread; its count is read there.
        ASSERT_NE(device, nullptr);
        EXPECT_GE(device->world_viewport_count(), 2u);
    }

    ASSERT_EQ(run("Application:destroy_viewport(wv) wv = nil return true"), "true");
    ASSERT_TRUE(shot.read(screenshot("after.tga")));
    uint32_t left = 0;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            if (shot.near(x, y, viewport_gl_clear) || shot.near(x, y, viewport_gl_red) ||
                shot.near(x, y, viewport_gl_green))
                ++left;
    EXPECT_EQ(left, 0u);
}

INSTANTIATE_TEST_SUITE_P(Renderer, WorldViewportGlTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Threaded" : "Unthreaded";
                         });

} // namespace
