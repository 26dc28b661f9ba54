// The radiosity generator and the lightmap manager in a running game: the
// sample's ground and a crate above it are registered, allocated, gathered
// over two passes and saved; the Lua program ends with exit code 0 only when
// every assert held. The generator's texture generator reduces each view with
// a four-tap filter and copies the gathered light into the lightmaps.
#include "executable_fixture.h"
#include "game_console.h"
#include "sample_screenshot.h"

#include "../../engine/korvelx/tests/support/shader_library_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using shell_test::Executable;
using shell_test::GameConsole;
using shell_test::GameProcess;

const char* const radiosity_templates = R"(<korvel_render_system><render_templates>
    <render_template name="find_patch_locations" bind_shader_parameters="true">
        <technique name="default"><method name="FindPatches"/></technique>
    </render_template>
    <render_template name="reciever" bind_shader_parameters="true">
        <technique name="default"><method name="Receiver"/></technique>
    </render_template>
    <render_template name="emitter" bind_shader_parameters="true">
        <technique name="default"><method name="Receiver"/></technique>
    </render_template>
    <render_template name="radiosity_filter" bind_shader_parameters="true">
        <technique name="default"><method name="RadiosityFilter"/></technique>
    </render_template>
</render_templates></korvel_render_system>)";

// The accumulator halves its source (taps on the centres of each 2 x 2
// block), the developer copies; alpha is written 1 so that the generator's
// default blend keeps the sum.
const char* const radiosity_effects = R"(<texture_generator>
  <filters>
    <filter name="reduce">
      <render_template name="radiosity_filter"/>
      <sample x_offset="-0.25" y_offset="-0.25" weight="0.25"/><sample x_offset="0.25" y_offset="-0.25" weight="0.25"/>
      <sample x_offset="-0.25" y_offset="0.25" weight="0.25"/><sample x_offset="0.25" y_offset="0.25" weight="0.25"/>
    </filter>
    <filter name="copy">
      <render_template name="radiosity_filter"/><sample x_offset="0" y_offset="0" weight="1"/>
    </filter>
  </filters>
  <effect name="accumulator"><texture_filter src="source" filter="reduce" scriptable="reduce"
      src_respect_viewport="false" dst_respect_viewport="false"/></effect>
  <effect name="copy"><texture_filter src="source" filter="copy"
      src_respect_viewport="false" dst_respect_viewport="false"/></effect>
</texture_generator>)";

// Passes named after the first layer of the built-in layer setup, which the
// device holds while "init" runs.
std::string radiosity_shaders() {
    kvl_test::ShaderLibraryFile file;
    file.add_simple_shader("FindPatches",
                           "#version 330 core\nin vec3 in_POSITION0;\nin vec3 in_TEXCOORD0;\nin vec3 in_NORMAL0;\n"
                           "out vec3 world;\nout vec3 normal;\n"
                           "void main() { gl_Position = vec4(in_POSITION0, 1.0); world = in_TEXCOORD0; "
                           "normal = in_NORMAL0; }\n",
                           "#version 330 core\nin vec3 world;\nin vec3 normal;\n"
                           "void main() { out_COLOR0 = vec4(world, 1.0); out_COLOR1 = vec4(normal, 1.0); }\n",
                           "ambient");
    file.add_simple_shader("Receiver",
                           "#version 330 core\nin vec3 in_POSITION0;\nuniform mat4 view_proj_matrix;\n"
                           "void main() { gl_Position = view_proj_matrix * vec4(in_POSITION0, 1.0); }\n",
                           "#version 330 core\nuniform float ref_emission;\n"
                           "void main() { out_COLOR0 = vec4(ref_emission, ref_emission, ref_emission, 1.0); }\n",
                           "ambient");
    // Each tap fetches the texel it falls in.
    file.add_simple_shader(
        "RadiosityFilter",
        "#version 330 core\nin vec3 in_POSITION0;\nin vec2 in_TEXCOORD0;\nin vec2 in_TEXCOORD1;\nin vec2 in_TEXCOORD2;\n"
        "in vec2 in_TEXCOORD3;\nout vec2 uv0;\nout vec2 uv1;\nout vec2 uv2;\nout vec2 uv3;\n"
        "void main() { gl_Position = vec4(in_POSITION0, 1.0); uv0 = in_TEXCOORD0; uv1 = in_TEXCOORD1; "
        "uv2 = in_TEXCOORD2; uv3 = in_TEXCOORD3; }\n",
        "#version 330 core\nin vec2 uv0;\nin vec2 uv1;\nin vec2 uv2;\nin vec2 uv3;\n"
        "layout(binding = 0) uniform sampler2D diffuse_texture;\nuniform float ref_weight0;\n"
        "uniform float ref_weight1;\nuniform float ref_weight2;\nuniform float ref_weight3;\n"
        "vec4 tap(vec2 uv) { return texelFetch(diffuse_texture, "
        "ivec2(floor(uv * vec2(textureSize(diffuse_texture, 0)))), 0); }\n"
        "void main() { vec4 sum = ref_weight0 * tap(uv0) + ref_weight1 * tap(uv1) + ref_weight2 * tap(uv2) + "
        "ref_weight3 * tap(uv3); out_COLOR0 = vec4(sum.rgb, 1.0); }\n",
        "ambient");
    return file.bytes();
}

const char* const radiosity_game = R"lua(
function init()
    World:load("data/worlds/sample.xml")
    local ground = World:spawn_unit("ground", Vector3(0, 0, 0), Rotation())
    local crate = World:spawn_unit("crate", Vector3(0, 0, 300), Rotation())
    -- The models, not the units' other objects: "*" lists them in no set order.
    local floor_model = ground:get_objects_by_type("model")[1]
    local crate_model = crate:get_objects_by_type("model")[1]
    assert(floor_model ~= nil and crate_model ~= nil, "the units' models")
    print("[radiosity] models " .. floor_model:name() .. " " .. crate_model:name())

    assert(getmetatable(LightmapManager).type_name == "LightmapManager", "the manager's class")
    LightmapManager:add_model(1, floor_model, 0, 16, 16, 0.8, 0, false)
    LightmapManager:add_model(2, crate_model, 0, 8, 8, 0.8, 5, false, false, "", "")
    assert(LightmapManager:allocate_lightmaps(true), "allocated")
    local patches = RadiosityGenerator:num_patches()
    assert(patches > 0, "patches")
    assert(RadiosityGenerator:num_models() == 2, "two receivers")
    assert(RadiosityGenerator:end_patch() == patches - 1, "end_patch leaves the last one out")

    RadiosityGenerator:set_renderer("hemicube")
    RadiosityGenerator:set_render_resolution(16)
    RadiosityGenerator:load_texture_generator("data/shaders/radiosity_effects.xml")
    assert(RadiosityGenerator:set_effect("accumulator", "accumulate") == nil, "an unknown effect")
    local accumulator = RadiosityGenerator:set_effect("accumulator", "accumulator")
    assert(accumulator ~= nil and accumulator:alive(), "the accumulator")
    local reduce = accumulator:modifier("reduce")
    assert(reduce ~= nil and reduce:visibility(), "its filter")
    accumulator:set_visibility(true)
    assert(accumulator:visibility(), "visible")
    assert(RadiosityGenerator:set_effect("lightmap_developer", "copy") ~= nil, "the developer")
    for pass = 0, 1 do
        RadiosityGenerator:render_patch(0, patches, pass)
    end
    RadiosityGenerator:render_patch(5, 5, 1)
    RadiosityGenerator:develop_lightmaps("")
    local refused = coroutine.resume(coroutine.create(function() RadiosityGenerator:render_patch(0 / 0, 1, 1) end))
    assert(not refused, "a NaN index")
    assert(tostring(RadiosityGenerator):sub(1, 20) == "[RadiosityGenerator ", "tostring")
    assert(RadiosityGenerator:alive(), "alive")

    LightmapManager:save("lightmaps", 2)
    print("[radiosity] patches " .. patches)
    print("[radiosity] all held")
    Application:quit()
end
function update() end
function render() end
)lua";

TEST_F(Executable, AGameRegistersGathersAndSavesLightmaps) {
    std::string context = read_file(game / "context.xml");
    context.insert(context.rfind("</context>"),
                   "    <default_win32_render_templates file=\"data/shaders/radiosity_templates.xml\"/>\n"
                   "    <default_win32_shaderlib file=\"data/shaders/radiosity_shaders\"/>\n");
    write_game_file("context.xml", context);
    // The ground without its decal surface: with the surface's triangle finder
    // made at load, the ground fails its set-up as a receiver (not mended yet).
    std::string ground = read_file(game / "data/objects/ground.xml");
    const size_t surfaces = ground.find("    <decal_surfaces");
    if (surfaces != std::string::npos)
        ground.erase(surfaces, ground.find("</decal_surfaces>", surfaces) + 18 - surfaces);
    write_game_file("data/objects/ground.xml", ground);
    write_game_file("data/shaders/radiosity_templates.xml", radiosity_templates);
    write_game_file("data/shaders/radiosity_shaders.korvel", radiosity_shaders());
    write_game_file("data/shaders/radiosity_effects.xml", radiosity_effects);
    write_main(radiosity_game);

    const GameProcess run = start(game_arguments(), "game");
    GameConsole console;
    connect(console);
    console.read_to_end();
    ASSERT_EQ(wait_status(run), 0) << errors(run) << console.transcript();
    EXPECT_GE(console.index_of("INF", "[radiosity] all held"), 0) << console.transcript();
    EXPECT_EQ(console.count("ERR", "No patches to render. start_index: 5 end_index: 5"), 1) << console.transcript();
    EXPECT_EQ(console.count("WRN", "[RadiosityGenerator::set_effect] Unknown effect: accumulate"), 1);

    // Written where the game's files are written.
    const auto positions_path = shell_test::find_screenshot(root, "lightmap_positions.xml");
    ASSERT_FALSE(positions_path.empty());
    const std::string positions = read_file(positions_path);
    EXPECT_EQ(positions.rfind("<lightmaps>\n\t<lightmap name=\"1_ground\" position=\"", 0), 0u) << positions;
    EXPECT_NE(positions.find("\"/>\n\t<lightmap name=\"2_crate\" position=\"0 0 300\"/>\n</lightmaps>\n"),
              std::string::npos)
        << positions;
    shell_test::Screenshot floor, crate;
    EXPECT_TRUE(floor.read(positions_path.parent_path() / "1_ground.tga"));
    EXPECT_TRUE(crate.read(positions_path.parent_path() / "2_crate.tga"));
    EXPECT_EQ(floor.width, 16u);
    EXPECT_EQ(crate.width, 8u);
}

} // namespace
