// The sample's scene in a window on an X server of our own (Xvfb): the game
// opens its window there, and the screenshot it takes equals, byte for byte,
// the one the same program takes headless.
#include "executable_fixture.h"
#include "game_console.h"
#include "scene_pixels.h"
#include "x11_windows.h"

#include "platform/d3d9/tests/child_process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using shell_test::Executable;
using shell_test::GameConsole;
using shell_test::GameProcess;


class SampleWindow : public Executable {
protected:
    // Runs the program to its end and gives the screenshot's bytes. With a
    // display, `windows` tells how many windows of the game's title it had.
    std::string shot_of_run(const std::string& display, int& windows) {
        // A screenshot in the third frame; headless, a few more frames and
        // quit; in the window, frames until the test has closed it.
        write_main(shell_test::scene_pixels::sample_scene_program("scene.tga", "", display.empty() ? "12" : "100000"));
        environment.clear();
        if (!display.empty())
            environment.emplace_back("DISPLAY", display);
        const GameProcess run = start(game_arguments(), "game");
        GameConsole console;
        connect(console);
        EXPECT_TRUE(console.wait_for("INF", "[Application] Screenshot scene.tga written")) << errors(run);
        windows = 0;
        if (!display.empty()) {
            // The sample's long name titles the window; closing it ends the game.
            windows = shell_test::close_windows_once_shown(display, "korvelx sample game");
            // No window: the game is still running; the fixture ends it.
            if (windows == 0)
                return {};
        }
        console.read_to_end();
        EXPECT_EQ(wait_status(run), 0) << errors(run);
        // Taken away, so the next run's screenshot is the only one.
        const std::filesystem::path path = shell_test::scene_pixels::find_scene_shot(root);
        if (path.empty())
            return {};
        const std::string bytes = read_file(path);
        std::filesystem::remove(path);
        return bytes;
    }
};

TEST_F(SampleWindow, TheWindowsScreenshotEqualsTheHeadlessOne) {
    if (!d3d9::testing::xvfb_installed())
        GTEST_SKIP() << "Xvfb is not installed";
    int windows = 0;
    const std::string headless = shot_of_run("", windows);
    ASSERT_GT(headless.size(), 18u);

    d3d9::testing::Xvfb server;
    ASSERT_TRUE(server.start());
    const std::string windowed = shot_of_run(server.display, windows);
    EXPECT_EQ(windows, 1);
    ASSERT_EQ(windowed.size(), headless.size());
    size_t differing = 0, first = 0;
    for (size_t i = 0; i < headless.size(); ++i)
        if (headless[i] != windowed[i] && differing++ == 0)
            first = i;
    EXPECT_EQ(differing, 0u) << "first difference at byte " << first;
}

} // namespace
