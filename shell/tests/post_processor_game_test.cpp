// A post processor in the running game: a copy of the sample whose layers
// file gives the scene's setup a last layer with an "invert" post processor
// draws the sample's scene, and its screenshot is the inverse of the one the
// same copy writes with the sample's own layers file (within 2 per channel).
#include "executable_fixture.h"
#include "game_console.h"
#include "sample_data.h"
#include "sample_screenshot.h"

#include "../../engine/korvelx/tests/support/shader_library_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {
namespace post_processor_game_test {

using shell_test::Executable;
using shell_test::GameConsole;
using shell_test::GameProcess;

// Added at the end of the sample's "scene" setup: a last layer that draws
// nothing of its own and runs the post processor.
const char* const post_layer = R"(    <layer name="post" sort="independent"/>
        <post_processor name="invert" file="data/post/invert.xml" target="back_buffer" default_effect="invert"/>
    )";

// One filter pass over the whole frame. "frame" names no target of the
// definition: the filter samples the source the post processor lends it,
// the frame it is drawn over.
const char* const invert_definition = R"(<post_effects>
    <filters><filter name="invert"><render_template name="invert"/><sample x_offset="0" y_offset="0" weight="1"/></filter></filters>
    <effect name="invert"><texture_filter src="frame" dst="back_buffer" filter="invert"/></effect>
</post_effects>
)";

const char* const invert_vertex_code = R"(#version 330 core
in vec3 in_POSITION0;
in vec2 in_TEXCOORD0;
out vec2 uv;
void main() { gl_Position = vec4(in_POSITION0, 1.0); uv = in_TEXCOORD0; }
)";
const char* const invert_pixel_code = R"(#version 330 core
in vec2 uv;
layout(binding = 0) uniform sampler2D diffuse_texture;
// The texel the coordinates fall in, unfiltered: texel for texel whatever
// the last bits of the coordinates.
void main() {
    vec4 below = texelFetch(diffuse_texture, ivec2(uv * vec2(textureSize(diffuse_texture, 0))), 0);
    out_COLOR0 = vec4(1.0 - below.rgb, 1.0);
}
)";

// The sample's scene through its own camera; a screenshot in frame 10.
const char* const scene_program = R"lua(
local sample_scene = require("sample_scene")
local frames = 0
function init()
    sample_scene.load()
    print("[post] started")
end
function update()
    frames = frames + 1
end
function render()
    Application:render("Sample", sample_scene.viewport)
    if frames == 10 then
        Application:screenshot("post.tga")
    elseif frames == 20 then
        print("[post] done")
        Application:quit()
    end
end
)lua";

class PostProcessorGame : public Executable {
protected:
    void SetUp() override {
        Executable::SetUp();
        kvl_test::ShaderLibraryFile library = kvl_test::sample_shader_file();
        library.add_simple_shader("Invert", invert_vertex_code, invert_pixel_code, "post");
        write_game_file("data/shaders/win32/default_shaders.korvel", library.bytes());
        std::string templates = read_file(game / "data/shaders/default_render_templates.xml");
        const size_t end = templates.find("</render_templates>");
        ASSERT_NE(end, std::string::npos);
        templates.insert(end, R"(<render_template name="invert" bind_shader_parameters="true">)"
                              R"(<technique name="default"><method name="Invert"/></technique></render_template>)");
        write_game_file("data/shaders/default_render_templates.xml", templates);
        std::filesystem::create_directories(game / "data/post");
        write_game_file("data/post/invert.xml", invert_definition);
        write_main(scene_program);
    }

    // Runs the game and reads its screenshot, renamed so that the next run writes its own.
    shell_test::Screenshot run_for_screenshot(const std::string& name) {
        const GameProcess run = start(game_arguments(), name);
        GameConsole console;
        connect(console);
        console.read_to_end();
        EXPECT_EQ(wait_status(run), 0) << errors(run) << console.transcript();
        EXPECT_GE(console.index_of("INF", "[post] done"), 0) << console.transcript();
        for (const auto& line : console.lines())
            EXPECT_NE(line.channel, "ERR") << line.text;
        shell_test::Screenshot shot;
        const auto path = shell_test::find_screenshot(root, "post.tga");
        EXPECT_TRUE(shot.read(path)) << output(run);
        std::filesystem::rename(path, root / (name + ".tga"));
        return shot;
    }
};

// Every channel of every pixel within 2 of the inverse of the plain one.
void expect_inverse(const shell_test::Screenshot& plain, const shell_test::Screenshot& inverted) {
    ASSERT_EQ(inverted.width, plain.width);
    ASSERT_EQ(inverted.height, plain.height);
    size_t off = 0;
    for (uint32_t y = 0; y < plain.height; ++y)
        for (uint32_t x = 0; x < plain.width; ++x)
            for (int c = 0; c < 3; ++c) {
                const int wanted = 255 - plain.channel(x, y, c);
                const int got = inverted.channel(x, y, c);
                if (std::abs(got - wanted) > 2 && off++ < 8)
                    ADD_FAILURE() << "pixel " << x << ", " << y << " channel " << c << ": " << got << " for "
                                  << wanted;
            }
    EXPECT_EQ(off, 0u);
}

TEST_F(PostProcessorGame, TheSampleSceneThroughAnInvertingPostProcessorIsTheInverseOfThePlainScene) {
    const shell_test::Screenshot plain = run_for_screenshot("plain");
    ASSERT_GT(plain.width, 64u);
    // The plain scene is the sample's: its clear colour (0.2, 0.3, 0.45) in the top left corner.
    EXPECT_EQ(plain.channel(2, 2, 0), 51);
    EXPECT_EQ(plain.channel(2, 2, 2), 114);

    std::string layers = read_file(game / "data/settings/layers.xml");
    const size_t scene_end = layers.rfind("</layer_setup>");
    ASSERT_NE(layers.find("<layer_setup name=\"scene\">"), std::string::npos);
    ASSERT_GT(scene_end, layers.find("<layer_setup name=\"scene\">"));
    layers.insert(scene_end, post_layer);
    write_game_file("data/settings/layers.xml", layers);
    {
        SCOPED_TRACE("main-thread renderer");
        expect_inverse(plain, run_for_screenshot("inverted"));
    }
    // On the render thread the effect's instance is drawn from the freeze after its creation.
    set_threaded(true);
    {
        SCOPED_TRACE("threaded renderer");
        expect_inverse(plain, run_for_screenshot("inverted_threaded"));
    }
}

} // namespace post_processor_game_test
} // namespace
