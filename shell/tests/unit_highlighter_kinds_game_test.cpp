// The unit highlighter over the kinds of object a unit holds, in the running
// game on llvmpipe: one unit whose model file has a plain model on the left,
// a level-of-detail object of two steps in the middle and a batched model
// (an instance struct's) on the right, each a flat square facing the camera.
// Plain and level-of-detail models take the red highlight, batched ones the
// blue. Under an empty name filter only the level-of-detail object shows;
// under "*" all three do; under "plain*" the plain model and the
// level-of-detail object. Then a unit of two skinned squares, one with two
// bone weights a vertex (left, green highlight) and one with four (right,
// blue). Status 0 only when the program ran through.
#include "executable_fixture.h"
#include "game_console.h"
#include "korvel_file_writer.h"

#include "korvelx/geometry/vertex_channel.h"
#include "highlighter_game.h"
#include "sample_screenshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace {
namespace unit_highlighter_kinds_game_test {

using shell_test::Executable;
using shell_test::GameConsole;
using shell_test::GameProcess;
using highlighter_game::count_thirds;
using highlighter_game::highlight_scene;
using highlighter_game::expect_in_thirds;
using highlighter_game::Thirds;

const char* const KINDS_GAME = R"lua(
local frames, view, mixed, H = 0, nil, nil, nil

local function highlight(...)
    H:remove_unit(mixed)
    H:set_name_filter(...)
    H:add_unit(mixed, "mix")
end

function init()
    view = load_highlight_scene()
    mixed = World:spawn_unit("hl_mixed", Vector3(0, 0, 0), Rotation())
    H = World:unit_manager():unit_highlighter()
    H:add_config("mix", "hl_red", "hl_red", nil, nil, "hl_blue")
    H:add_config("skin", "hl_red", "hl_green", "hl_red", "hl_blue")
end

function update()
    frames = frames + 1
    if frames == 5 then highlight()
    elseif frames == 15 then highlight("*")
    elseif frames == 25 then highlight("plain*")
    elseif frames == 35 then
        World:delete_unit(mixed)
        mixed = World:spawn_unit("hl_skinned", Vector3(0, 0, 0), Rotation())
        H:set_name_filter("*")
        H:add_unit(mixed, "skin")
    end
end

local shots = {[14] = "kinds_empty.tga", [24] = "kinds_all.tga", [34] = "kinds_plain.tga", [44] = "kinds_skinned.tga"}
function render() render_highlight_shots(view, frames, shots, 46, "[highlighter] kinds drawn") end
)lua";

// The highlights under the sample's light, and the unit's own dark grey
// (a batched model's material must name its template).
const char* const MATERIALS = R"(<materials>
    <material name="plain" render_template="VertexColor" diffuse_color="40 40 40"/>
    <material name="hl_red" render_template="VertexColor" diffuse_color="255 0 0"/>
    <material name="hl_blue" render_template="VertexColor" diffuse_color="0 0 255"/>
    <material name="hl_green" render_template="VertexColor" diffuse_color="0 255 0"/>
</materials>)";

// A square of side 160 standing at x = centre, 20 to 180 high, facing -y,
// drawn from both sides; normals towards the camera.
kvl_test::KorvelModel square(const std::string& name, float centre, uint32_t bone_weights = kvl::CT_NONE) {
    kvl_test::KorvelModel model = kvl_test::korvel_model(name, 12);
    model.bone_weights = bone_weights;
    const float l = centre - 80, r = centre + 80, b = 20, t = 180;
    model.positions = {{l, 0, b}, {r, 0, b}, {r, 0, t}, {l, 0, b}, {r, 0, t}, {l, 0, t},
                       {l, 0, b}, {r, 0, t}, {r, 0, b}, {l, 0, b}, {l, 0, t}, {r, 0, t}};
    model.normals.assign(12, {0, -1, 0});
    return model;
}

TEST_F(Executable, TheHighlighterDrawsPlainLevelOfDetailBatchedAndSkinnedModels) {
    namespace fs = std::filesystem;
    std::string index = read_file(game / "db/index.xml");
    index.insert(index.rfind("</database>"),
                 "    <entry type=\"material_config\" name=\"mix_config\" extension=\"xml\" path=\"materials/mix.xml\"/>\n");
    write_game_file("db/index.xml", index);
    fs::create_directories(game / "db/materials");
    write_game_file("db/materials/mix.xml", MATERIALS);
    fs::create_directories(game / "data/settings");
    write_game_file("data/settings/instance_structs.xml", R"(<instance_structs>
    <instance_struct name="tiles" instances_per_batch="8"><variable type="world_tm" name="world_tm"/></instance_struct>
</instance_structs>)");
    fs::create_directories(game / "units");
    write_game_file("units/hl_mixed.korvel",
                    kvl_test::write_korvel_file(kvl_test::korvel_file(
                        {"root"}, {square("plain_square", -250), square("lod_near", 0), square("lod_far", 0),
                                   square("batched_square", 250)})));
    write_game_file("data/objects/hl_mixed.xml", R"(<dynamic_object>
    <korvel file="units/hl_mixed.korvel" orientation_object="root" materials="mix_config"/>
    <object name="root"/>
    <object name="plain_square"/>
    <object name="batched_square" instance_struct="tiles"/>
    <lod_object name="look"><step name="lod_near" max_distance="5000"/><step name="lod_far"/></lod_object>
</dynamic_object>)");
    write_game_file("data/units/hl_mixed.xml", R"(<unit slot="2" object="hl_mixed.xml"/>)");
    write_game_file("units/hl_skinned.korvel",
                    kvl_test::write_korvel_file(kvl_test::korvel_file(
                        {"root"}, {square("skin2_square", -250, kvl::CT_FLOAT2), square("skin4_square", 250, kvl::CT_FLOAT4)})));
    write_game_file("data/objects/hl_skinned.xml", R"(<dynamic_object>
    <korvel file="units/hl_skinned.korvel" orientation_object="root" materials="mix_config"/>
    <object name="root"/>
    <object name="skin2_square"/>
    <object name="skin4_square"/>
</dynamic_object>)");
    write_game_file("data/units/hl_skinned.xml", R"(<unit slot="2" object="hl_skinned.xml"/>)");
    write_main(std::string(highlight_scene) + KINDS_GAME);

    const GameProcess run = start(game_arguments(), "kinds");
    GameConsole console;
    connect(console);
    console.read_to_end();
    ASSERT_EQ(wait_status(run), 0) << errors(run) << console.transcript();
    EXPECT_GE(console.index_of("INF", "[highlighter] kinds drawn"), 0) << console.transcript();

    // Left plain, middle level of detail, right batched.
    struct Expected {
        const char* file;
        std::array<bool, 3> red;
        std::array<bool, 3> green;
        std::array<bool, 3> blue;
    };
    const Expected pictures[] = {
        {"kinds_empty.tga", {false, true, false}, {}, {}},
        {"kinds_all.tga", {true, true, false}, {}, {false, false, true}},
        {"kinds_plain.tga", {true, true, false}, {}, {}},
        {"kinds_skinned.tga", {}, {true, false, false}, {false, false, true}},
    };
    for (const Expected& each : pictures) {
        SCOPED_TRACE(each.file);
        const auto path = shell_test::find_screenshot(root, each.file);
        shell_test::Screenshot shot;
        ASSERT_TRUE(shot.read(path)) << output(run);
        const Thirds thirds = count_thirds(shot);
        const size_t plenty = size_t{shot.width} * shot.height / 200;
        expect_in_thirds(thirds.red, each.red, plenty, "red");
        expect_in_thirds(thirds.green, each.green, plenty, "green");
        expect_in_thirds(thirds.blue, each.blue, plenty, "blue");
    }
}

} // namespace unit_highlighter_kinds_game_test
} // namespace
