// Cloth in the running game: a unit whose object file hangs a sheet from
// its two top corners. The program finds it through the cloth manager,
// casts rays at it, reads its vertex groups, and lets it fall by detaching
// the corners. The game ends 0 only when every check held.
#include "executable_fixture.h"
#include "game_console.h"

#include "../../engine/application/tests/physics/cloth/cloth_models.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace cloth_game_test {

using shell_test::Executable;
using shell_test::GameConsole;
using shell_test::GameProcess;

// A 40 cm sheet of 4 by 4 cells in the x-z plane; its top corners (20 and
// 24) carry the tag of the group "top", which the cloth is hung by. Two
// more cloths name a missing object and one of two materials: each is
// refused with a line, and the unit is made with the first.
std::string flag_models() {
    cloth_test::ClothMesh sheet = cloth_test::square_mesh("sheet", 4, 40.0f);
    sheet.tags.assign(sheet.positions.size(), 0xFF000000u);
    sheet.tags[20] = sheet.tags[24] = 0xFFFFFFFFu;
    for (const kvl::Vector3& p : sheet.positions)
        sheet.uv0.push_back({p.x / 40.0f, p.z / 40.0f});
    // A second model with two materials: no cloth can take its place.
    cloth_test::ClothMesh twice = cloth_test::square_mesh("twice", 1, 10.0f);
    twice.materials = 2;
    return cloth_test::cloth_models_bytes({sheet, twice});
}

const char* const flag_object = R"(<dynamic_object><korvel file="units/flag.korvel" orientation_object="sheet"/>
    <object name="sheet"/><object name="twice"/>
    <cloth name="flag" mesh="sheet" bending_stiffness="0.5" solver_iterations="4">
        <vertex_group name="top" color="255 255 255"/>
        <attach group="top"/>
    </cloth>
    <cloth name="nowhere" object="missing"/>
    <cloth name="doubled" object="twice"/>
    </dynamic_object>)";

// Positions in cm; the sheet hangs from 10 m up.
const char* const flag_program = R"lua(
local function near(a, b, within) return math.abs(a - b) <= within end
local function fails(f)
    local ok, message = coroutine.resume(coroutine.create(f))
    return not ok and message or nil
end
function init()
    World:load("data/worlds/sample.xml")
    flag = World:spawn_unit("flag", Vector3(0, 0, 1000), Rotation())
    frame = 0
end
function update()
    frame = frame + 1
    assert(frame < 200000, "let go, the sheet never fell")
    if frame == 60 then
        local found = ClothManager:find_cloths(Vector3(-500, -500, 500), Vector3(500, 500, 1500))
        assert(#found == 1, "one cloth in the box: " .. #found)
        cloth = found[1]
        assert(cloth:name() == "flag", "its name: " .. tostring(cloth:name()))
        assert(cloth:unit() == flag, "its unit")
        assert(#ClothManager:find_cloths(Vector3(500, 500, 1500), Vector3(-500, -500, 500)) == 0,
            "swapped corners make an empty box")
        assert(#ClothManager:find_cloths(Vector3(2000, 2000, 2000), Vector3(3000, 3000, 3000)) == 0,
            "nothing far away")
        -- Hung by its top corners, the sheet stays around them.
        local top = cloth:max()
        assert(near(top.z, 1040, 2), "hangs from 1040: " .. tostring(top))
        -- Across the sheet through its middle.
        local c = cloth:center()
        local from, to = Vector3(c.x, c.y - 300, c.z), Vector3(c.x, c.y + 300, c.z)
        local hit = cloth:raycast(from, to)
        assert(hit, "the ray through the middle hits")
        assert(hit.cloth == cloth, "the hit names its cloth")
        assert(near(hit.position.x, c.x, 0.1) and near(hit.position.z, c.z, 0.1), "where the ray crossed")
        assert(near(hit.distance, (hit.position - from):length(), 0.1), "the distance to the hit")
        assert(hit.vertex >= 0 and hit.vertex < 25, "a vertex of the sheet: " .. hit.vertex)
        -- The middle of a 4 by 4 sheet is its vertex 12; the hit is near it.
        assert(hit.vertex == 12 or hit.vertex == 7 or hit.vertex == 11 or hit.vertex == 13 or hit.vertex == 17,
            "the vertex nearest the middle: " .. hit.vertex)
        local beside = Vector3(c.x + 1000, c.y, c.z)
        assert(cloth:raycast(beside - Vector3(0, 300, 0), beside + Vector3(0, 300, 0)) == nil, "a miss is nil")
        local hits = ClothManager:raycast(from, to)
        assert(#hits == 1 and hits[1].cloth == cloth, "the manager finds the hit")
        assert(#ClothManager:raycast(beside - Vector3(0, 300, 0), beside + Vector3(0, 300, 0)) == 0,
            "and misses with an empty table")
        -- Groups.
        assert(cloth:group_num_vertices("top") == 2, "two corners on top")
        assert(cloth:group_vertex("top", 0) == 20 and cloth:group_vertex("top", 1) == 24, "the corners")
        assert(cloth:group_num_vertices("nothing") == 0, "an unknown group is empty")
        cloth:attach_group("nothing")
        local message = fails(function() return cloth:group_vertex("top", 2) end)
        assert(message and message:find("group_vertex"), "past the group: " .. tostring(message))
        message = fails(function() return cloth:add_velocity_change_at_vertex(0, Vector3(0 / 0, 0, 0)) end)
        assert(message and message:find("add_velocity_change_at_vertex"), "a NaN is refused: " .. tostring(message))
        cloth:add_velocity_change_at_pos(c, Vector3(0, 0, 100), 50)
        cloth:add_velocity_change_at_vertex(1000, Vector3(0, 0, 100))
        held_top = top.z
        cloth:detach_group("top")
    elseif frame > 60 and cloth:max().z < held_top - 50 then
        -- Frames are short in a running game: the fall takes what it takes.
        print("[cloth] all held")
        Application:quit()
    end
end
function render() end
)lua";

class ClothGame : public Executable {};

TEST_F(ClothGame, AProgramFindsCastsAtAndDropsAUnitsCloth) {
    namespace fs = std::filesystem;
    for (const char* folder : {"data/units", "data/objects", "units"})
        fs::create_directories(game / folder);
    write_game_file("units/flag.korvel", flag_models());
    write_game_file("data/objects/flag.xml", flag_object);
    write_game_file("data/units/flag.xml", R"(<unit slot="6" object="flag.xml"/>)");
    write_main(flag_program);

    const GameProcess run = start(game_arguments(), "game");
    GameConsole console;
    connect(console);
    console.read_to_end();
    const std::string log = console.transcript();
    EXPECT_EQ(wait_status(run), 0) << log << errors(run) << output(run);
    EXPECT_GE(console.index_of("INF", "[cloth] all held"), 0) << log << errors(run) << output(run);
    EXPECT_GE(console.index_of("ERR", "[ClothDesc] No source object missing for the cloth nowhere in flag.xml"), 0) << log;
    EXPECT_GE(console.index_of(
                  "ERR", "[ClothDesc] The source object twice of the cloth doubled has 2 materials, not one, in flag.xml"),
              0)
        << log;
    EXPECT_GE(console.index_of("WRN", "add_velocity_change_at_pos() does not work in 2.7.0 -- use "
                                      "add_velocity_change_at_vertex instead"),
              0)
        << log;
}

} // namespace cloth_game_test
