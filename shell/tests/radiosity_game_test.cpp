// The radiosity generator and the lightmap manager in a running game: the
// sample's ground (lightmapped through its second uv set) and an emitting
// lamp above its middle are registered, allocated, gathered over two passes
// and saved; the Lua program ends with exit code 0 only when every assert
// held. The generator's texture generator reduces each view with a four-tap
// filter and copies the gathered light into the lightmaps.
#include "executable_fixture.h"
#include "game_console.h"
#include "sample_data.h"
#include "sample_screenshot.h"

#include "../../engine/korvelx/tests/support/shader_library_file.h"

#include <gtest/gtest.h>

#include <algorithm>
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
// device holds while "init" runs: the radiosity tests' patch allocation and
// filter, and a receiver that gives off its emission, as the sample's.
std::string radiosity_shaders() {
    kvl_test::ShaderLibraryFile file;
    file.add_simple_shader("FindPatches", kvl_test::find_patches_vertex, kvl_test::find_patches_pixel, "ambient");
    file.add_simple_shader("Receiver", kvl_test::receiver_vertex, kvl_test::sample_radiosity_emission_pixel, "ambient");
    file.add_simple_shader("RadiosityFilter", texgen_test::filter_vertex_code, kvl_test::radiosity_filter_pixel,
                           "ambient");
    return file.bytes();
}

// The lamp: a 1 m cube whose every face takes the ground's lightmap unwrap.
constexpr float lamp_half_side = 50.0f;
constexpr float lamp_height = 300.0f;
constexpr float lamp_emission = 40.0f;
std::string lamp_objects() {
    kvl_test::SceneObjects objects;
    objects.materials = {{"lamp"}};
    objects.meshes = {{"lamp", kvl_test::SceneShape::CUBE, lamp_half_side, {0.0f, 0.0f, 0.0f}, 0}};
    for (int face = 0; face < 6; ++face)
        for (float uv : kvl_test::sample_ground_lightmap_uvs())
            objects.meshes.front().lightmap_uvs.push_back(uv);
    return kvl_test::write_scene_objects(objects);
}

const char* const radiosity_game = R"lua(
function init()
    World:load("data/worlds/sample.xml")
    local ground = World:spawn_unit("ground", Vector3(0, 0, 0), Rotation())
    local lamp = World:spawn_unit("lamp", Vector3(0, 0, LAMP_HEIGHT), Rotation())
    -- The models, not the units' other objects: "*" lists them in no set order.
    local floor_model = ground:get_objects_by_type("model")[1]
    local lamp_model = lamp:get_objects_by_type("model")[1]
    assert(floor_model ~= nil and lamp_model ~= nil, "the units' models")
    print("[radiosity] models " .. floor_model:name() .. " " .. lamp_model:name())

    assert(getmetatable(LightmapManager).type_name == "LightmapManager", "the manager's class")
    -- The lightmap sets are the second uv sets.
    LightmapManager:add_model(1, floor_model, 1, 16, 16, 0.8, 0, false)
    LightmapManager:add_model(2, lamp_model, 1, 8, 8, 0.8, LAMP_EMISSION, false, false, "", "")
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

// The ground's lightmap texel nearest the point on the ground, through the
// unwrap of its second uv set (rows from the far edge).
struct Texel {
    uint32_t x, y;
};
Texel ground_texel(float x, float y, uint32_t side) {
    const float m = kvl_test::sample_ground_lightmap_margin, half = kvl_test::sample_ground_half_side;
    const float u = m + (1.0f - 2.0f * m) * (x + half) / (2.0f * half);
    const float v = m + (1.0f - 2.0f * m) * (half - y) / (2.0f * half);
    return {uint32_t(u * float(side)), uint32_t(v * float(side))};
}

TEST_F(Executable, AGameRegistersGathersAndSavesLightmaps) {
    std::string context = read_file(game / "context.xml");
    context.insert(context.rfind("</context>"),
                   "    <default_win32_render_templates file=\"data/shaders/radiosity_templates.xml\"/>\n"
                   "    <default_win32_shaderlib file=\"data/shaders/radiosity_shaders\"/>\n");
    write_game_file("context.xml", context);
    write_game_file("data/objects/lamp.korvel", lamp_objects());
    write_game_file("data/objects/lamp.xml", R"(<dynamic_object>
    <korvel file="data/objects/lamp.korvel" orientation_object="lamp"/><object name="lamp"/>
</dynamic_object>)");
    write_game_file("data/units/lamp.xml", R"(<unit slot="1" object="lamp.xml"/>)");
    write_game_file("data/shaders/radiosity_templates.xml", radiosity_templates);
    write_game_file("data/shaders/radiosity_shaders.korvel", radiosity_shaders());
    write_game_file("data/shaders/radiosity_effects.xml", radiosity_effects);
    std::string program = radiosity_game;
    for (const auto& [name, value] : {std::pair<std::string, float>{"LAMP_HEIGHT", lamp_height},
                                      std::pair<std::string, float>{"LAMP_EMISSION", lamp_emission}})
        program.insert(0, "local " + name + " = " + std::to_string(value) + "\n");
    write_main(program);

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
    // Both lightmaps, each model at its unit's place, in the text the
    // positions file is written in.
    EXPECT_EQ(read_file(positions_path), "<lightmaps>\n"
                                         "\t<lightmap name=\"1_ground\" position=\"0 0 0\"/>\n"
                                         "\t<lightmap name=\"2_lamp\" position=\"0 0 300\"/>\n"
                                         "</lightmaps>\n");
    shell_test::Screenshot floor, lamp;
    ASSERT_TRUE(floor.read(positions_path.parent_path() / "1_ground.tga"));
    ASSERT_TRUE(lamp.read(positions_path.parent_path() / "2_lamp.tga"));
    ASSERT_EQ(floor.width, 16u);
    ASSERT_EQ(floor.height, 16u);
    EXPECT_EQ(lamp.width, 8u);

    // Lit within 2 m of the lamp's axis (both passes see the lamp: in the
    // second it draws as a receiver, in its emission); 5 m and more off, where
    // the lamp lies more than five of its bounding radii ahead of a texel's
    // view, nothing.
    const auto lit = [&](float x, float y) {
        const Texel t = ground_texel(x, y, floor.width);
        return floor.channel(t.x, t.y, 0) + floor.channel(t.x, t.y, 1) + floor.channel(t.x, t.y, 2);
    };
    int dimmest_near = 3 * 255;
    for (float x : {-200.0f, -100.0f, -25.0f, 25.0f, 100.0f, 200.0f})
        for (float y : {-100.0f, -25.0f, 25.0f, 100.0f}) {
            EXPECT_GT(lit(x, y), 0) << x << " " << y;
            dimmest_near = std::min(dimmest_near, lit(x, y));
        }
    for (const auto& [x, y] : {std::pair{550.0f, 550.0f}, std::pair{-550.0f, 550.0f}, std::pair{550.0f, -550.0f},
                               std::pair{-550.0f, -550.0f}, std::pair{550.0f, 0.0f}, std::pair{0.0f, -550.0f}})
        EXPECT_LT(4 * lit(x, y), dimmest_near) << x << " " << y;
}

} // namespace
