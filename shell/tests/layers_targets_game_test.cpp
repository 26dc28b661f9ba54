// The layers file's named targets seen on the screen of the running game. The
// world's setup clears "red_target" red and "half_size" (half the back buffer
// each way) green in layers of their own, draws the world, an interleaved
// scene in the top left corner, and then a layer whose shaders read the two
// targets by name: the ball shows red_target's red plus half_size's green,
// the crate shows half_size's size (a quarter of each side as 0-255), which
// follows the back buffer through a real mode change. The world, cleared by
// its opaque layer, covers the top three quarters of the screen; the strip
// below it keeps the frame's first clear, which takes the colour of the setup
// on top of the stack when the frame began: green for "DEFAULT", so only when
// every viewport and interleaved scene popped what it pushed. The program draws at 1280 x 720,
// changes the mode to 1024 x 768 and draws again, with the main-thread renderer
// and with the threaded one.
#include "executable_fixture.h"
#include "game_console.h"
#include "sample_data.h"
#include "sample_screenshot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace layers_targets_game_test {

using shell_test::Executable;
using shell_test::GameConsole;
using shell_test::GameProcess;

const char* const targets_layers = R"(<korvel_layers>
    <render_target name="red_target" width="64" height="64" format="A8R8G8B8" clear_color="ff0000"/>
    <render_target name="half_size" src="back_buffer" w_scale="0.5" h_scale="0.5" clear_color="00ff00"/>
    <layer_setup name="world">
        <layer name="into_red" sort="independent" render_target="red_target" clear_flags="surface"/>
        <layer name="into_half" sort="independent" render_target="half_size" clear_flags="surface"/>
        <layer name="opaque" std_layer="solids" sort="shader_front_back" clear_flags="surface|depth|stencil"/>
        <interleaved_scene/>
        <layer name="shown" sort="independent"/>
        <layer name="overlay" std_layer="overlay" sort="back_front"/>
    </layer_setup>
    <layer_setup name="scene">
        <layer name="opaque" std_layer="solids" sort="shader_front_back" clear_flags="surface|depth|stencil"/>
        <layer name="overlay" std_layer="overlay" sort="back_front"/>
    </layer_setup>
</korvel_layers>
)";

const char* const targets_scenes = R"(<scenes>
    <world layer_setup="world"/>
    <scene name="Sample" type="scene" layer_setup="scene"/>
</scenes>
)";

const char* const flat_vertex = R"(#version 330 core
in vec3 in_POSITION0;
uniform mat4 view_proj_matrix;
void main() { gl_Position = view_proj_matrix * vec4(in_POSITION0, 1.0); }
)";

// Both targets are one colour: any texel tells it.
const char* const show_targets_pixel = R"(#version 330 core
layout(binding = 0) uniform sampler2D red_target;
layout(binding = 1) uniform sampler2D half_size;
void main() {
    out_COLOR0 = vec4(texture(red_target, vec2(0.5)).r, texture(half_size, vec2(0.5)).g, 0.0, 1.0);
}
)";

// 1020 = 4 * 255: a side of 4n shows as the channel value n.
const char* const show_size_pixel = R"(#version 330 core
uniform vec3 half_size_size;
void main() { out_COLOR0 = vec4(half_size_size.x / 1020.0, half_size_size.y / 1020.0, 0.0, 1.0); }
)";

const char* const targets_program = R"lua(
local sample_scene = require("sample_scene")
local frames = 0
local screen_view, corner_view

local function show_with(unit, template)
    for _, object in ipairs(unit:get_objects("*")) do
        -- A crate's level-of-detail object has no materials of its own.
        for _, material in ipairs(object.materials and object:materials() or {}) do
            material:set_render_template(template)
            object:set_material(material:name(), material)
        end
    end
end

function init()
    World:load("data/worlds/sample.xml")
    World:set_gravity(Vector3(0, 0, 0))
    sample_scene.light(World)
    show_with(World:spawn_unit("ball", Vector3(-80, 0, 100), Rotation()), "ShowTargets")
    show_with(World:spawn_unit("crate", Vector3(80, 0, 100), Rotation()), "ShowSize")
    Application:set_clear_color("world", Vector3(0, 0, 0))
    Application:set_clear_color("DEFAULT", Vector3(0, 1, 0))
    screen_view = Application:create_world_viewport(0, 0, 1, 0.75)
    local far = sample_scene.make_view(World, screen_view, Vector3(0, -400, 100), Vector3(0, 0, 100), 10)
    far:set_far_range(1000)

    sample_scene.load()
    corner_view = Application:create_scene_viewport(0, 0, 0.25, 0.25)
    sample_scene.make_view(Sample, corner_view, sample_scene.eye, sample_scene.looked_at, 0.5)
end

function update()
    frames = frames + 1
    if frames == 1 then
        Application:set_mode(1280, 720)
    elseif frames == 21 then
        Application:set_mode(1024, 768)
    end
end

function render()
    Application:render("World", screen_view, nil, "Sample", corner_view)
    if frames == 20 then
        local resolution = Application:screen_resolution()
        assert(resolution.x == 1280 and resolution.y == 720, "first mode " .. resolution.x .. " x " .. resolution.y)
        Application:screenshot("wide.tga")
    elseif frames == 40 then
        local resolution = Application:screen_resolution()
        assert(resolution.x == 1024 and resolution.y == 768, "second mode " .. resolution.x .. " x " .. resolution.y)
        Application:screenshot("square.tga")
    elseif frames == 50 then
        print("[layer targets] all held")
        Application:quit()
    end
end
)lua";

struct Counted {
    uint32_t both_targets = 0, size = 0, default_strip = 0, strip_pixels = 0;
};

// Pixels of the ball's colour (255, 255, 0), the crate's size colour and, in
// the bottom quarter, the "DEFAULT" green.
Counted count_pixels(const shell_test::Screenshot& shot, int size_red, int size_green) {
    Counted counted;
    const auto near = [](int value, int wanted) { return std::abs(value - wanted) <= 1; };
    for (uint32_t y = 0; y < shot.height; ++y)
        for (uint32_t x = 0; x < shot.width; ++x) {
            const int r = shot.channel(x, y, 0), g = shot.channel(x, y, 1), b = shot.channel(x, y, 2);
            counted.both_targets += r == 255 && g == 255 && b == 0;
            counted.size += near(r, size_red) && near(g, size_green) && b == 0;
            if (y >= shot.height * 3 / 4 + 1) {
                ++counted.strip_pixels;
                counted.default_strip += r == 0 && g == 255 && b == 0;
            }
        }
    return counted;
}

// With the main-thread renderer and with the threaded one.
class LayerTargetsGame : public Executable, public ::testing::WithParamInterface<bool> {};

TEST_P(LayerTargetsGame, ShowOnTheScreenFollowAModeChangeAndTheStackEndsAtDefault) {
    set_threaded(GetParam());
    kvl_test::ShaderLibraryFile library = kvl_test::sample_shader_file();
    library.add_simple_shader("ShowTargets", flat_vertex, show_targets_pixel, "shown");
    library.add_simple_shader("ShowSize", flat_vertex, show_size_pixel, "shown");
    write_game_file("data/shaders/win32/default_shaders.korvel", library.bytes());
    std::string templates = read_file(game / "data/shaders/default_render_templates.xml");
    const size_t end = templates.find("</render_templates>");
    ASSERT_NE(end, std::string::npos);
    templates.insert(end, R"(<render_template name="ShowTargets"><technique name="default">)"
                          R"(<method name="ShowTargets"/></technique></render_template>)"
                          R"(<render_template name="ShowSize"><technique name="default">)"
                          R"(<method name="ShowSize"/></technique></render_template>)");
    write_game_file("data/shaders/default_render_templates.xml", templates);
    write_game_file("data/settings/layers.xml", targets_layers);
    write_game_file("data/settings/scenes.xml", targets_scenes);
    write_main(targets_program);

    const GameProcess run = start(game_arguments(), "game");
    GameConsole console;
    connect(console);
    console.read_to_end();
    ASSERT_EQ(wait_status(run), 0) << errors(run) << console.transcript();
    EXPECT_GE(console.index_of("INF", "[layer targets] all held"), 0) << console.transcript();
    for (const auto& line : console.lines())
        EXPECT_NE(line.channel, "ERR") << line.text;

    // 640 x 360 shows as (160, 90); 512 x 384 as (128, 96).
    const struct {
        const char* file;
        uint32_t width, height;
        int size_red, size_green;
    } shots[] = {{"wide.tga", 1280, 720, 160, 90}, {"square.tga", 1024, 768, 128, 96}};
    for (const auto& expected : shots) {
        SCOPED_TRACE(expected.file);
        const auto path = shell_test::find_screenshot(root, expected.file);
        shell_test::Screenshot shot;
        ASSERT_TRUE(shot.read(path)) << output(run);
        EXPECT_EQ(shot.width, expected.width);
        EXPECT_EQ(shot.height, expected.height);
        const Counted counted = count_pixels(shot, expected.size_red, expected.size_green);
        EXPECT_GT(counted.both_targets, 500u);
        EXPECT_GT(counted.size, 500u);
        // The strip's colour when it is not all green.
        EXPECT_EQ(counted.default_strip, counted.strip_pixels)
            << shot.channel(2, shot.height - 2, 0) << " " << shot.channel(2, shot.height - 2, 1) << " "
            << shot.channel(2, shot.height - 2, 2);
        std::filesystem::rename(path, root / (std::string("seen_") + expected.file));
    }
}

INSTANTIATE_TEST_SUITE_P(Renderer, LayerTargetsGame, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Threaded" : "MainThread";
                         });

} // namespace layers_targets_game_test
