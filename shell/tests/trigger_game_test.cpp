// Keys in the running game: a program drives a rig's "StateMachineInstance"
// and reads "StateMachine" and "State"; callbacks reach the callback object
// with the key's name or its params in the frames their keys fire; the test
// key and the sound seams write their lines; actions queued for a unit
// deleted in the same frame never run. Every check is an assert.
#include "executable_fixture.h"
#include "game_console.h"
#include "korvel_file_writer.h"

#include "../../engine/application/tests/animation/animation_project.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace trigger_game_test {

using shell_test::Executable;
using shell_test::GameConsole;
using shell_test::GameProcess;

const char* const trigger_game_program = R"lua(
key_calls = {}
frame_number = 0
local function seen(self, unit, ...)
    local parts = {}
    for i, v in ipairs({...}) do parts[i] = tostring(v) end
    key_calls[#key_calls + 1] = frame_number .. ":" .. table.concat(parts, ",")
end
function init()
    Application:set_forced_timestep(1 / 60)
    rig = World:spawn_unit("rig", Vector3(0, 0, 0), Rotation())
    sm = rig:animation_state_machine()
    sm:set_callback_object({ seen = seen })
    assert(sm:segment_state("base") == "idle")
    assert(sm:state_machine():name() == "rig_machine")
    assert(sm:state_machine():state("moves/swing"):type() == "loop")
    assert(sm:state_in_group("moves/swing", "moves"))
    assert(not sm:state_in_group("idle", "moves"))
    sm:set_global_soft("g", 3, 0.5)
    sm:set_global_soft(0.5, "g", 3)
    assert(sm:get_global("g") == 2.5, sm:get_global("g"))
end
function update()
    frame_number = frame_number + 1
    if frame_number == 2 then
        assert(key_calls[1] and key_calls[1]:find(":idle_in$"), tostring(key_calls[1]))
    elseif frame_number == 40 then
        -- the time key at 0.5 s of walk, once, with its params
        assert(#key_calls == 2 and key_calls[2]:find(":7,word$"), tostring(key_calls[2]))
        assert(sm:play("moves/swing") == "moves/swing")
    elseif frame_number == 42 then
        assert(#key_calls == 3 and key_calls[3]:find(":swing_in$"), tostring(key_calls[3]))
        -- queued now, then the unit goes: the callback never runs
        assert(sm:play("idle") == "idle")
        World:delete_unit(rig)
    elseif frame_number == 45 then
        assert(#key_calls == 3, tostring(key_calls[4]))
        print("[trigger game] all held")
        Application:quit()
    end
end
function render() end
)lua";

TEST_F(Executable, KeysReachScriptsInTheirFramesAndDieWithTheirUnit) {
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
            <segment name="base"/>
            <global name="g" value="1"/>
            <default state="idle"/>
            <state name="idle" type="loop" segment="base"><anim name="walk"/>
                <keys><key name="idle_in" at="enter" callback="seen"/>
                      <key name="tick" at="0.5" callback="seen" param1="7" param2="word"/></keys></state>
            <state name="moves/swing" type="loop" segment="base"><anim name="walk"/>
                <keys><key name="swing_in" at="enter" callback="seen"/>
                      <key name="look" at="enter" test="true"/>
                      <key name="boom" at="enter" sound="boom"/></keys></state>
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
    std::string context = read_file(game / "context.xml");
    context.insert(context.find("</context>"),
                   "    <animations def=\"data/anims/rig.xml\" state_machine=\"data/anims/machines.xml\"/>\n");
    write_game_file("context.xml", context);
    write_main(trigger_game_program);

    const GameProcess run = start(game_arguments(), "game");
    GameConsole console;
    connect(console);
    console.read_to_end();
    EXPECT_EQ(wait_status(run), 0) << errors(run) << output(run);
    EXPECT_GE(console.index_of("INF", "[trigger game] all held"), 0) << output(run);
    EXPECT_GE(console.index_of("INF", "[Trigger] Test key."), 0) << output(run);
    EXPECT_GE(console.index_of("ERR", "[Unit] No sound system to play boom on noname"), 0) << output(run);
}

} // namespace trigger_game_test
