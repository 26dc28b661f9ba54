// The sample's scene at 1280 x 720 on an X server of our own whose one mode is
// 1280 x 1024 (Xvfb cannot change it): full screen, the screen shows the game's
// own screenshot unscaled and centred with black bars above and below; in a
// window, the window shows the screenshot.
#include "executable_fixture.h"
#include "game_console.h"
#include "sample_screenshot.h"
#include "scene_pixels.h"
#include "x11_windows.h"

#include "platform/d3d9/tests/child_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

using shell_test::Executable;
using shell_test::GameConsole;
using shell_test::GameProcess;

constexpr int screen_width = 1280, screen_height = 1024;
constexpr uint32_t frame_width = 1280, frame_height = 720;

std::string full_screen_game_settings(bool full_screen) {
    return std::string("<renderer_config>\n\t<d3d_device\n\t\tadapter_index = \"0\"\n\t\tresolution = \"1280 720\"\n"
                       "\t\twindowed = \"") +
           (full_screen ? "false" : "true") + "\"\n\t\trefresh_rate = \"60\"\n\t/>\n</renderer_config>\n";
}

uint32_t full_screen_shot_pixel(const shell_test::Screenshot& shot, uint32_t x, uint32_t y) {
    return uint32_t(shot.channel(x, y, 0)) << 16 | uint32_t(shot.channel(x, y, 1)) << 8 |
           uint32_t(shot.channel(x, y, 2));
}

// Pixels of the screen at (left, top) and on that differ from the screenshot.
size_t full_screen_differences(const shell_test::ScreenCapture& screen, const shell_test::Screenshot& shot, int left,
                               int top) {
    size_t differing = 0;
    for (uint32_t y = 0; y < shot.height; ++y)
        for (uint32_t x = 0; x < shot.width; ++x) {
            const int sx = left + int(x), sy = top + int(y);
            if (sx < 0 || sy < 0 || sx >= screen.width || sy >= screen.height ||
                screen.at(sx, sy) != full_screen_shot_pixel(shot, x, y))
                ++differing;
        }
    return differing;
}

class FullScreenGame : public Executable, public ::testing::WithParamInterface<bool> {};

TEST_P(FullScreenGame, TheScreenShowsTheGamesScreenshotAtItsOwnSize) {
    if (!d3d9::testing::xvfb_installed())
        GTEST_SKIP() << "Xvfb is not installed";
    const bool full_screen = GetParam();
    d3d9::testing::Xvfb server;
    ASSERT_TRUE(server.start(std::to_string(screen_width) + "x" + std::to_string(screen_height) + "x24"));
    write_game_file("data/settings/renderer_settings.xml", full_screen_game_settings(full_screen));
    // A screenshot in the third frame, then frames until the test closes the window.
    write_main(shell_test::scene_pixels::sample_scene_program("shown.tga", "", "100000"));
    environment.emplace_back("DISPLAY", server.display);
    const GameProcess run = start(game_arguments(), "game");
    GameConsole console;
    connect(console);
    ASSERT_TRUE(console.wait_for("INF", "[Application] Screenshot shown.tga written")) << errors(run);
    shell_test::Screenshot shot;
    ASSERT_TRUE(shot.read(shell_test::find_screenshot(root, "shown.tga")));
    ASSERT_EQ(shot.width, frame_width);
    ASSERT_EQ(shot.height, frame_height);

    // The scene stands still, so every frame after the screenshot shows it;
    // the window may take a few frames to reach its place.
    shell_test::WindowPlace window;
    shell_test::ScreenCapture screen;
    int left = 0, top = 0;
    size_t differing = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        window = shell_test::find_window(server.display, "korvelx sample game");
        ASSERT_TRUE(window.found);
        left = full_screen ? (screen_width - int(frame_width)) / 2 : window.x;
        top = full_screen ? (screen_height - int(frame_height)) / 2 : window.y;
        screen = shell_test::capture_screen(server.display);
        ASSERT_EQ(screen.width, screen_width);
        differing = full_screen_differences(screen, shot, left, top);
        if (differing == 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(differing, 0u) << "the screenshot at " << left << "," << top;
    if (full_screen) {
        // The window covers the screen, black outside the picture.
        EXPECT_EQ(window.x, 0);
        EXPECT_EQ(window.y, 0);
        EXPECT_EQ(window.width, screen_width);
        EXPECT_EQ(window.height, screen_height);
        size_t lit = 0;
        for (int y = 0; y < screen_height; ++y)
            for (int x = 0; x < screen_width; ++x)
                if ((y < top || y >= top + int(frame_height)) && screen.at(x, y) != 0)
                    ++lit;
        EXPECT_EQ(lit, 0u) << "pixels of the bars that are not black";
    } else {
        EXPECT_EQ(window.width, int(frame_width));
        EXPECT_EQ(window.height, int(frame_height));
    }

    EXPECT_EQ(shell_test::close_windows_once_shown(server.display, "korvelx sample game"), 1);
    console.read_to_end();
    EXPECT_EQ(wait_status(run), 0) << errors(run);
}

INSTANTIATE_TEST_SUITE_P(Display, FullScreenGame, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "FullScreen" : "Windowed";
                         });

} // namespace
