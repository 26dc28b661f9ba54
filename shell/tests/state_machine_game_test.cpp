// A unit playing a state machine in the running game: the context names the
// animation definitions and the state machines; a program spawns a rig whose
// type names a machine and one whose type names none, and asks each unit for
// its machine's instance.
#include "game_console.h"
#include "rig_game.h"

#include <gtest/gtest.h>

namespace state_machine_game_test {

using shell_test::GameConsole;
using shell_test::RigGame;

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

TEST_F(RigGame, ProgramReachesAUnitsStateMachineInstance) {
    write_rig();
    write_game_file("data/anims/machines.xml", R"(<state_machines>
        <state_machine name="rig_machine" timebase="seconds">
            <default state="idle"/>
            <state name="idle" type="loop"><anim name="walk"/></state>
        </state_machine>
    </state_machines>)");
    write_rig_unit("rig", "rig_machine");
    write_rig_unit("plain");
    name_animations("def=\"data/anims/rig.xml\" state_machine=\"data/anims/machines.xml\"");
    GameConsole console;
    run_rig_program(state_machine_game_program, "[state machine] all held", console, {"-fl_boot"});
}

} // namespace state_machine_game_test
