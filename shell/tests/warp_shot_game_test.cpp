// A warped ball seen where it went: the ball, a dynamic body, starts 2 m left
// of the camera's line of sight and is warped 2 m to the right of it; with
// no gravity it stays there. The screenshot's middle row holds the ball on
// the right half only, on the black clear.
#include "executable_fixture.h"
#include "game_console.h"
#include "sample_screenshot.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using shell_test::Executable;
using shell_test::GameConsole;
using shell_test::GameProcess;

const char* const warp_game = R"lua(
local sample_scene = require("sample_scene")
local frames = 0
local view, ball, checker
function init()
    World:load("data/worlds/sample.xml")
    World:set_gravity(Vector3(0, 0, 0))
    sample_scene.light(World)
    ball = World:spawn_unit("ball", Vector3(-200, 0, 100), Rotation())
    checker = TextureCache:retrieve("checker", "NORMAL")
    for _, object in ipairs(ball:get_objects("*")) do
        for _, material in ipairs(object:materials()) do
            material:set_diffuse_color(Vector3(255, 255, 255), 255)
            material:set_texture("diffuse_texture", checker)
            object:set_material(material:name(), material)
        end
    end
    Application:set_clear_color("world", Vector3(0, 0, 0))
    view = Application:create_world_viewport(0, 0, 1, 1)
    sample_scene.make_view(World, view, Vector3(0, -800, 100), Vector3(0, 0, 100), 10):set_far_range(2000)
end
function update()
    frames = frames + 1
    if frames == 5 then ball:warp_to(Vector3(200, 0, 100), Rotation()) end
end
function render()
    Application:render("World", view)
    if frames == 40 then
        Application:screenshot("warp.tga")
    elseif frames == 50 then
        Application:quit()
    end
end
)lua";

TEST_F(Executable, AWarpedBallIsSeenWhereItWent) {
    write_main(warp_game);
    const GameProcess run = start(game_arguments(), "game");
    GameConsole console;
    connect(console);
    console.read_to_end();
    ASSERT_EQ(wait_status(run), 0) << errors(run);

    shell_test::Screenshot shot;
    ASSERT_TRUE(shot.read(shell_test::find_screenshot(root, "warp.tga"))) << output(run);
    ASSERT_GT(shot.width, 64u);
    // The ball's pixels on the middle row, each half counted.
    const uint32_t y = shot.height / 2;
    int left = 0, right = 0;
    for (uint32_t x = 0; x < shot.width; ++x) {
        const bool lit = shot.channel(x, y, 0) + shot.channel(x, y, 1) + shot.channel(x, y, 2) > 60;
        if (lit) ++(x < shot.width / 2 ? left : right);
    }
    EXPECT_EQ(left, 0);
    // A 40 cm radius ball 8 m away spans a good run of pixels.
    EXPECT_GT(right, 20);
}

} // namespace
