// The sample's scene in a window on an X server of our own (Xvfb): the game
// opens its window there, and the screenshot it takes equals, byte for byte,
// the one the same program takes headless.
#include "executable_fixture.h"
#include "game_console.h"
#include "scene_pixels.h"

#include "platform/d3d9/tests/child_process.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace {

using shell_test::Executable;
using shell_test::GameConsole;
using shell_test::GameProcess;

// Asks every top-level window of the display with that title to close, as
// a window manager's close button does; how many were asked.
int close_sample_windows(const std::string& display_name, const std::string& title) {
    Display* display = XOpenDisplay(display_name.c_str());
    if (!display)
        return 0;
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
    Window root = DefaultRootWindow(display), parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    int asked = 0;
    if (XQueryTree(display, root, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) {
            char* name = nullptr;
            if (!XFetchName(display, children[i], &name) || !name)
                continue;
            if (title == name) {
                XEvent event{};
                event.xclient.type = ClientMessage;
                event.xclient.window = children[i];
                event.xclient.message_type = protocols;
                event.xclient.format = 32;
                event.xclient.data.l[0] = static_cast<long>(delete_window);
                event.xclient.data.l[1] = CurrentTime;
                asked += XSendEvent(display, children[i], False, NoEventMask, &event) ? 1 : 0;
            }
            XFree(name);
        }
        if (children)
            XFree(children);
    }
    XSync(display, False);
    XCloseDisplay(display);
    return asked;
}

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
            for (int attempt = 0; attempt < 100 && windows == 0; ++attempt) {
                windows = close_sample_windows(display, "korvelx sample game");
                if (windows == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            // No window: the game is still running; the fixture ends it.
            if (windows == 0)
                return {};
        }
        console.read_to_end();
        EXPECT_EQ(wait_status(run), 0) << errors(run);
        // Taken away, so the next run's screenshot is the only one.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
            if (entry.path().filename() == "scene.tga") {
                const std::filesystem::path path = entry.path();
                const std::string bytes = read_file(path);
                std::filesystem::remove(path);
                return bytes;
            }
        return {};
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
