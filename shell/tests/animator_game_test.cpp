// A rigged unit in the running game: the context names the animation
// definitions and the units; a program spawns the rig, finds its objects at
// the spawn transform and switches its animations off and one bone on.
#include "executable_fixture.h"
#include "game_console.h"
#include "korvel_file_writer.h"

#include "../../engine/application/tests/animation/animation_project.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using shell_test::Executable;
using shell_test::GameConsole;
using shell_test::GameProcess;

const char* const animator_game_program = R"lua(
local function near(a, b) return math.abs(a - b) < 0.01 end
function init()
    local rig = World:spawn_unit("rig", Vector3(100, 200, 0), Rotation(Vector3(0, 0, 1), 90))
    assert(rig ~= nil and rig:alive(), "spawned")
    local hips = rig:get_objects("hips")[1]
    assert(hips ~= nil, "hips")
    local at = hips:position()
    assert(near(at.x, 100) and near(at.y, 200) and near(at.z, 0), "hips at the spawn place")
    -- A quarter turn about z takes the hips' x axis onto y.
    local x = hips:local_rotation():x()
    assert(near(x.x, 0) and near(math.abs(x.y), 1), "hips turned")
    local spine = rig:get_objects("spine")[1]
    assert(spine ~= nil and spine:parent() == hips, "spine under the hips")
    rig:set_animations_enabled(false)
    rig:set_animatable_enabled("spine", true)
    rig:set_animations_enabled(true)
    print("[animator] all held")
    Application:quit()
end
function update() end
function render() end
)lua";

TEST_F(Executable, ProgramSpawnsARiggedUnit) {
    namespace fs = std::filesystem;
    for (const char* folder : {"data/anims", "data/units", "data/objects", "anims", "units"})
        fs::create_directories(game / folder);
    write_game_file("data/anims/rig.xml", R"(<anim_def>
        <animatable_set name="rig_bones">
            <bone name="hips" root="true" alignment="true"/>
            <bone name="spine" alias="upper"/>
            <bone name="head" alias="upper"/>
        </animatable_set>
        <animation_set name="rig" animatable_set="rig_bones"><anim name="walk" file="anims/walk.blb"/></animation_set>
    </anim_def>)");
    write_game_file("anims/walk.blb",
                    animation_test::animation_blb(
                        1.0f, {{"hips", {{0.0f, {0, 0, 0}}, {1.0f, {0, 100, 0}}}, {{0.0f, {0, 0, 0, 1}}}},
                               {"spine", {{0.0f, {0, 0, 10}}}, {{0.0f, {0, 0, 0, 1}}}}}));
    write_game_file("units/rig.korvel",
                    kvl_test::write_korvel_file(kvl_test::korvel_file(
                        {"hips"}, {kvl_test::korvel_model("spine", 3, 1, "plain", -1, "hips"),
                                   kvl_test::korvel_model("head", 3, 1, "plain", -1, "spine")})));
    write_game_file("data/objects/rig.xml", R"(<dynamic_object><korvel file="units/rig.korvel" orientation_object="hips"/>
        <object name="hips"/><object name="spine"/><object name="head"/><animation_set name="rig"/></dynamic_object>)");
    write_game_file("data/units/rig.xml", R"(<unit slot="6" object="rig.xml"/>)");
    std::string context = read_file(game / "context.xml");
    context.insert(context.find("</context>"), "    <animations def=\"data/anims\"/>\n");
    write_game_file("context.xml", context);
    write_main(animator_game_program);

    const GameProcess run = start(game_arguments({"-fl_boot"}), "game");
    GameConsole console;
    connect(console);
    console.read_to_end();
    EXPECT_EQ(wait_status(run), 0) << errors(run) << output(run);
    EXPECT_GE(console.index_of("INF", "[animator] all held"), 0) << output(run);
}

} // namespace
