// Level-of-detail objects in the running game: a unit whose object file
// declares one LOD object of two steps. The program finds it among the
// unit's objects by kind and by name, asks it for its steps ("num_objects",
// "get_object", nil outside them), deletes the unit and sees the object go
// with it. The game ends 0 only when every assert held.
#include "executable_fixture.h"
#include "game_console.h"
#include "korvel_file_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {
namespace lod_objects_game_test {

using shell_test::Executable;
using shell_test::GameConsole;
using shell_test::GameProcess;

const char* const LOD_PROGRAM = R"lua(
local frames = 0
local unit, lod

function init()
    unit = World:spawn_unit("lodded", Vector3(0, 0, 0), Rotation())
    local found = unit:get_objects_by_type("lod")
    assert(#found == 1, "one LOD object: " .. #found)
    lod = found[1]
    assert(lod.type_name == "LodRenderable", "its class: " .. tostring(lod.type_name))
    local named = unit:get_objects("look")
    assert(#named == 1 and named[1] == lod, "the same object by its name")
    assert(lod:num_objects() == 2, "two steps: " .. tostring(lod:num_objects()))
    local near, far = lod:get_object(0), lod:get_object(1)
    assert(near ~= nil and near:name() == "gfx_near", "the near step first: " .. tostring(near and near:name()))
    assert(far ~= nil and far:name() == "gfx_far", "the unlimited step last: " .. tostring(far and far:name()))
    assert(lod:get_object(2) == nil and lod:get_object(-1) == nil, "nothing outside the steps")
    assert(#unit:get_objects("gfx_*") == 2, "the steps stay the unit's objects")
end

function update()
    frames = frames + 1
    if frames == 3 then
        World:delete_unit(unit)
    elseif frames == 6 then
        assert(not lod:alive(), "the LOD object went with its unit")
        print("[lod] every assert held")
        Application:quit()
    end
end

function render() end
)lua";

TEST_F(Executable, ALodObjectIsReachedThroughItsUnitAndListsItsSteps) {
    std::filesystem::create_directories(game / "units");
    write_game_file("units/lodded.korvel",
                    kvl_test::write_korvel_file(kvl_test::korvel_file(
                        {"root"}, {kvl_test::korvel_model("gfx_near", 6), kvl_test::korvel_model("gfx_far", 3)})));
    write_game_file("data/objects/lodded.xml",
                    R"(<dynamic_object><korvel file="units/lodded.korvel" orientation_object="root"/>
                       <object name="root"/>
                       <lod_object name="look"><step name="gfx_near" max_distance="1000"/><step name="gfx_far"/></lod_object>
                       </dynamic_object>)");
    write_game_file("data/units/lodded.xml", R"(<unit slot="6" object="lodded.xml"/>)");
    write_main(LOD_PROGRAM);

    const GameProcess run = start(game_arguments(), "game");
    GameConsole console;
    connect(console);
    console.read_to_end();
    const std::string log = console.transcript();
    ASSERT_EQ(wait_status(run), 0) << log << errors(run) << output(run);
    EXPECT_GE(console.index_of("INF", "[lod] every assert held"), 0) << log;
}

} // namespace lod_objects_game_test
} // namespace
