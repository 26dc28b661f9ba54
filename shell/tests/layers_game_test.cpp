// The layers file in the running game: the world's setup first clears a named
// target red in a layer of its own, then draws the world into the back buffer
// on a black clear, where a white ball stands in the middle; an interleaved
// scene on its opaque layer draws the sample's scene through the scene setup
// into the top left quarter, cleared with the scene's blue-grey. A scene whose
// setup the file does not define (the same scene, lit and seen) draws nothing
// over the bottom right quarter and the game goes on.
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

const char* const layers_game_layers = R"(<korvel_layers>
    <render_target name="red_target" width="64" height="64" format="A8R8G8B8" clear_color="ff0000"/>
    <layer_setup name="world">
        <layer name="into_red" sort="independent" render_target="red_target" clear_flags="surface"/>
        <layer name="opaque" std_layer="solids" sort="shader_front_back"/>
        <interleaved_scene/>
        <layer name="transparent" std_layer="transparent" sort="back_front"/>
        <layer name="overlay" std_layer="overlay" sort="back_front"/>
        <layer name="additive" std_layer="additive" sort="shader"/>
    </layer_setup>
    <layer_setup name="scene">
        <layer name="opaque" std_layer="solids" sort="shader_front_back" clear_flags="surface|depth|stencil"/>
        <layer name="overlay" std_layer="overlay" sort="back_front"/>
    </layer_setup>
</korvel_layers>
)";

const char* const layers_game_scenes = R"(<scenes>
    <world layer_setup="world" pre_clear_flags="surface|depth|stencil"/>
    <scene name="Sample" type="scene" layer_setup="scene"/>
    <scene name="Lost" type="scene" layer_setup="nowhere"/>
</scenes>
)";

const char* const layers_game_program = R"lua(
local sample_scene = require("sample_scene")
local frames = 0
local screen_view, corner_view, lost_view

function init()
    World:load("data/worlds/sample.xml")
    World:set_gravity(Vector3(0, 0, 0))
    sample_scene.light(World)
    local ball = World:spawn_unit("ball", Vector3(0, 0, 100), Rotation())
    for _, object in ipairs(ball:get_objects("*")) do
        for _, material in ipairs(object:materials()) do material:set_diffuse_color(Vector3(255, 255, 255), 255) end
    end
    Application:set_clear_color("world", Vector3(0, 0, 0))
    screen_view = Application:create_world_viewport(0, 0, 1, 1)
    local far = sample_scene.make_view(World, screen_view, Vector3(0, -300, 100), Vector3(0, 0, 100), 10)
    far:set_far_range(1000)

    sample_scene.load()
    corner_view = Application:create_scene_viewport(0, 0, 0.25, 0.25)
    sample_scene.make_view(Sample, corner_view, sample_scene.eye, sample_scene.looked_at, 0.5)
    -- The same scene again, lit and seen, under a setup the file lacks.
    Lost:load("data/scenes/sample.xml")
    sample_scene.light(Lost)
    lost_view = Application:create_scene_viewport(0.5, 0.5, 0.5, 0.5)
    sample_scene.make_view(Lost, lost_view, sample_scene.eye, sample_scene.looked_at, 0.5)
    print("[layers] started")
end

function update()
    frames = frames + 1
end

function render()
    Application:render("World", screen_view, nil, "Sample", corner_view)
    Application:render("Lost", lost_view)
    if frames == 20 then
        Application:screenshot("layers.tga")
    elseif frames == 30 then
        assert(Sample:get_object("cube") ~= nil, "the sample scene stands")
        print("[layers] all held")
        Application:quit()
    end
end
)lua";

TEST_F(Executable, TheLayersFileDrawsATargetTheWorldAndAnInterleavedScene) {
    write_game_file("data/settings/layers.xml", layers_game_layers);
    write_game_file("data/settings/scenes.xml", layers_game_scenes);
    write_main(layers_game_program);
    const GameProcess run = start(game_arguments(), "game");
    GameConsole console;
    connect(console);
    console.read_to_end();
    ASSERT_EQ(wait_status(run), 0) << errors(run) << console.transcript();
    EXPECT_GE(console.index_of("INF", "[layers] all held"), 0) << console.transcript();
    for (const auto& line : console.lines())
        EXPECT_NE(line.channel, "ERR") << line.text;

    const auto path = shell_test::find_screenshot(root, "layers.tga");
    shell_test::Screenshot shot;
    ASSERT_TRUE(shot.read(path)) << output(run);
    ASSERT_GT(shot.width, 64u);
    const auto colour = [&](uint32_t x, uint32_t y) {
        return std::to_string(shot.channel(x, y, 0)) + " " + std::to_string(shot.channel(x, y, 1)) + " " +
               std::to_string(shot.channel(x, y, 2));
    };
    // The top left corner: the sample scene's clear colour (0.2, 0.3, 0.45).
    EXPECT_EQ(colour(2, 2), "51 76 114");
    // Past the quarter the world's black clear; nowhere the red of the target.
    EXPECT_EQ(colour(shot.width / 4 + 4, 2), "0 0 0");
    // The bottom right quarter: the lost scene's ground would lie here.
    for (const auto& [x, y] : {std::pair{shot.width - 3, shot.height - 3}, std::pair{shot.width * 7 / 8, shot.height * 7 / 8},
                               std::pair{shot.width * 3 / 4, shot.height * 13 / 16}})
        EXPECT_EQ(colour(x, y), "0 0 0") << x << ", " << y;
    EXPECT_EQ(colour(2, shot.height / 4 + 4), "0 0 0");
    // The lit white ball in the middle, grey and never red alone.
    const int red = shot.channel(shot.width / 2, shot.height / 2, 0);
    const int green = shot.channel(shot.width / 2, shot.height / 2, 1);
    EXPECT_GT(red, 60) << colour(shot.width / 2, shot.height / 2);
    EXPECT_LT(std::abs(red - green), 30) << colour(shot.width / 2, shot.height / 2);
    std::filesystem::rename(path, root / "layers_seen.tga");
}

} // namespace
