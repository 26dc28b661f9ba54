// Keys in the running game: a program drives a rig's "StateMachineInstance"
// and reads "StateMachine" and "State"; callbacks reach the callback object
// and the unit's extension with the key's name or its params in the frames
// their keys fire, at the fractions their times and the walk's trigger
// event give; the test key writes its line, the sound key plays through the
// sound world and the physic-effect key reaches the world; actions
// queued for a unit deleted in the same frame never run. Every check is an
// assert.
#include "game_console.h"
#include "rig_game.h"

#include <gtest/gtest.h>

namespace trigger_game_test {

using shell_test::GameConsole;
using shell_test::GameProcess;
using shell_test::RigGame;

// The walk (1 s) has the trigger event "step" at 0.25, the beat "x" at 0.75
// and a key of its own at 0.4; "still" lasts 0 s. Idle is ready to swing
// from its step on; "hop" waits for idle's beat and starts the swing at its
// own.
const char* const trigger_machines = R"(<state_machines>
    <state_machine name="rig_machine" timebase="seconds">
        <segment name="base"/>
        <global name="g" value="1"/>
        <default state="idle"/>
        <state name="moves" type="template_state">
            <keys><key name="moves_in" at="enter" callback="seen"/></keys></state>
        <state name="idle" type="loop" segment="base"><anim name="walk"/>
            <param name="w" value="0"/><param name="v" value="0"/>
            <to name="moves/swing" ready="trigger" ready_trigger="step"/>
            <to name="hop" beat="wait"><beat_redirect on="x" redirect="moves/swing"/></to>
            <keys><key name="idle_in" at="enter" callback="seen"/>
                  <key name="probe_in" at="enter" callback="seen" class_name="probe" param1="from_probe" param2="2"/>
                  <key name="flag" at="enter" set_extension="probe" extension_key="flag" extension_value="true"/>
                  <key name="foot" at="trigger" trigger="step" callback="seen"/>
                  <key name="tick" at="0.5" callback="seen" param1="7" param2="word"/></keys></state>
        <state name="moves/swing" type="loop" segment="base"><anim name="walk"/>
            <keys><key name="swing_in" at="enter" callback="seen"/>
                  <key name="look" at="enter" test="true"/>
                  <key name="boom" at="enter" sound="boom"/>
                  <key name="tune" at="enter" sound="boom" parameter="gain_db" value="-6"/>
                  <key name="mark" at="enter" decal="scorch" slot_mask="6"/>
                  <key name="shake" at="enter" physic_effect="quake" object="head"/></keys></state>
    </state_machine>
</state_machines>)";

const char* const trigger_game_program = R"lua(
key_calls = {}
probe_calls = {}
phase_at = {}
frame_number = 0
local function record(list, ...)
    local parts = {}
    for i, v in ipairs({...}) do parts[i] = tostring(v) end
    local text = table.concat(parts, ",")
    list[#list + 1] = frame_number .. ":" .. text
    phase_at[text] = sm:segment_relative_time("base")
end
local function seen(self, unit, ...)
    assert(unit == rig, "the unit comes first")
    record(key_calls, ...)
end
Probe = {}
function Probe:init(unit) probe = self end
function Probe:seen(unit, ...) record(probe_calls, ...) end
-- The error a method raises, or nil when it raises none. The game has no
-- pcall: a coroutine catches the error.
local function raised(method, ...)
    local arguments = {...}
    local ok, message = coroutine.resume(coroutine.create(function() method(sm, unpack(arguments)) end))
    return not ok and tostring(message) or nil
end
function init()
    Application:set_forced_timestep(1 / 60)
    rig = World:spawn_unit("rig", Vector3(0, 0, 0), Rotation())
    sm = rig:animation_state_machine()
    assert(probe ~= nil, "the extension was made")
    sm:set_callback_object({ seen = seen })
    assert(sm:segment_state("base") == "idle")
    local machine = sm:state_machine()
    assert(machine:name() == "rig_machine" and machine == sm:config())
    assert(machine:state("moves/swing"):type() == "loop")
    local templates = machine:template_states()
    assert(#templates == 1 and templates[1]:name() == "moves" and templates[1]:type() == "template_state",
           #templates)
    assert(sm:state_in_group("moves/swing", "moves"))
    assert(not sm:state_in_group("idle", "moves"))
    local message = raised(sm.state_in_group, "nothing", "moves")
    assert(message and message:find("State not found 'nothing' in machine 'rig_machine'", 1, true), message)
    sm:set_global_soft("g", 3, 0.5)
    sm:set_global_soft(0.5, "g", 3)
    assert(sm:get_global("g") == 2.5, sm:get_global("g"))
    for _, call in ipairs({ { sm.set_global, "g", 0 / 0 }, { sm.set_speed, "idle", math.huge },
                            { sm.set_parameter, "idle", "w", -math.huge } }) do
        message = raised(unpack(call))
        assert(message and message:find("needs finite numbers", 1, true), message)
    end
    assert(sm:get_global("g") == 2.5 and sm:get_speed("idle") == 1, "refused numbers changed nothing")
    sm:set_parameter("idle", "w", 1, "v")
    assert(sm:get_parameter("idle", "w") == 1 and sm:get_parameter("idle", "v") == 0)
    assert(table.concat(sm.__properties, ",") == "enabled,config,enabled_modifiers,root_blending")
    assert(sm:enabled() == true)
    local blending = sm:root_blending()
    sm:set_root_blending(not blending)
    assert(sm:root_blending() == not blending)
    sm:set_root_blending(blending)
end
function update()
    frame_number = frame_number + 1
    if frame_number == 2 then
        -- run in the World update of the frame that spawned the rig
        assert(key_calls[1] == "0:idle_in", tostring(key_calls[1]))
        assert(probe_calls[1] == "0:from_probe,2", tostring(probe_calls[1]))
        assert(probe.flag == true, "the key wrote into the extension")
    elseif frame_number == 5 then
        assert(sm:play("moves/swing") == "", "not ready before the step")
    elseif frame_number == 40 then
        -- the step at 0.25, the walk's own key at 0.4 and the time key at
        -- 0.5 s, each once, in that order, where their fractions lie
        assert(#key_calls == 4, table.concat(key_calls, " "))
        assert(key_calls[2]:find(":foot$") and key_calls[3]:find(":walk_at$") and key_calls[4]:find(":7,word$"),
               table.concat(key_calls, " "))
        for text, at in pairs({ foot = 0.25, walk_at = 0.4, ["7,word"] = 0.5 }) do
            assert(math.abs(phase_at[text] - at) < 2 / 60, text .. " at " .. tostring(phase_at[text]))
        end
        assert(sm:play_redirect("hop") == "moves/swing")
    elseif frame_number == 42 then
        assert(#key_calls == 4 and sm:segment_state("base") == "idle", "waiting for the beat")
    elseif frame_number == 52 then
        -- the template's enter key before the state's own, as idle's beat
        -- came, the swing starting at its own beat
        assert(#key_calls >= 6 and key_calls[5]:find(":moves_in$") and key_calls[6]:find(":swing_in$"),
               table.concat(key_calls, " "))
        -- the swing's sound plays on through the sound world, its gain set
        -- by the key after it
        local playing = Sound:playing_in_sphere()
        assert(#playing == 1 and playing[1]:cue() == "boom", #playing)
        assert(math.abs(playing[1]:get_control("gain_db") + 6) < 0.001, playing[1]:get_control("gain_db"))
        local switched = tonumber(key_calls[5]:match("^(%d+):"))
        assert(switched >= 45 and switched <= 49, key_calls[5])
        assert(math.abs(phase_at.moves_in - 0.75) < 2 / 60, phase_at.moves_in)
        assert(sm:play_raw("still", { type = "loop" }) == "still")
    elseif frame_number == 54 then
        assert(sm:segment_state("base") == "still", "a 0 s animation plays on")
        -- queued now, then the unit goes: the callback never runs
        assert(sm:play("idle") == "idle")
        World:delete_unit(rig)
        calls_at_delete = #key_calls
        assert(#Sound:playing_in_sphere() == 0, "the unit's sounds went with it")
    elseif frame_number == 57 then
        assert(#key_calls == calls_at_delete, table.concat(key_calls, " "))
        print("[trigger game] all held")
        Application:quit()
    end
end
function render() end
)lua";

TEST_F(RigGame, KeysReachScriptsInTheirFramesAndDieWithTheirUnit) {
    write_rig(R"(<anim name="walk" file="anims/walk.blb">
                     <keys><key name="walk_at" at="0.4" mix="always" callback="seen"/></keys></anim>
                 <anim name="still" file="anims/still.blb"/>)");
    write_game_file("anims/walk.blb", walk_blb(1.0f, {{0.25f, "step"}}, {{0.75f, "x"}}));
    write_game_file("anims/still.blb", walk_blb(0.0f));
    write_game_file("data/anims/machines.xml", trigger_machines);
    write_rig_unit("rig", "rig_machine", R"(<extension name="probe" class="Probe"/>)");
    write_rig_sounds();
    name_animations("def=\"data/anims/rig.xml\" state_machine=\"data/anims/machines.xml\"");
    GameConsole console;
    const GameProcess run = run_rig_program(trigger_game_program, "[trigger game] all held", console);
    EXPECT_GE(console.index_of("INF", "[Trigger] Test key."), 0) << output(run);
    // The physic effect reaches the world's effects, which have no "quake".
    // (The decal key goes to the decal manager, which finds no surface
    // here: UnitTriggers follows it in process.)
    EXPECT_GE(console.index_of("ERR", "[PhysicEffectManager] Cannot find effect quake"), 0)
        << output(run);
    EXPECT_LT(console.index_of("ERR", "No sound system"), 0) << output(run);
}

} // namespace trigger_game_test

namespace trigger_game_test {

// "guard" blocks the group "moves" until its key at 0.25 s unblocks it for
// guard, which ends as guard exits; "aim", on the upper segment, mutes the
// base; "blink" plays the 0 s "still" once and goes back to idle.
const char* const gate_machines = R"(<state_machines>
    <state_machine name="gate_machine" timebase="seconds">
        <segment name="base"/>
        <segment name="upper" parent="base"/>
        <default state="idle"/>
        <state name="idle" type="loop" segment="base"><anim name="walk"/>
            <keys><key name="idle_at" at="0.5" callback="seen"/></keys></state>
        <state name="guard" type="loop" segment="base"><anim name="walk"/><block_group name="moves"/>
            <keys><key name="open" at="0.25" unblock_group="moves"/>
                  <key name="guard_out" at="exit" callback="seen"/></keys></state>
        <state name="moves/swing" type="loop" segment="base"><anim name="walk"/></state>
        <state name="blink" type="once" segment="base"><anim name="still"/><exit name="idle"/>
            <keys><key name="blink_in" at="enter" callback="seen"/>
                  <key name="blink_out" at="exit" callback="seen"/></keys></state>
        <state name="aim" type="loop" segment="upper" mute="base"><anim name="walk"/></state>
        <state name="wave" type="loop" segment="upper"><anim name="walk"/>
            <keys><key name="wave_out" at="exit" callback="seen"/></keys></state>
    </state_machine>
</state_machines>)";

const char* const gate_game_program = R"lua(
seen_count = {}
local function seen(self, unit, name)
    seen_count[name] = (seen_count[name] or 0) + 1
end
local function count(name) return seen_count[name] or 0 end
function init()
    Application:set_forced_timestep(1 / 60)
    rig = World:spawn_unit("rig", Vector3(0, 0, 0), Rotation())
    sm = rig:animation_state_machine()
    sm:set_callback_object({ seen = seen })
end
frame_number = 0
function update()
    frame_number = frame_number + 1
    local f = frame_number
    if f == 2 then
        assert(sm:play("guard") == "guard")
    elseif f == 6 then
        assert(sm:play("moves/swing") == "", "blocked before guard's key")
    elseif f == 30 then
        assert(sm:play("moves/swing") == "moves/swing", "unblocked by guard's key")
    elseif f == 32 then
        assert(count("guard_out") == 1, count("guard_out"))
        assert(sm:play("guard") == "guard")
    elseif f == 34 then
        assert(sm:play("moves/swing") == "", "the unblock ended as guard exited")
    elseif f == 60 then
        sm:disable_exit_keys(true)
        assert(sm:play("idle") == "idle")
    elseif f == 62 then
        assert(count("guard_out") == 1, "no exit keys while disabled")
        assert(sm:play("guard") == "guard")
    elseif f == 64 then
        -- guard's own key is 0.25 s away: the unblock is the one kept
        assert(sm:play("moves/swing") == "moves/swing", "the unblock outlived an exit without exit keys")
        sm:disable_exit_keys(false)
    elseif f == 66 then
        assert(sm:play("idle") == "idle")
    elseif f == 68 then
        assert(sm:play("aim") == "aim")
        assert(sm:segment_muted("base") and not sm:segment_muted("upper"))
        idle_keys = count("idle_at")
    elseif f == 140 then
        assert(count("idle_at") == idle_keys, "a muted segment's keys stay quiet")
        assert(sm:play("wave") == "wave")
        assert(not sm:segment_muted("base"))
    elseif f == 200 then
        assert(count("idle_at") > idle_keys, "unmuted, its keys fire again")
        sm:stop_segment("upper")
        assert(sm:segment_state("upper") ~= "wave")
    elseif f == 202 then
        assert(count("wave_out") == 1, "stopping the segment exits its state")
        assert(sm:play("blink") == "blink")
    elseif f == 208 then
        assert(sm:segment_state("base") == "idle", "the 0 s once state ended")
        assert(count("blink_in") == 1 and count("blink_out") == 1, count("blink_in") .. count("blink_out"))
        print("[gate game] all held")
        Application:quit()
    end
end
function render() end
)lua";

TEST_F(RigGame, UnblocksLastUntilTheirStateExitsAndMutedOrStoppedSegmentsKeepQuiet) {
    write_rig(R"(<anim name="walk" file="anims/walk.blb"/><anim name="still" file="anims/still.blb"/>)");
    write_game_file("anims/still.blb", walk_blb(0.0f));
    write_game_file("data/anims/machines.xml", gate_machines);
    write_rig_unit("rig", "gate_machine");
    name_animations("def=\"data/anims/rig.xml\" state_machine=\"data/anims/machines.xml\"");
    GameConsole console;
    run_rig_program(gate_game_program, "[gate game] all held", console);
}

} // namespace trigger_game_test
