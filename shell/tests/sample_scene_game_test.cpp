// The sample's scene drawn by the executable headless: a test program that
// uses the sample's scene module takes a screenshot in its third frame; the
// Targa file holds the clear colour at its corners and, at each model's
// projected centre, the diffuse colour lit by N.L with the light's colour.
#include "executable_fixture.h"
#include "game_console.h"
#include "scene_pixels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

namespace {

using shell_test::Executable;
using shell_test::GameConsole;
using shell_test::GameProcess;
using shell_test::scene_pixels::scene_shot_game;

TEST_F(Executable, TheSamplesSceneIsDrawnLitThroughItsCamera) {
    write_main(scene_shot_game);
    const GameProcess run = start(game_arguments(), "game");
    GameConsole console;
    connect(console);
    console.read_to_end();
    ASSERT_EQ(wait_status(run), 0) << errors(run);
    ASSERT_GE(console.index_of("INF", "[Application] Screenshot scene.tga written"), 0) << output(run);

    shell_test::scene_pixels::expect_scene_shot(root, console, output(run));
}

const char* const scene_load_game = R"lua(
local sample_scene = require("sample_scene")
function init()
    sample_scene.load()
    local models = 0
    for _, name in ipairs({"ground", "cube", "sphere"}) do
        if Sample:get_object(name) ~= nil then models = models + 1 end
    end
    print(string.format("[scene] loaded %s models %d caster %s camera %s", tostring(Sample:loaded()), models,
        tostring(Sample:global_shadow_caster() == sample_scene.sun),
        tostring(sample_scene.viewport:director():camera() ~= nil)))
end
function update() end
function render()
    sample_scene.render()
    Application:quit()
end
)lua";

TEST_F(Executable, TheSamplesSceneModuleLoadsItsSceneAndRenders) {
    write_main(scene_load_game);
    const GameProcess run = start(game_arguments(), "game");
    GameConsole console;
    connect(console);
    console.read_to_end();
    EXPECT_EQ(wait_status(run), 0) << errors(run);
    EXPECT_GE(console.index_of("INF", "[scene] loaded true models 3 caster true camera true"), 0) << output(run);
}

} // namespace
