// A unit playing a state machine in the running game: the context names the
// animation definitions and the state machines; a program spawns a rig whose
// type names a machine and one whose type names none, and asks each unit for
// its machine's instance.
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

const char* const state_machine_game_program = R"lua(
function init()
    local rig = World:spawn_unit("rig", Vector3(0, 0, 0), Rotation())
    local plain = World:spawn_unit("plain", Vector3(0, 0, 0), Rotation())
    assert(rig ~= nil and plain ~= nil, "spawned")
    local machine = rig:animation_state_machine()
    assert(machine ~= nil and machine:alive(), "a live instance")
    assert(machine.type_name == "StateMachineInstance", "its class")
    assert(machine == rig:animation_state_machine(), "the same instance")
    assert(plain:animation_state_machine() == nil, "none for a type without a machine")
    World:delete_unit(rig)
    held = machine
end
function update()
    assert(not held:alive(), "gone with its unit")
    print("[state machine] all held")
    Application:quit()
end
function render() end
)lua";

TEST_F(Executable, ProgramReachesAUnitsStateMachineInstance) {
    namespace fs = std::filesystem;
    for (const char* folder : {"data/anims", "data/units", "data/objects", "anims", "units"})
        fs::create_directories(game / folder);
    write_game_file("data/anims/rig.xml", R"(<anim_def>
        <animatable_set name="rig_bones">
            <bone name="hips" root="true" alignment="true"/>
            <bone name="spine"/>
        </animatable_set>
        <animation_set name="rig" animatable_set="rig_bones"><anim name="walk" file="anims/walk.blb"/></animation_set>
    </anim_def>)");
    write_game_file("data/anims/machines.xml", R"(<state_machines>
        <state_machine name="rig_machine" timebase="seconds">
            <default state="idle"/>
            <state name="idle" type="loop"><anim name="walk"/></state>
        </state_machine>
    </state_machines>)");
    write_game_file("anims/walk.blb",
                    animation_test::animation_blb(
                        1.0f, {{"hips", {{0.0f, {0, 0, 0}}, {1.0f, {0, 100, 0}}}, {{0.0f, {0, 0, 0, 1}}}},
                               {"spine", {{0.0f, {0, 0, 10}}}, {{0.0f, {0, 0, 0, 1}}}}}));
    write_game_file("units/rig.korvel",
                    kvl_test::write_korvel_file(kvl_test::korvel_file(
                        {"hips"}, {kvl_test::korvel_model("spine", 3, 1, "plain", -1, "hips")})));
    write_game_file("data/objects/rig.xml", R"(<dynamic_object><korvel file="units/rig.korvel" orientation_object="hips"/>
        <object name="hips"/><object name="spine"/><animation_set name="rig"/></dynamic_object>)");
    write_game_file("data/units/rig.xml", R"(<unit slot="6" object="rig.xml" state_machine="rig_machine"/>)");
    write_game_file("data/units/plain.xml", R"(<unit slot="6" object="rig.xml"/>)");
    std::string context = read_file(game / "context.xml");
    context.insert(context.find("</context>"),
                   "    <animations def=\"data/anims/rig.xml\" state_machine=\"data/anims/machines.xml\"/>\n");
    write_game_file("context.xml", context);
    write_main(state_machine_game_program);

    const GameProcess run = start(game_arguments({"-fl_boot"}), "game");
    GameConsole console;
    connect(console);
    console.read_to_end();
    EXPECT_EQ(wait_status(run), 0) << errors(run) << output(run);
    EXPECT_GE(console.index_of("INF", "[state machine] all held"), 0) << output(run);
}

} // namespace
