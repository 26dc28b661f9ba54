// The executable on an X server of its own (Xvfb): asking its window to
// close, as a window manager's close button does, ends the game through
// "destroy" with status 0.
#include "executable_fixture.h"
#include "game_console.h"
#include "x11_windows.h"

#include "platform/d3d9/tests/child_process.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using shell_test::GameConsole;
using shell_test::Executable;
using shell_test::GameProcess;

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
    ASSERT_EQ(shell_test::close_windows_once_shown(server.display, "korvelx sample game"), 1);
    console.read_to_end();
    EXPECT_EQ(wait_status(run), 0) << errors(run);
    EXPECT_GE(console.index_of("INF", "APPLICATION FORCED TO CLOSE"), 0);
    EXPECT_EQ(console.count("INF", "[sample] destroy"), 1);
}

} // namespace
