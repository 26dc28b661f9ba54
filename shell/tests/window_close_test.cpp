// The executable on an X server of its own (Xvfb): asking its window to
// close, as a window manager's close button does, ends the game through
// "destroy" with status 0.
#include "executable_fixture.h"
#include "game_console.h"

#include "platform/d3d9/tests/child_process.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

using shell_test::GameConsole;
using shell_test::Executable;
using shell_test::GameProcess;

// Sends WM_DELETE_WINDOW to every top-level window with that title; how many got it.
int ask_windows_to_close(const std::string& display_name, const std::string& title) {
    Display* display = XOpenDisplay(display_name.c_str());
    if (!display) return 0;
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
    Window root = DefaultRootWindow(display), parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    int asked = 0;
    if (XQueryTree(display, root, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) {
            char* name = nullptr;
            if (!XFetchName(display, children[i], &name) || !name) continue;
            if (title == name) {
                XEvent event{};
                event.xclient.type = ClientMessage;
                event.xclient.window = children[i];
                event.xclient.message_type = protocols;
                event.xclient.format = 32;
                event.xclient.data.l[0] = static_cast<long>(delete_window);
                event.xclient.data.l[1] = CurrentTime;
                if (XSendEvent(display, children[i], False, NoEventMask, &event)) ++asked;
            }
            XFree(name);
        }
        if (children) XFree(children);
    }
    XSync(display, False);
    XCloseDisplay(display);
    return asked;
}

TEST_F(Executable, ClosingTheWindowEndsTheGameThroughDestroyWithStatusZero) {
    if (!d3d9::testing::xvfb_installed()) GTEST_SKIP() << "Xvfb is not installed";
    d3d9::testing::Xvfb server;
    ASSERT_TRUE(server.start());
    environment.emplace_back("DISPLAY", server.display);
    const GameProcess run = start(game_arguments(), "game");
    GameConsole console;
    connect(console);
    ASSERT_TRUE(console.wait_for("INF", "[sample] first frame rendered")) << errors(run);
    // The sample's long name titles the window.
    int asked = 0;
    for (int attempt = 0; attempt < 100 && asked == 0; ++attempt) {
        asked = ask_windows_to_close(server.display, "korvelx sample game");
        if (asked == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(asked, 1);
    console.read_to_end();
    EXPECT_EQ(wait_status(run), 0) << errors(run);
    EXPECT_GE(console.index_of("INF", "APPLICATION FORCED TO CLOSE"), 0);
    EXPECT_EQ(console.count("INF", "[sample] destroy"), 1);
}

} // namespace
