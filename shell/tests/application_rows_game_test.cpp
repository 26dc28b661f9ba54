// The running game's scene, post-processor, debug-drawing and material rows
// of "Application": what they answer and the lines they write.
#include "executable_fixture.h"
#include "game_console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace application_rows_game {

using shell_test::Executable;
using shell_test::GameConsole;
using shell_test::GameProcess;

const char* const rows_game = R"lua(
local frames = 0
local function try(f, ...) return coroutine.resume(coroutine.create(function(...) return f(...) end), ...) end

function init() end

function update()
    frames = frames + 1
    if frames == 3 then
        print("[rows] effect " .. Application:get_post_processor_effect_name("bloom") .. " " ..
            tostring(Application:get_post_processor_effect("bloom")))
        Application:set_post_processor_effect("bloom", "on")
        Application:reload_post_processor("bloom")
        Application:set_scene_layer_setup("nope", "world")
        Application:set_scene_layer_setup("World", "world")
        Application:draw(42, 1, 0, 0)
        Application:draw({}, 1, 0, 0)
        Application:draw_rotation(Vector3(0, 0, 0), Rotation(Vector3(0, 0, 1), 90))
        Application:draw_circle(Vector3(0, 0, 0), 10, 1, 1, 1)
        Application:draw_line_unpaused(Vector3(0, 0, 0), Vector3(1, 0, 0), 1, 0, 0)
        local ok, message = try(Application.set_material_texture, Application, nil, "diffuse_texture", "korvel",
            "normal")
        print("[rows] dead material " .. tostring(ok) .. " " .. tostring(message))
        ok, message = try(Application.warn, Application, string.rep("x", 20000), 1)
        print("[rows] long warning " .. tostring(ok) .. " " .. tostring(message))
    elseif frames == 6 then
        Application:quit()
    end
end

function render() end
)lua";

TEST_F(Executable, TheApplicationRowsAnswerAndWriteTheirLinesInTheRunningGame) {
    write_main(rows_game);
    const GameProcess run = start(game_arguments(), "game");
    GameConsole console;
    connect(console);
    console.read_to_end();
    ASSERT_EQ(wait_status(run), 0) << errors(run);

    EXPECT_EQ(console.printed("[rows] effect "), (std::vector<std::string>{"undefined nil"})) << console.transcript();
    for (const char* line : {"[Application] Deprecated call get_post_processor_effect_name!",
                             "[Application] Deprecated call get_post_processor_effect!",
                             "[Application] Deprecated call set_post_processor_effect!",
                             "[Application] Deprecated call reload_post_processor!",
                             "[Application::set_scene_layer_config] Could not find scene: nope",
                             "[Application] Don't know how to draw 42", "[Application] Don't know how to draw "})
        EXPECT_EQ(console.count("ERR", line), 1) << line << "\n" << console.transcript();
    EXPECT_EQ(console.count_holding("ERR", {"Could not find scene: World"}), 0u);
    EXPECT_EQ(console.printed("[rows] dead material "),
              (std::vector<std::string>{
                  "false [Lua] Application:set_material_texture needs a live material in argument 2"}));
    const std::vector<std::string> warning = console.printed("[rows] long warning ");
    ASSERT_EQ(warning.size(), 1u) << console.transcript();
    EXPECT_EQ(warning[0].rfind("false [Lua] Application:warn argument 2 (text) needs lines that fit the drawer", 0),
              0u)
        << warning[0];
}

} // namespace application_rows_game
} // namespace
