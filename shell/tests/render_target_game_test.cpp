// Rendering into a script's render target in the running game: each frame
// the program draws the World through a second camera, which sees nothing but
// the face of a pure red crate, into a target made by "create_texture", then
// the World on the screen, where the ball's material takes the target as its
// texture. Without gravity nothing moves. The screenshot shows the ball red
// on a black clear: its colour can only come from the target, since the
// ball's own material is white and the screen camera does not see the crate.
// The same program with the sample's checker in place of the target shows a
// blue and yellow ball. The threaded renderer draws the target the same way.
#include "executable_fixture.h"
#include "game_console.h"
#include "sample_screenshot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

namespace {

using shell_test::Executable;
using shell_test::GameConsole;
using shell_test::GameProcess;

std::string target_game(bool into_target) {
    return std::string("local into_target = ") + (into_target ? "true" : "false") + R"lua(
local sample_scene = require("sample_scene")
local frames = 0
-- Kept for the whole run: a texture wrapper the script lets go gives its
-- texture back.
local screen_view, target_view, target, checker, ball

local function paint(unit, colour, texture)
    for _, object in ipairs(unit:get_objects("*")) do
        -- A crate's level-of-detail object has no materials of its own.
        for _, material in ipairs(object.materials and object:materials() or {}) do
            material:set_diffuse_color(colour, 255)
            if texture then
                material:set_texture("diffuse_texture", texture)
                object:set_material(material:name(), material)
            end
        end
    end
end

function init()
    World:load("data/worlds/sample.xml")
    World:set_gravity(Vector3(0, 0, 0))
    sample_scene.light(World)
    ball = World:spawn_unit("ball", Vector3(0, 0, 100), Rotation())
    local crate = World:spawn_unit("crate", Vector3(2000, 0, 100), Rotation())
    paint(crate, Vector3(255, 0, 0))
    target = Application:create_texture("render_target", 128, 128)
    checker = TextureCache:retrieve("checker", "NORMAL")
    paint(ball, Vector3(255, 255, 255), into_target and target or checker)
    Application:set_clear_color("world", Vector3(0, 0, 0))
    -- 15 cm in front of the crate's near face: the face fills the view.
    target_view = Application:create_world_viewport(0, 0, 1, 1)
    local near = sample_scene.make_view(World, target_view, Vector3(2000, -65, 100), Vector3(2000, 0, 100), 2)
    near:set_far_range(1000)
    -- 3 m from the ball, level with it: the crate is far out of sight.
    screen_view = Application:create_world_viewport(0, 0, 1, 1)
    local far = sample_scene.make_view(World, screen_view, Vector3(0, -300, 100), Vector3(0, 0, 100), 10)
    far:set_far_range(1000)
end

function update()
    frames = frames + 1
end

function render()
    if frames == 5 then
        local ok, message = coroutine.resume(coroutine.create(function()
            Application:render("World", target_view, checker)
        end))
        print("[target] not a target " .. (ok and "ok" or tostring(message)))
    end
    if into_target then Application:render("World", target_view, target) end
    Application:render("World", screen_view)
    if frames == 30 then
        Application:screenshot("target.tga")
    elseif frames == 40 then
        Application:quit()
    end
end
)lua";
}

struct Colour {
    int red = 0, green = 0, blue = 0;
};

Colour centre_of(const shell_test::Screenshot& shot) {
    const uint32_t x = shot.width / 2, y = shot.height / 2;
    return {shot.channel(x, y, 0), shot.channel(x, y, 1), shot.channel(x, y, 2)};
}

TEST_F(Executable, AScriptRendersTheWorldIntoATargetShownOnTheBall) {
    // The threaded renderer last: the game's context keeps it from then on.
    for (const auto& [into_target, threaded] : {std::pair{true, false}, std::pair{false, false}, std::pair{true, true}}) {
        const std::string name = std::string(into_target ? "target" : "plain") + (threaded ? "_threaded" : "");
        SCOPED_TRACE(name);
        if (threaded) set_threaded(true);
        write_main(target_game(into_target));
        const GameProcess run = start(game_arguments(), name);
        GameConsole console;
        connect(console);
        console.read_to_end();
        ASSERT_EQ(wait_status(run), 0) << errors(run) << console.transcript();

        // A texture that is not a render target is a script error naming the call.
        bool refused = false;
        for (const auto& line : console.lines())
            if (line.text.rfind("[target] not a target ", 0) == 0) {
                refused = line.text.find("ScriptableRenderTarget") != std::string::npos;
                EXPECT_TRUE(refused) << line.text;
            }
        EXPECT_TRUE(refused) << console.transcript();

        const auto path = shell_test::find_screenshot(root, "target.tga");
        shell_test::Screenshot shot;
        ASSERT_TRUE(shot.read(path)) << output(run);
        ASSERT_GT(shot.width, 64u);
        // The corner is the black clear: the ball does not reach it.
        EXPECT_LT(shot.channel(2, 2, 0) + shot.channel(2, 2, 1) + shot.channel(2, 2, 2), 30);
        const Colour ball = centre_of(shot);
        if (into_target) {
            // The lit ball shows the red face the target holds.
            EXPECT_GT(ball.red, 80) << ball.red << " " << ball.green << " " << ball.blue;
            EXPECT_GT(ball.red, 3 * ball.green + 20) << ball.red << " " << ball.green << " " << ball.blue;
            EXPECT_GT(ball.red, 3 * ball.blue + 20) << ball.red << " " << ball.green << " " << ball.blue;
        } else {
            // The checker's blue and yellow squares: never red alone.
            EXPECT_GT(ball.green + ball.blue, 80) << ball.red << " " << ball.green << " " << ball.blue;
            EXPECT_LT(ball.red, 3 * ball.green + 20) << ball.red << " " << ball.green << " " << ball.blue;
        }
        std::filesystem::rename(path, root / (name + "_seen.tga"));
    }
}

} // namespace
