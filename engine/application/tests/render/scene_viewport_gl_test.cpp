// A scene viewport drawn by a game's frames on llvmpipe, read back from Targa
// screenshots: made by the script in the top right quarter, its director on
// a camera of the scene facing the scene's own debug line object, it draws
// those lines there and nowhere else, and not the engine's; once destroyed
// nothing draws.
#include "viewport_gl_fixture.h"

#include "scene/scene_manager.h"

#include "korvelx/korvel.h"

namespace {

class SceneViewportGlTest : public kvl_test::ViewportGlFixture {};

TEST_P(SceneViewportGlTest, TheScenesLinesShowOnlyInItsViewportUntilItIsDestroyed) {
    ps3_name_collision::SceneManager* scene = application->scenes().at(kvl::idstring("Sample")).manager.get();
    ASSERT_NE(scene, nullptr);
    ASSERT_FALSE(scene->debug_lines().shared());
    // No script call puts lines into a scene's own line objects: the test does.
    kvl::LineObject3D* lines = scene->debug_lines().line_object(0);
    ASSERT_NE(lines, nullptr);
    add_test_lines(*lines);
    // The engine's set is the world's, not this scene's.
    kvl::Korvel::line_object(kvl::Korvel::LINES_PERMANENT)
        ->add_line({-4.0f, 10.0f, 1.0f}, {4.0f, 10.0f, 1.0f}, 0xFF0000FFu);
    // The camera's near plane lies 10 ahead of it: the lines stand beyond.
    ASSERT_EQ(run("Application:set_clear_color('pair', Vector3(0.1, 0.1, 0.2)) "
                  "cam = Sample:create_camera() cam:set_position(Vector3(0, -10, 0)) "
                  "sv = Application:create_scene_viewport(0.5, 0, 0.5, 0.5) "
                  "sv:director():set_camera(sv:director():make_camera(cam, 'fixed')) return sv ~= nil"),
              "true");

    kvl_test::ScreenshotPixels shot;
    ASSERT_TRUE(shot.read(screenshot("scene.tga")));
    expect_test_lines_in_top_right(shot);
    EXPECT_EQ(find(shot, kvl_test::viewport_gl_blue).count, 0u);

    ASSERT_EQ(run("Application:destroy_viewport(sv) sv = nil return true"), "true");
    ASSERT_TRUE(shot.read(screenshot("after.tga")));
    EXPECT_EQ(drawn_pixels(shot), 0u);
}

INSTANTIATE_TEST_SUITE_P(Renderer, SceneViewportGlTest, ::testing::Values(false, true),
                         kvl_test::viewport_gl_renderer_name);

} // namespace
