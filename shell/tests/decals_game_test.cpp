// Decals in the running game on llvmpipe: a ground unit whose decal
// surfaces are two meshes of its one plane, "floor_a" and "floor_b", whose
// decal materials call for the types "over" (red, through a texture with
// holes) and "under" (blue, a white texture). The program projects one
// request onto both (each type, from the same seeds, cuts the same square:
// red over blue, blue showing only through the holes), checks what the
// requests and picks answer, switches "floor_a" off (its object's decals
// go), projects again (blue alone), deletes the unit (its decals go with
// it), taking a picture after each step; status 0 only when every assert
// held.
#include "executable_fixture.h"
#include "game_console.h"
#include "sample_screenshot.h"
#include "sample_data.h"
#include "targa_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace decals_game_test {

using shell_test::Executable;
using shell_test::GameConsole;
using shell_test::GameProcess;

const char* const DECALS_GAME = R"lua(
local sample_scene = require("sample_scene")
local frames, view, ground, other, surface = 0, nil, nil, nil, nil

local function fails(f)
    local ok, message = coroutine.resume(coroutine.create(f))
    return not ok and tostring(message) or nil
end

local function near(a, b) return (a - b):length() < 0.5 end

function init()
    World:load("data/worlds/sample.xml")
    World:set_gravity(Vector3(0, 0, 0))
    ground = World:spawn_unit("dc_ground", Vector3(0, 0, 0), Rotation())
    other = World:spawn_unit("dc_ground", Vector3(5000, 0, 0), Rotation())
    Application:set_clear_color("world", Vector3(0.3, 0.3, 0.3))
    view = Application:create_world_viewport(0, 0, 1, 1)
    sample_scene.light(World)
    local camera = sample_scene.make_view(World, view, Vector3(100, -500, 1400), Vector3(100, 50, 0), 10)
    camera:set_far_range(5000)

    local surfaces = ground:get_objects_by_type("decal_surface")
    assert(#surfaces == 1, "one decal surface: " .. #surfaces)
    surface = surfaces[1]
    assert(tostring(surface):find("^%[DecalSurface "), tostring(surface))
    assert(surface.type_name == "DecalSurface", tostring(surface.type_name))
    assert(surface:default_material() == "dirt", "default " .. tostring(surface:default_material()))
    assert(surface:first_material() == "dirt", "first " .. tostring(surface:first_material()))
    local wrong = fails(function() World:project_decal("hit", Vector3(0, 0, 0), 7) end)
    assert(wrong and wrong:find("project_decal", 1, true), "a direction that is no vector: " .. tostring(wrong))
end

function update()
    frames = frames + 1
    if frames == 5 then
        -- Zero normal: no filter, the first redirect; the mesh's material
        -- beats the surface's default, 112 away at the unit's place.
        local effect = World:project_decal("hit", Vector3(100, 50, 0), Vector3(0, 0, -1))
        assert(effect == "steep", "the effect: " .. tostring(effect))
        assert(World:project_decal("nothing_at_all", Vector3(100, 50, 0), Vector3(0, 0, -1)) == "", "an unknown name")
        -- The other unit, left out, gives nothing; not left out, its effect.
        local left = World:project_decal("hit", Vector3(5100, 50, 0), Vector3(0, 0, -1), other)
        assert(left == "", "the left-out unit: " .. tostring(left))
        assert(World:project_decal("hit", Vector3(5100, 50, 0), Vector3(0, 0, -1), Vector3(0, 0, 1),
                                   Vector3(0, 0, 1)) == "dust", "seen at 90 degrees")

        local material, position, normal = World:pick_decal_material(Vector3(100, 50, 500), Vector3(100, 50, -500))
        assert(material == "floor_a", "the picked material: " .. tostring(material))
        assert(position and near(position, Vector3(100, 50, 0)), "the hit: " .. tostring(position))
        assert(normal and near(normal, Vector3(0, 0, 1)), "the normal: " .. tostring(normal))
        local missed, nowhere = World:pick_decal_material(ground, Vector3(100, 50, 500), Vector3(100, 50, 100))
        assert(missed == "dirt" and nowhere == nil, "a miss: the default, no hit: " .. tostring(missed))
        local effect_hit = World:pick_decal_effect("hit", Vector3(100, 50, 500), Vector3(100, 50, -500))
        assert(effect_hit == "dust", "max_angle 45 never answers: " .. tostring(effect_hit))
    elseif frames == 15 then
        surface:set_mesh_enabled("floor_a", false)
    elseif frames == 25 then
        World:project_decal("hit", Vector3(100, 50, 0), Vector3(0, 0, -1))
    elseif frames == 35 then
        World:delete_unit(ground)
    end
end

function render()
    Application:render("World", view)
    if frames == 10 then Application:screenshot("decal_both.tga")
    elseif frames == 20 then Application:screenshot("decal_off.tga")
    elseif frames == 30 then Application:screenshot("decal_under.tga")
    elseif frames == 40 then Application:screenshot("decal_gone.tga")
    elseif frames == 42 then
        print("[decals] all held")
        Application:quit()
    end
end
)lua";

const char* const DECALS_FILE = R"(<decals>
    <pools><pool name="main" memory="500"/></pools>
    <decal_type name="under" release="1" sustain="1000" color="0 0 255" texture="dc_white" render_template="DecalTextured"
                size_min="200 200 200" size_max="400 400 400" rotate_min="0" rotate_max="90">
        <variation pivot="0.5 0.5 0.5"/><variation pivot="0.3 0.3 0.5"/><variation pivot="0.7 0.6 0.5"/>
    </decal_type>
    <decal_type name="over" release="1" sustain="1000" color="255 0 0" texture="dc_holes" render_template="DecalTextured"
                size_min="200 200 200" size_max="400 400 400" rotate_min="0" rotate_max="90">
        <variation pivot="0.5 0.5 0.5"/><variation pivot="0.3 0.3 0.5"/><variation pivot="0.7 0.6 0.5"/>
    </decal_type>
    <material name="floor_a">
        <effect name="hit"><entry decal_type="over"/><entry redirect="steep" max_angle="45"/><entry redirect="dust"/></effect>
    </material>
    <material name="floor_b"><effect name="hit" decal_type="under"/></material>
    <material name="dirt"><effect name="hit" redirect="dirt_puff"/></material>
</decals>)";

// 8 x 8 texels; holes: opaque and clear blocks of 2 x 2.
std::string texture(bool holes) {
    std::string bytes = kvl_test::targa_header_32(8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            bytes += !holes || ((x / 2 + y / 2) % 2 == 0) ? std::string(4, char(255)) : std::string(4, char(0));
    return bytes;
}

struct Counts {
    size_t red = 0;
    size_t blue = 0;
    // Pixels of neither colour between the first and the last coloured
    // pixel of their row: the ground seen through the decal.
    size_t gaps = 0;
};

Counts count(const shell_test::Screenshot& shot) {
    Counts counts;
    for (uint32_t y = 0; y < shot.height; ++y) {
        int64_t first = -1, last = -1;
        size_t coloured = 0;
        for (uint32_t x = 0; x < shot.width; ++x) {
            const int r = shot.channel(x, y, 0), g = shot.channel(x, y, 1), b = shot.channel(x, y, 2);
            const bool red = r > g + 60 && r > b + 60, blue = b > r + 60 && b > g + 60;
            counts.red += red;
            counts.blue += blue;
            if (red || blue) {
                if (first < 0)
                    first = x;
                last = x;
                ++coloured;
            }
        }
        if (first >= 0)
            counts.gaps += size_t(last - first + 1) - coloured;
    }
    return counts;
}

// The decal's colour through its texture's solid texels, above the ground
// in the world's transparent layer.
void add_decal_shader(kvl_test::ShaderLibraryFile& library) {
    library.add_simple_shader("DecalTextured", R"(#version 330 core
in vec3 in_POSITION0;
in vec4 in_COLOR0;
in vec2 in_TEXCOORD0;
uniform mat4 view_proj_matrix;
out vec4 colour;
out vec2 uv;
void main() {
    gl_Position = view_proj_matrix * vec4(in_POSITION0, 1.0);
    colour = in_COLOR0;
    uv = in_TEXCOORD0;
}
)",
                              R"(#version 330 core
in vec4 colour;
in vec2 uv;
layout(binding = 0) uniform sampler2D diffuse_texture;
void main() {
    vec4 texel = texture(diffuse_texture, uv);
    if (texel.a < 0.5)
        discard;
    out_COLOR0 = colour * vec4(texel.rgb, 1.0);
}
)",
                              "transparent");
}

TEST_F(Executable, DecalsLandOnUnitsSurfacesAndGoWithTheirMeshesAndUnits) {
    kvl_test::ShaderLibraryFile library = kvl_test::sample_shader_file();
    add_decal_shader(library);
    write_game_file("data/shaders/win32/default_shaders.korvel", library.bytes());
    std::string templates = read_file(game / "data/shaders/default_render_templates.xml");
    ASSERT_NE(templates.find("</render_templates>"), std::string::npos);
    templates.insert(templates.find("</render_templates>"),
                     R"(<render_template name="DecalTextured"><technique name="default">)"
                     R"(<method name="DecalTextured"/></technique></render_template>)");
    write_game_file("data/shaders/default_render_templates.xml", templates);
    std::string context = read_file(game / "context.xml");
    context.insert(context.rfind("</context>"), "    <decals file=\"data/settings/decals.xml\"/>\n");
    write_game_file("context.xml", context);
    write_game_file("data/settings/decals.xml", DECALS_FILE);
    std::filesystem::create_directories(game / "db/textures");
    write_game_file("db/textures/dc_white.tga", texture(false));
    write_game_file("db/textures/dc_holes.tga", texture(true));
    std::string index = read_file(game / "db/index.xml");
    for (const char* name : {"dc_white", "dc_holes"})
        index.insert(index.rfind("</database>"), std::string("    <entry type=\"texture\" name=\"") + name +
                                                     "\" extension=\"tga\" path=\"textures/" + name +
                                                     ".tga\"><metadata key=\"width\" value=\"8\"/>"
                                                     "<metadata key=\"height\" value=\"8\"/>"
                                                     "<metadata key=\"content_type\" value=\"COLORMAP\"/></entry>\n");
    write_game_file("db/index.xml", index);
    write_game_file("data/units/dc_ground.xml", R"(<unit slot="1" object="dc_ground.xml"/>)");
    write_game_file("data/objects/dc_ground.xml", R"(<dynamic_object>
    <korvel file="data/objects/ground.korvel" orientation_object="ground"/>
    <object name="ground"/>
    <body name="ground" template="ground"><object name="ground" collision_type="box"/></body>
    <decal_surfaces default_material="dirt">
        <ds_mesh object="ground" name="floor_a" material="floor_a"/>
        <ds_mesh object="gro*" name="floor_b" material="floor_b"/>
    </decal_surfaces>
</dynamic_object>)");
    write_main(DECALS_GAME);

    const GameProcess run = start(game_arguments(), "decals");
    GameConsole console;
    connect(console);
    console.read_to_end();
    ASSERT_EQ(wait_status(run), 0) << errors(run) << console.transcript();
    EXPECT_GE(console.index_of("INF", "[decals] all held"), 0) << console.transcript();
    for (const auto& line : console.lines())
        EXPECT_TRUE(line.channel != "ERR" || line.text.find("Decal") == std::string::npos) << line.text;

    const auto picture = [&](const char* file) {
        shell_test::Screenshot shot;
        const auto path = shell_test::find_screenshot(root, file);
        EXPECT_TRUE(shot.read(path)) << file;
        std::filesystem::rename(path, root / (std::string("seen_") + file));
        return std::make_pair(count(shot), size_t{shot.width} * shot.height);
    };
    {
        SCOPED_TRACE("both types");
        const auto [both, pixels] = picture("decal_both.tga");
        // Red through the texture's solid half, blue through its holes, over
        // one and the same square.
        EXPECT_GT(both.red, pixels / 100);
        EXPECT_GT(both.blue, pixels / 100);
        const double red_share = double(both.red) / double(both.red + both.blue);
        EXPECT_GT(red_share, 0.35);
        EXPECT_LT(red_share, 0.65);
        // Another square under the holes would leave ground in them, or a
        // blue rim around the red.
        EXPECT_LT(both.gaps, (both.red + both.blue) / 50);
    }
    {
        SCOPED_TRACE("floor_a off");
        const auto [off, pixels] = picture("decal_off.tga");
        EXPECT_EQ(off.red, 0u);
        EXPECT_EQ(off.blue, 0u);
    }
    {
        SCOPED_TRACE("under alone");
        const auto [under, pixels] = picture("decal_under.tga");
        EXPECT_EQ(under.red, 0u);
        EXPECT_GT(under.blue, pixels / 100);
    }
    {
        SCOPED_TRACE("unit gone");
        const auto [gone, pixels] = picture("decal_gone.tga");
        EXPECT_EQ(gone.red, 0u);
        EXPECT_EQ(gone.blue, 0u);
    }
}

} // namespace decals_game_test

namespace decals_game_test {

// A decal type naming a pool the file lacks ends the start-up.
TEST_F(Executable, ADecalTypeOfAMissingPoolEndsTheStartUp) {
    std::string context = read_file(game / "context.xml");
    context.insert(context.rfind("</context>"), "    <decals file=\"data/settings/decals.xml\"/>\n");
    write_game_file("context.xml", context);
    write_game_file("data/settings/decals.xml", R"(<decals><pools><pool name="main" memory="10"/></pools>
        <decal_type name="a" pool="nowhere" release="1" size="1 1 1"/></decals>)");
    write_main("function init() print('[decals] started') Application:quit() end");
    const GameProcess run = start(game_arguments(), "bad_pool");
    GameConsole console;
    connect(console);
    console.read_to_end();
    EXPECT_NE(wait_status(run), 0);
    EXPECT_LT(console.index_of("INF", "[decals] started"), 0) << console.transcript();
    const std::string said = console.transcript() + output(run) + errors(run);
    EXPECT_NE(said.find("Unknown decal pool nowhere"), std::string::npos) << said;
}

} // namespace decals_game_test
