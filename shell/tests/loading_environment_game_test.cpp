// A loading screen through the executable: the main program's "init" starts
// "NewLoadingEnvironment" and loads for a few seconds while the loading script
// runs on its own thread and Lua state, draws its scene through the render
// thread, and finds only the classes a loading screen may use.
#include "executable_fixture.h"
#include "game_console.h"
#include "sample_screenshot.h"
#include "../../engine/application/tests/application/screenshot_pixels.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using shell_test::Executable;
using shell_test::GameConsole;
using shell_test::GameProcess;

const char* const loading_main = R"lua(
local frames = 0
function init()
    -- The loading scene's layer setup clears to this colour: a frame of it is the loading screen's.
    Application:set_clear_color("scene", Vector3(0.2, 0.6, 0.9))
    NewLoadingEnvironment:start("data/lib/loading_screen.lua", "loading", {level = "harbour", sizes = {3, 5, 8}})
    assert(NewLoadingEnvironment:running(), "not running after start")
    local refused = coroutine.resume(coroutine.create(function()
        NewLoadingEnvironment:start("data/lib/loading_screen.lua", "loading", {})
    end))
    assert(not refused, "a second start was not refused")
    Application:screenshot("loading.tga")
    -- Loading: the main thread is busy for a while (processor seconds of the
    -- whole process; script numbers are too coarse for the calendar clock).
    local start = os.clock()
    while os.clock() - start < 6 do end
    assert(NewLoadingEnvironment:running(), "not running while loading")
    print("[loading game] loaded")
end
function update()
    frames = frames + 1
    if frames == 1 then assert(not NewLoadingEnvironment:running(), "still running after the switch") end
end
function render()
    if frames == 10 then
        print("[loading game] every assert held")
        Application:quit()
    end
end
)lua";

const char* const loading_screen = R"lua(
local function keys(t)
    local list = {}
    for k in pairs(t) do list[#list + 1] = tostring(k) end
    table.sort(list)
    return table.concat(list, " ")
end
local count = 0
function init()
    print("[loading screen] arg", arg.level, arg.sizes[1], arg.sizes[2], arg.sizes[3], #arg.sizes)
    print("[loading screen] Input", keys(getmetatable(Input)))
    print("[loading screen] Localizer", keys(getmetatable(Localizer)))
    local controller = Input:num_controllers() > 0 and Input:controller(0)
    print("[loading screen] checks", InputController.add_trigger == nil,
          not controller or getmetatable(controller).add_trigger == nil, Gui.preload == nil,
          Scene ~= nil, LoadingViewport ~= nil, Application == nil, World == nil, File == nil)
    print(1, nil)
end
function update(total, dt)
    count = count + 1
    if count == 1 then print("[loading screen] first", total == dt) end
    print("[loading screen] update " .. count)
end
)lua";

class LoadingEnvironmentGame : public Executable {};

TEST_F(LoadingEnvironmentGame, ALoadingScreenRunsWhileTheMainProgramLoads) {
    set_threaded(true);
    write_game_file("data/settings/scenes.xml", R"(<scenes>
    <world layer_setup="world" pre_clear_flags="surface|depth|stencil"/>
    <scene name="Sample" type="scene" layer_setup="scene"/>
    <scene name="loading" type="scene" layer_setup="scene" loading_scene="true"/>
</scenes>)");
    write_main(loading_main);
    write_game_file("data/lib/loading_screen.lua", loading_screen);
    const GameProcess run = start(game_arguments(), "loading");
    GameConsole console;
    connect(console);
    ASSERT_TRUE(console.wait_for("INF", "[loading game] every assert held")) << output(run) << errors(run);
    console.read_to_end();
    EXPECT_EQ(wait_status(run), 0) << errors(run);

    EXPECT_GE(console.index_of("INF", "[ThreadManager] Creating thread kvlLoadingEnvironment"), 0);
    EXPECT_GE(console.index_of("INF", "[loading screen] update 20"), 0);
    EXPECT_GE(console.index_of("INF", "[loading screen] arg\tharbour\t3\t5\t8\t3"), 0);
    EXPECT_GE(console.index_of("INF", "[loading screen] first\ttrue"), 0);
    EXPECT_GE(console.index_of("INF",
                               "[loading screen] Input\t__eq __gc __index __properties __property_writers __tostring "
                               "alive any_input controller controller_index extension key keyboard mouse "
                               "num_controllers num_real_controllers script_reference script_value set_extension "
                               "tostring type_id type_name"),
              0);
    EXPECT_GE(console.index_of("INF",
                               "[loading screen] Localizer\t__eq __gc __index __properties __property_writers "
                               "__tostring alive extension key lookup script_reference script_value set_extension "
                               "set_post_processor tostring type_id type_name"),
              0);
    EXPECT_GE(console.index_of("INF", "[loading screen] checks\ttrue\ttrue\ttrue\ttrue\ttrue\ttrue\ttrue\ttrue"), 0);
    EXPECT_GE(console.index_of("INF", "1\tnil"), 0);
    // The screen stopped when the switch was done, before the first frame of the program.
    const int loaded = console.index_of("INF", "[loading game] loaded");
    const int exited = console.index_of("INF", "[ThreadManager] Thread kvlLoadingEnvironment exited");
    EXPECT_GT(exited, loaded);

    // The screenshot asked for during the load shows the loading scene's clear colour.
    const std::filesystem::path shot = shell_test::find_screenshot(root, "loading.tga");
    ASSERT_FALSE(shot.empty()) << output(run);
    kvl_test::ScreenshotPixels pixels;
    ASSERT_TRUE(pixels.read(read_file(shot)));
    const int colour[3] = {51, 153, 230};
    EXPECT_TRUE(pixels.near(pixels.width / 2, pixels.height / 2, colour, 3))
        << pixels.channel(pixels.width / 2, pixels.height / 2, 0) << " "
        << pixels.channel(pixels.width / 2, pixels.height / 2, 1) << " "
        << pixels.channel(pixels.width / 2, pixels.height / 2, 2);
}

} // namespace
