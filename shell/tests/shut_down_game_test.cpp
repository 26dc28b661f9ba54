// How the game ends: "destroy" runs while the renderer still exists, with
// or without the render thread, whether a termination or the window's close
// button ends it, and nothing on the way is an error; a script error in
// "destroy" is heard on the console and the terminal and fails the game,
// and the renderer still shuts down after it.
#include "executable_fixture.h"
#include "game_console.h"
#include "x11_windows.h"

#include "platform/d3d9/tests/child_process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

namespace {

using shell_test::Executable;
using shell_test::GameConsole;
using shell_test::GameProcess;

struct ShutDownCase {
    const char* name;
    bool threaded;
    bool close_window; // else SIGTERM
};

void PrintTo(const ShutDownCase& c, std::ostream* out) { *out << c.name; }

class ShutDownGame : public Executable, public ::testing::WithParamInterface<ShutDownCase> {
};

TEST_P(ShutDownGame, DestroyRunsBeforeTheRendererClosesAndNothingIsAnError) {
    const ShutDownCase& c = GetParam();
    set_threaded(c.threaded);
    d3d9::testing::Xvfb server;
    if (c.close_window) {
        if (!d3d9::testing::xvfb_installed()) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(server.start());
        environment.emplace_back("DISPLAY", server.display);
    }
    const GameProcess run = start(game_arguments(), "game");
    GameConsole console;
    connect(console);
    ASSERT_TRUE(console.wait_for("INF", "[sample] first frame rendered")) << errors(run);
    if (c.close_window)
        ASSERT_EQ(shell_test::close_windows_once_shown(server.display, "korvelx sample game"), 1);
    else
        ASSERT_EQ(kill(run.pid, SIGTERM), 0);
    console.read_to_end();
    EXPECT_EQ(wait_status(run), 0) << errors(run);

    const int destroyed = console.index_of("INF", "[sample] destroy");
    const int closed = console.index_of("INF", "[RenderInterface] close_renderer entered");
    ASSERT_GE(destroyed, 0);
    EXPECT_GT(closed, destroyed);
    for (const auto& line : console.lines())
        EXPECT_NE(line.channel, "ERR") << line.text;
}

INSTANTIATE_TEST_SUITE_P(Executable, ShutDownGame,
                         ::testing::Values(ShutDownCase{"UnthreadedTerminated", false, false},
                                           ShutDownCase{"ThreadedTerminated", true, false},
                                           ShutDownCase{"UnthreadedWindowClosed", false, true},
                                           ShutDownCase{"ThreadedWindowClosed", true, true}),
                         [](const ::testing::TestParamInfo<ShutDownCase>& info) { return info.param.name; });

TEST_F(Executable, AnErrorInDestroyIsHeardAndFailsTheGame) {
    write_main(R"lua(
local function give_up()
    error("destroy gave up")
end
function init() end
function update() end
function render()
    print("[sample] first frame rendered")
    Application:quit()
end
function destroy()
    give_up()
end
)lua");
    const GameProcess run = start(game_arguments(), "game");
    GameConsole console;
    connect(console);
    console.read_to_end();
    EXPECT_EQ(wait_status(run), 255);

    // On the console: the error with the script's stack, down to the function
    // that raised it; the console has it line by line.
    std::string reported;
    int first = -1, last = -1;
    for (size_t i = 0; i < console.lines().size(); ++i) {
        const auto& line = console.lines()[i];
        if (line.channel != "ERR") continue;
        if (first < 0) first = int(i);
        last = int(i);
        reported += line.text + "\n";
    }
    ASSERT_NE(reported.find("destroy gave up"), std::string::npos) << reported;
    const size_t stack = reported.find("SCRIPT STACK");
    ASSERT_NE(stack, std::string::npos) << reported;
    EXPECT_NE(reported.find("give_up", stack), std::string::npos) << reported;
    // The same text on the terminal.
    EXPECT_NE(errors(run).find(reported.substr(0, reported.find_last_not_of('\n') + 1)), std::string::npos)
        << errors(run) << "\n---\n" << reported;
    // Shut-down went on after the report.
    EXPECT_GT(console.index_of("INF", "[RenderInterface] close_renderer entered"), last);
    EXPECT_GT(first, console.index_of("INF", "[sample] first frame rendered"));
}

} // namespace
