// Viewports drawn by a game's frames on llvmpipe, read back from Targa
// screenshots: a world viewport in the top right quarter draws the world's
// layers there and nowhere else, once destroyed nothing draws; the device
// counts the world viewports it drew.
#include "../application/application_fixture.h"
#include "../application/screenshot_pixels.h"
#include "../scene/sample_data.h"

#include "render/render_interface.h"
#include "render/world_viewport.h"

#include "korvelx/scene/camera.h"
#include "pc_d3d9_device/device/d3d_render_device.h"

#include <gtest/gtest.h>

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
    // The camera stands 10 back along -y looking along +y.
    camera.set_position(kvl::Vector3(0.0f, -10.0f, 0.0f));
    camera.update_world_transform();
    lua_State* L = application->interpreter()->state();
    camera.push(L);
    lua_setglobal(L, "cam");
    ASSERT_EQ(run("Application:set_clear_color('pair', Vector3(0.1, 0.1, 0.2)) "
                  "wv = Application:create_world_viewport(0.5, 0, 0.5, 0.5) "
                  "wv:director():set_camera(wv:director():make_camera(cam, 'fixed')) return wv ~= nil"),
              "true");

    kvl_test::ScreenshotPixels shot;
    ASSERT_TRUE(shot.read(screenshot("world.tga")));
    const int w = shot.width, h = shot.height;
    ASSERT_GT(w, 16);
    // The world's layers clear the top right quarter, and only that, with the setup's colour.
    uint32_t wrong = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (shot.near(x, y, viewport_gl_clear) != (x >= w / 2 && y < h / 2)) ++wrong;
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
            if (shot.near(x, y, viewport_gl_clear)) ++left;
    EXPECT_EQ(left, 0u);
}

INSTANTIATE_TEST_SUITE_P(Renderer, WorldViewportGlTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Threaded" : "Unthreaded";
                         });

} // namespace
