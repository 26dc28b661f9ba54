// Custom geometry in the running game: a unit whose object file declares a
// custom geometry drawn with a textured material and a morph target. The
// program finds the geometry among the unit's objects, checks what
// add_channel and the setters answer, sets the morph target's expressions,
// and writes a quad with positions and texture coordinates that fills the view;
// the screenshot shows the texture's left half (red) on the left of the
// screen and its right half (blue) on the right. In front of it the morph
// target's base quad draws in green through a fixture shader that blends
// its three position streams by the target's weights: with A and B at 0.5
// the green rectangle is the blend of their quads' corners. The game ends
// 0 only when every assert held.
#include "executable_fixture.h"
#include "game_console.h"
#include "sample_data.h"
#include "sample_screenshot.h"
#include "korvel_file_writer.h"
#include "targa_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

namespace custom_geometry_game_test {

using shell_test::Executable;
using shell_test::GameConsole;
using shell_test::GameProcess;

// Positions through the drawn camera; the texel of the texture coordinate.
void add_unlit_textured(kvl_test::ShaderLibraryFile& library) {
    library.add_simple_shader("UnlitTextured", R"(#version 330 core
in vec3 in_POSITION0;
in vec2 in_TEXCOORD0;
uniform mat4 view_proj_matrix;
out vec2 uv;
void main() {
    gl_Position = view_proj_matrix * vec4(in_POSITION0, 1.0);
    uv = in_TEXCOORD0;
}
)",
                              R"(#version 330 core
in vec2 uv;
layout(binding = 0) uniform sampler2D diffuse_texture;
void main() { out_COLOR0 = vec4(texture(diffuse_texture, uv).rgb, 1.0); }
)",
                              "opaque");
}

// The morph streams' positions blended by "weights", in green; and a
// method that draws nothing, for the expressions' own models.
void add_morph_blend(kvl_test::ShaderLibraryFile& library) {
    library.add_simple_shader("MorphBlend", R"(#version 330 core
in vec3 in_POSITION0;
in vec3 in_POSITION1;
in vec3 in_POSITION2;
uniform mat4 view_proj_matrix;
uniform float ref_weights[3];
void main() {
    vec3 p = in_POSITION0 * ref_weights[0] + in_POSITION1 * ref_weights[1] + in_POSITION2 * ref_weights[2];
    gl_Position = view_proj_matrix * vec4(p, 1.0);
}
)",
                              R"(#version 330 core
void main() { out_COLOR0 = vec4(0.0, 1.0, 0.0, 1.0); }
)",
                              "opaque");
    library.add_simple_shader("Nothing", R"(#version 330 core
in vec3 in_POSITION0;
uniform mat4 view_proj_matrix;
void main() { gl_Position = view_proj_matrix * vec4(in_POSITION0, 1.0); }
)",
                              R"(#version 330 core
void main() { discard; }
)",
                              "opaque");
}

// The morph target's quads, 500 in front of the camera (half way to the
// textured quad), in the unit's x-z plane: x0, x1, z0, z1 about the view's
// centre.
struct MorphRect {
    double x0, x1, z0, z1;
};
constexpr double morph_ahead = 500.0;
constexpr MorphRect morph_base{-40, 40, 40, 100}, morph_a{-60, 20, 40, 100}, morph_b{-40, 40, 60, 140};

kvl_test::KorvelModel morph_model(const char* name, const MorphRect& r, const char* material) {
    kvl_test::KorvelModel model = kvl_test::korvel_model(name, 6, 1, material);
    const double corners[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
    for (const auto& c : corners)
        model.positions.push_back({float(c[0] ? r.x1 : r.x0), float(-morph_ahead), float(c[1] ? r.z1 : r.z0)});
    model.with_uv0 = true;
    return model;
}

// 64 by 64 texels: red on the left half, blue on the right.
std::string halves_texture() {
    std::string bytes = kvl_test::targa_header_32(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            bytes += x < 32 ? std::string{char(0), char(0), char(255), char(255)}
                           : std::string{char(255), char(0), char(0), char(255)};
    return bytes;
}

// The camera 1000 in front of the quad, looking at its middle along +y (its
// right is +x); the quad, 10000 across, fills the view, and the texture
// repeats every 2000 along it.
const char* const quad_program = R"lua(
local function fails(f)
    local ok, message = coroutine.resume(coroutine.create(f))
    return not ok and tostring(message) or nil
end
local frames = 0
local viewport

function init()
    viewport = Application:create_world_viewport(0, 0, 1, 1)
    Application:set_clear_color("world", Vector3(0, 0, 0))
    local camera = World:create_camera()
    local eye, target = Vector3(0, -1000, 3000), Vector3(0, 0, 3000)
    camera:set_position(eye)
    camera:set_far_range(10000)
    local director = viewport:director()
    local view = director:make_camera(camera, "fixed")
    view:set_camera(eye)
    view:set_target(target)
    director:set_camera(view)

    local unit = World:spawn_unit("quad", Vector3(0, 0, 3000), Rotation())
    local found = unit:get_objects_by_type("custom_geometry")
    assert(#found == 1, "one custom geometry: " .. #found)
    local g = found[1]
    assert(g:name() == "quad", "its name: " .. tostring(g:name()))
    assert(g:material() ~= nil, "its material")
    assert(tostring(g):find("^%[CustomGeometry "), tostring(g))
    local p = g:add_channel("position", "float3")
    local t = g:add_channel("uv0", "float2")
    assert(p == 1 and t == 7, "channel ids " .. p .. " " .. t)
    assert(g:add_channel("position", "float2") == 1, "a usage again")
    assert(g:add_channel("colour", "float4") == -1, "an unknown usage")
    assert(g:add_channel("uv1", "double") == -1, "an unknown type")
    local message = fails(function() g:set_float(t, 0, 1) end)
    assert(message and message:find("Channel not of type CT_FLOAT1", 1, true), tostring(message))
    message = fails(function() g:set_float3(t + 1, 0, 1, 2, 3) end)
    assert(message and message:find("Channel not found", 1, true), tostring(message))
    message = fails(function() g:set_float3(p, -1, 1, 2, 3) end)
    assert(message and message:find("Negative index", 1, true), tostring(message))

    -- The unit's morph target takes up to three weighted expressions.
    unit:set_morph_target_expressions("face", "A", 0.5, "B", 0.5)
    message = fails(function() unit:set_morph_target_expressions("face", "A", 0.1, "B", 0.1, "rest", 0.1, "A", 0.1) end)
    assert(message and message:find("Exceeding max number of simultaneous expressions supported (3)", 1, true),
        tostring(message))
    message = fails(function() unit:set_morph_target_expressions("frown", "A", 1) end)
    assert(message and message:find("Could not find morph target interface for: frown", 1, true), tostring(message))

    -- Two triangles in the unit's x-z plane, u along x: the texture's halves
    -- meet in the middle of the view, 2000 across, wider than the view.
    local corners = {{-5000, -5000}, {5000, -5000}, {5000, 5000}, {-5000, -5000}, {5000, 5000}, {-5000, 5000}}
    for i, c in ipairs(corners) do
        g:set_float3(p, i - 1, c[1], 0, c[2])
        g:set_float2(t, i - 1, 0.5 + c[1] / 2000, 0.5 + c[2] / 2000)
    end
end

function update()
    frames = frames + 1
end

function render()
    Application:render("World", viewport)
    if frames == 10 then
        Application:screenshot("quad.tga")
    elseif frames == 30 then
        print("[custom geometry] every assert held")
        Application:quit()
    end
end
)lua";

TEST_F(Executable, AProgramWritesAUnitsCustomGeometryAndTheScreenShowsIt) {
    namespace fs = std::filesystem;
    for (const char* folder : {"data/units", "data/objects", "units", "db/textures"})
        fs::create_directories(game / folder);
    kvl_test::ShaderLibraryFile library = kvl_test::sample_shader_file();
    add_unlit_textured(library);
    add_morph_blend(library);
    write_game_file("data/shaders/win32/default_shaders.korvel", library.bytes());
    std::string templates = read_file(game / "data/shaders/default_render_templates.xml");
    const size_t end = templates.find("</render_templates>");
    ASSERT_NE(end, std::string::npos);
    templates.insert(end, R"(<render_template name="UnlitTextured"><technique name="default">)"
                          R"(<method name="UnlitTextured"/></technique></render_template>)"
                          R"(<render_template name="MorphBlend"><technique name="default">)"
                          R"(<method name="MorphBlend"/></technique></render_template>)"
                          R"(<render_template name="Nothing"><technique name="default">)"
                          R"(<method name="Nothing"/></technique></render_template>)");
    write_game_file("data/shaders/default_render_templates.xml", templates);
    write_game_file("db/textures/halves.tga", halves_texture());
    write_game_file("db/quad_materials.xml", R"(<materials><material name="halves" render_template="UnlitTextured">)"
                                             R"(<diffuse_texture file="halves"/></material><material name="plain"/>)"
                                             R"(<material name="morph" render_template="MorphBlend"/>)"
                                             R"(<material name="hidden" render_template="Nothing"/></materials>)");
    std::string index = read_file(game / "db/index.xml");
    const size_t index_end = index.find("</database>");
    ASSERT_NE(index_end, std::string::npos);
    index.insert(index_end, "    <entry type=\"material_config\" name=\"quad_materials\" extension=\"xml\" "
                            "path=\"quad_materials.xml\"/>\n"
                            "    <entry type=\"texture\" name=\"halves\" extension=\"tga\" path=\"textures/halves.tga\">"
                            "<metadata key=\"width\" value=\"64\"/><metadata key=\"height\" value=\"64\"/>"
                            "<metadata key=\"content_type\" value=\"COLORMAP\"/></entry>\n");
    write_game_file("db/index.xml", index);
    // The morph target's three quads: the base drawn blended, A and B not themselves.
    write_game_file("units/quad.korvel",
                    kvl_test::write_korvel_file(kvl_test::korvel_file(
                        {"root"}, {morph_model("face_base", morph_base, "morph"),
                                   morph_model("face_a", morph_a, "hidden"), morph_model("face_b", morph_b, "hidden")})));
    write_game_file("data/objects/quad.xml",
                    R"(<dynamic_object><korvel file="units/quad.korvel" orientation_object="root" materials="quad_materials"/>
                       <object name="root"/><object name="face_*"/><custom_geometry name="quad" material="halves"/>
                       <morph_target name="face" base="face_base"><expression name="rest" object="face_base"/>
                       <expression name="A" object="face_a"/><expression name="B" object="face_b"/></morph_target>
                       </dynamic_object>)");
    write_game_file("data/units/quad.xml", R"(<unit slot="6" object="quad.xml"/>)");
    write_main(quad_program);

    const GameProcess run = start(game_arguments(), "game");
    GameConsole console;
    connect(console);
    console.read_to_end();
    const std::string log = console.transcript();
    ASSERT_EQ(wait_status(run), 0) << log << errors(run) << output(run);
    EXPECT_GE(console.index_of("INF", "[custom geometry] every assert held"), 0) << log;
    for (const auto& line : console.lines())
        EXPECT_TRUE(line.channel != "ERR" || line.text.find("[SceneModel") == std::string::npos) << line.text;

    shell_test::Screenshot shot;
    ASSERT_TRUE(shot.read(shell_test::find_screenshot(root, "quad.tga"))) << log;
    ASSERT_GT(shot.width, 64u);
    ASSERT_GT(shot.height, 64u);
    const struct {
        uint32_t x, y;
        int rgb[3];
    } probes[] = {{shot.width / 4, shot.height / 2, {255, 0, 0}},
                  {shot.width / 10, shot.height / 10, {255, 0, 0}},
                  {shot.width * 3 / 4, shot.height / 2, {0, 0, 255}},
                  {shot.width * 9 / 10, shot.height * 9 / 10, {0, 0, 255}}};
    for (const auto& p : probes)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(shot.channel(p.x, p.y, k), p.rgb[k], 8) << p.x << ", " << p.y << " channel " << k;

    // The green pixels fill the projection (field of view pi/4 across,
    // aspect ratio 4/3) of the corners' blend, A and B at 0.5 each.
    const MorphRect blend{0.5 * (morph_a.x0 + morph_b.x0), 0.5 * (morph_a.x1 + morph_b.x1),
                          0.5 * (morph_a.z0 + morph_b.z0), 0.5 * (morph_a.z1 + morph_b.z1)};
    const double reach = morph_ahead * std::tan(M_PI / 8.0);
    const shell_test::PixelRect expected{(1.0 + blend.x0 / reach) * 0.5 * shot.width,
                                         (1.0 - 4.0 / 3.0 * blend.z1 / reach) * 0.5 * shot.height,
                                         (1.0 + blend.x1 / reach) * 0.5 * shot.width,
                                         (1.0 - 4.0 / 3.0 * blend.z0 / reach) * 0.5 * shot.height};
    uint32_t missing = 0, stray = 0, inside = 0;
    for (uint32_t y = 0; y < shot.height; ++y)
        for (uint32_t x = 0; x < shot.width; ++x) {
            const bool green = shot.channel(x, y, 0) < 8 && shot.channel(x, y, 1) > 247 && shot.channel(x, y, 2) < 8;
            const double cx = x + 0.5, cy = y + 0.5;
            if (expected.contains(cx, cy, -2.0)) {
                ++inside;
                missing += !green;
            } else if (!expected.contains(cx, cy, 2.0)) {
                stray += green;
            }
        }
    EXPECT_GT(inside, 1000u);
    EXPECT_EQ(missing, 0u);
    EXPECT_EQ(stray, 0u);
}

} // namespace custom_geometry_game_test
