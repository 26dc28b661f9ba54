// A world viewport drawn by a game's frames on llvmpipe, read back from Targa
// screenshots: in the top right quarter it draws the world's layers and the
// engine's debug lines there and nowhere else, once destroyed nothing draws;
// the device counts the world viewports it drew.
#include "viewport_gl_fixture.h"

#include "render/world_viewport.h"

#include "korvelx/korvel.h"
#include "korvelx/scene/camera.h"
#include "pc_d3d9_device/device/d3d_render_device.h"

namespace {

class WorldViewportGlTest : public kvl_test::ViewportGlFixture {
protected:
    kvl::Camera camera;
};

TEST_P(WorldViewportGlTest, TheWorldDrawsOnlyInItsViewportUntilItIsDestroyed) {
    // The camera's near plane lies 10 ahead of it: the lines stand beyond.
    camera.set_position(kvl::Vector3(0.0f, -10.0f, 0.0f));
    camera.update_world_transform();
    lua_State* L = application->interpreter()->state();
    camera.push(L);
    lua_setglobal(L, "cam");
    ASSERT_EQ(run("Application:set_clear_color('pair', Vector3(0.1, 0.1, 0.2)) "
                  "wv = Application:create_world_viewport(0.5, 0, 0.5, 0.5) "
                  "wv:director():set_camera(wv:director():make_camera(cam, 'fixed')) return wv ~= nil"),
              "true");
    // The engine's line set that no frame clears.
    kvl::LineObject3D* lines = kvl::Korvel::line_object(kvl::Korvel::LINES_PERMANENT);
    ASSERT_NE(lines, nullptr);
    add_test_lines(*lines);

    kvl_test::ScreenshotPixels shot;
    ASSERT_TRUE(shot.read(screenshot("world.tga")));
    expect_test_lines_in_top_right(shot);
    auto* device = dynamic_cast<kvl::wd3d::D3DRenderDevice*>(application->render_interface()->device());
    if (!GetParam()) {
        // Threaded, the device lives on the render thread; its count is read there.
        ASSERT_NE(device, nullptr);
        EXPECT_GE(device->world_viewport_count(), 2u);
    }

    ASSERT_EQ(run("Application:destroy_viewport(wv) wv = nil return true"), "true");
    ASSERT_TRUE(shot.read(screenshot("after.tga")));
    EXPECT_EQ(drawn_pixels(shot), 0u);
}

INSTANTIATE_TEST_SUITE_P(Renderer, WorldViewportGlTest, ::testing::Values(false, true),
                         kvl_test::viewport_gl_renderer_name);

} // namespace
