// The input manager in the executable: a script reads the controller list
// and builds virtual controllers; under an X server of our own (Xvfb) a key
// sent to the game's window fires a script trigger that ends the game, and
// taps shorter than a frame each fire it once.
#include "executable_fixture.h"
#include "game_console.h"
#include "input_tool.h"

#include "platform/d3d9/tests/child_process.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using shell_test::Executable;
using shell_test::GameConsole;
using shell_test::GameProcess;
using shell_test::run_input_tool;

const char* const input_list_game = R"lua(
function init()
    assert(Input:num_real_controllers() == 6, "real " .. Input:num_real_controllers())
    assert(Input:controller(0):type() == "win32_keyboard" and Input:controller(1):type() == "win32_mouse")
    assert(Input:controller(0) == Input:keyboard() and Input:controller(1) == Input:mouse())
    -- The four pad slots, whether or not pads are plugged in.
    for i = 2, 5 do
        local pad = Input:controller(i)
        assert(pad:type() == "xbox_controller" and pad:name() == "Xbox Controller " .. (i - 1), pad:name())
        assert(pad:user_index() == i - 2)
    end
    assert(Input:controller(6) == nil)
    local player = Input:create_virtual_controller("player")
    assert(Input:controller_index(player) == 6 and player:name() == "player" and player:type() == "virtual")
    player:connect(Input:keyboard(), "space", "jump")
    assert(player:button_index("jump") == 0 and player:button("jump") == 0)
    local unnamed = Input:create_virtual_controller()
    assert(unnamed:name() == "" and Input:controller_index(unnamed) == 7)
    -- A device is kept; a virtual controller goes.
    Input:destroy_virtual_controller(Input:keyboard())
    assert(Input:controller_index(Input:keyboard()) == 0 and Input:num_controllers() == 8)
    Input:destroy_virtual_controller(player)
    assert(Input:controller_index(player) == -1 and not player:alive())
    assert(Input:keyboard():button_index("num enter") == 156 and Input:keyboard():button_name(43) == "\\")
    assert(Input:mouse():axis_name(0) == "mouse" and Input:mouse():button_index("mouse wheel down") == 9)
    -- The switch removes the virtual controller left.
    Application:exec("second")
end
function update() end
function render() end
)lua";

const char* const input_list_second = R"lua(
function init()
    assert(Input:num_controllers() == 6, "after exec " .. Input:num_controllers())
    print("[input] all held")
    Application:quit()
end
function update() end
function render() end
)lua";

TEST_F(Executable, ScriptsReadTheControllerListAndBuildVirtualControllers) {
    write_main(input_list_game);
    write_game_file("data/lib/second.lua", input_list_second);
    const GameProcess run = start(game_arguments({"-fl_boot"}), "game");
    GameConsole console;
    connect(console);
    console.read_to_end();
    EXPECT_EQ(wait_status(run), 0) << errors(run);
    EXPECT_GE(console.index_of("INF", "[input] all held"), 0);
}

const char* const input_trigger_game = R"lua(
function init()
    Input:keyboard():add_trigger("space", function(index, name)
        print("[input] " .. name .. " " .. index)
        Application:quit()
    end)
    print("[input] ready")
end
-- Without the key the game ends by itself after a while.
local frames = 0
function update()
    frames = frames + 1
    if frames == 1800 then
        print("[input] no key")
        Application:quit()
    end
end
function render() end
)lua";

TEST_F(Executable, AKeySentToTheWindowFiresTheScriptsTrigger) {
    if (!d3d9::testing::xvfb_installed()) GTEST_SKIP() << "Xvfb is not installed";
    d3d9::testing::Xvfb server;
    ASSERT_TRUE(server.start());
    if (run_input_tool({"xdotool", "version"}, server.display) != 0) GTEST_SKIP() << "xdotool is not installed";
    environment.emplace_back("DISPLAY", server.display);
    write_main(input_trigger_game);
    const GameProcess run = start(game_arguments(), "game");
    GameConsole console;
    connect(console);
    ASSERT_TRUE(console.wait_for("INF", "[input] ready")) << errors(run);
    EXPECT_EQ(run_input_tool({"xdotool", "search", "--sync", "--name", "korvelx sample game", "windowfocus", "--sync",
                              "keydown", "space"},
                             server.display),
              0);
    console.read_to_end();
    EXPECT_EQ(wait_status(run), 0) << errors(run);
    EXPECT_GE(console.index_of("INF", "[input] space 57"), 0);
    run_input_tool({"xdotool", "keyup", "space"}, server.display);
}

// Counts the Space taps; Escape ends the game; with no key the game ends
// by itself after 30 s.
const char* const tap_game = R"lua(
local taps = 0
function init()
    Application:cap_framerate(FPS)
    local keyboard = Input:keyboard()
    keyboard:add_trigger("space", function()
        taps = taps + 1
        print("[taps] " .. taps)
    end)
    keyboard:add_release_trigger("space", function() print("[taps] up " .. taps) end)
    keyboard:add_trigger("esc", function()
        print("[taps] escape after " .. taps)
        Application:quit()
    end)
    print("[taps] ready")
end
function update(time)
    -- Only a guard against a test that never ends: a loaded machine may take
    -- seconds a tap.
    if time > 600 then
        print("[taps] gave up")
        Application:quit()
    end
end
function render() end
)lua";

// Ten taps of Space, each a press and its release sent at once (far shorter
// than a frame), fire the trigger ten times at 60 and at 15 frames a
// second; a tap of Escape ends the game.
// The next tap goes only once the game has seen the last one's release:
// SDL's X11 backend takes a release followed by a press of the same key
// within 2 ms of the X server's time for auto-repeat (it drops the release
// and makes the press a repeat, so the tap is lost), and a starved Xvfb
// stamps one tap's release and the next tap's press that close.
TEST_F(Executable, TapsShorterThanAFrameEachFireTheTrigger) {
    if (!d3d9::testing::xvfb_installed()) GTEST_SKIP() << "Xvfb is not installed";
    d3d9::testing::Xvfb server;
    ASSERT_TRUE(server.start());
    if (run_input_tool({"xdotool", "version"}, server.display) != 0) GTEST_SKIP() << "xdotool is not installed";
    environment.emplace_back("DISPLAY", server.display);
    for (const int fps : {60, 15}) {
        SCOPED_TRACE(fps);
        std::string game = tap_game;
        game.replace(game.find("FPS"), 3, std::to_string(fps));
        write_main(game);
        const GameProcess run = start(game_arguments(), "taps" + std::to_string(fps));
        GameConsole console;
        connect(console);
        ASSERT_TRUE(console.wait_for("INF", "[taps] ready")) << errors(run);
        ASSERT_EQ(run_input_tool({"xdotool", "search", "--sync", "--name", "korvelx sample game", "windowfocus",
                                  "--sync"},
                                 server.display),
                  0);
        for (int tap = 1; tap <= 10; ++tap) {
            EXPECT_EQ(run_input_tool({"xdotool", "key", "--delay", "0", "space"}, server.display), 0);
            ASSERT_TRUE(console.wait_for("INF", "[taps] " + std::to_string(tap))) << "tap " << tap << errors(run);
            ASSERT_TRUE(console.wait_for("INF", "[taps] up " + std::to_string(tap))) << "tap " << tap << errors(run);
        }
        EXPECT_EQ(run_input_tool({"xdotool", "key", "--delay", "0", "Escape"}, server.display), 0);
        console.read_to_end();
        EXPECT_EQ(wait_status(run), 0) << errors(run);
        EXPECT_GE(console.index_of("INF", "[taps] escape after 10"), 0);
        EXPECT_LT(console.index_of("INF", "[taps] 11"), 0);
    }
}

} // namespace
