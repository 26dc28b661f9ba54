// Physical effects in the running game: a Lua program starts, queries,
// steers and stops effects on crates (one 20 cm box of 10 kg each, no
// gravity) through the World's methods and checks what the bodies do
// against closed forms. The game ends 0 only when every check held.
#include "box_body_game.h"

#include <gtest/gtest.h>

#include <string>

namespace physic_effects_game_test {

using shell_test::GameConsole;

const char* const effects = R"xml(<effects>
  <push name="shove" velocity="vector(300,0,0)" mass="param1"/>
  <push name="pulse" velocity="vector(0,60,0)" mass="10" delay="0.5"/>
  <accelerate name="drive" acceleration="param1"/>
  <force name="still" force="0"/>
  <effect name="p_push"><unit action="shove"/></effect>
  <effect name="p_pulse"><unit action="pulse"/></effect>
  <effect name="p_drive"><unit action="drive"/></effect>
  <effect name="p_long"><unit action="still"/></effect>
</effects>)xml";

const char* const program = R"lua(
local function near(a, b, what) assert(math.abs(a - b) < 0.5, what .. ": " .. a .. " against " .. b) end
local function refused(f, what)
    local ok, message = coroutine.resume(coroutine.create(f))
    assert(not ok and string.find(message, "play_physic_effect"), what .. ": " .. tostring(message))
end
function init()
    World:load("data/worlds/sample.xml")
    World:set_gravity(Vector3(0, 0, 0))
    crates = {}
    for i = 1, 5 do crates[i] = World:spawn_unit("crate", Vector3(i * 500, 0, 1000), Rotation()) end
    frame = 0
end
local phase = "setup"
local bodies = {}
local stepped, pushes = {}, {}
local last_game, last_physics, last_pulse = 0, 0, 0
local paused_frames = 0
function update()
    frame = frame + 1
    assert(frame < 20000, "stuck in " .. phase)
    local game_time = TimerManager:game():time()
    local physics_time = TimerManager:physics():time()
    -- The world updates after this function: what it did in the last frame
    -- shows now, and it stepped when the physics clock moved.
    if frame > 2 and physics_time > last_physics then stepped[#stepped + 1] = last_game end
    if phase == "setup" and frame == 2 then
        for i = 1, 5 do
            bodies[i] = World:find_bodies("sphere", Vector3(i * 500, 0, 1000), 30)[1]
            assert(bodies[i], "crate " .. i .. " has its body")
        end
        local A, B, C, D = crates[1], crates[2], crates[3], crates[4]
        assert(World:play_physic_effect("p_push", A, function() end, 2) == 1, "the first id is 1")
        assert(World:play_physic_effect("missing", A) == -1, "an unknown effect")
        refused(function() World:play_physic_effect("p_long", nil) end, "a nil target")
        refused(function() World:play_physic_effect("p_long", A, 1, 2, 3, 4, 5, 6) end, "a sixth value")
        long_a = World:play_physic_effect("p_long", A)
        long_b = World:play_physic_effect("p_long", B)
        assert(long_a == 2 and long_b == 3, "failures use no id: " .. long_a .. " " .. long_b)
        assert(World:is_playing_physic_effect(long_a), "by id")
        assert(World:is_playing_physic_effect("p_long"), "by name")
        assert(World:is_playing_physic_effect(A), "by unit")
        assert(World:is_playing_physic_effect(A, "p_long"), "by unit and name")
        assert(not World:is_playing_physic_effect(C), "not on another unit")
        assert(not World:is_playing_physic_effect(C, "p_long"), "nor by name there")
        World:stop_physic_effect(long_a)
        assert(not World:is_playing_physic_effect(long_a) and World:is_playing_physic_effect(long_b), "stopped by id")
        World:stop_physic_effect("p_long")
        assert(not World:is_playing_physic_effect(long_b) and not World:is_playing_physic_effect("p_long"),
               "stopped by name")
        -- By name: the running instance and a later start; by id: that one.
        drive_c = World:play_physic_effect("p_drive", C, Vector3(0, 0, 0))
        World:set_physic_effect_parameter("p_drive", 1, Vector3(100, 0, 0))
        drive_d = World:play_physic_effect("p_drive", D)
        World:set_physic_effect_parameter(drive_d, 1, Vector3(0, 100, 0))
        pulse = World:play_physic_effect("p_pulse", B)
        pulse_start = game_time
        phase = "run"
    elseif phase == "run" then
        -- 2 kg at 300 cm/s on 10 kg: 300 * 2 * 2 / 12 once.
        local a = bodies[1]:velocity()
        if a.x ~= 0 then near(a.x, 100, "the push") near(a.y, 0, "the push across") end
        -- Each pulse: 10 kg at 60 cm/s on 10 kg gives 60 cm/s.
        local b = bodies[2]:velocity().y
        if b > last_pulse + 30 then pushes[#pushes + 1] = last_game end
        last_pulse = b
        if #pushes == 3 then
            World:stop_physic_effect(pulse)
            assert(not World:is_playing_physic_effect(pulse), "the pulses stopped")
            near(a.x, 100, "the push happened")
            -- The first stepped frame from the start, then the first stepped
            -- frames past whole delays from the first pulse.
            local function first_stepped(after, inclusive)
                for _, t in ipairs(stepped) do
                    if t > after or (inclusive and t == after) then return t end
                end
            end
            assert(pushes[1] == first_stepped(pulse_start, true), "the first pulse at the start")
            assert(pushes[2] == first_stepped(pushes[1] + 0.5), "the second after half a second")
            assert(pushes[3] == first_stepped(pushes[1] + 1.0), "the third after a second")
            local c, d = bodies[3]:velocity(), bodies[4]:velocity()
            assert(c.x > 10 and math.abs(c.y) < 0.01, "C drives along x: " .. tostring(c))
            assert(d.y > 10 and math.abs(d.x) < 0.01, "D drives along y only: " .. tostring(d))
            near(c.x, d.y, "both drove alike")
            World:stop_physic_effect("p_drive")
            Application:set_pause(true)
            phase = "pause"
        end
    elseif phase == "after" then
        local e = bodies[5]:velocity()
        if e.x ~= 0 then
            near(e.x, 100, "the push after the pause")
            print("[physic effects] all held")
            Application:quit()
            phase = "done"
        end
    end
    last_game, last_physics = game_time, physics_time
end
-- A paused frame updates no effect: the push waits for the game to run.
function paused_update()
    paused_frames = paused_frames + 1
    if paused_frames == 1 then
        pushed_e = World:play_physic_effect("p_push", crates[5], 2)
    elseif paused_frames == 4 then
        local e = bodies[5]:velocity()
        assert(e.x == 0, "nothing moves while paused: " .. tostring(e))
        assert(World:is_playing_physic_effect(pushed_e), "the push waits")
        Application:set_pause(false)
        phase = "after"
    end
end
function render() end
)lua";

class PhysicEffectsGame : public box_body_game::BoxBodyGame {};

TEST_F(PhysicEffectsGame, AProgramStartsStopsAndSteersEffects) {
    write_box_units({{"crate", "10"}}, "p_game.xml", effects);
    write_main(program);
    GameConsole console;
    run_to_closing_line("[physic effects] all held", console);
    EXPECT_GE(console.index_of("ERR", "[PhysicEffectManager] Cannot find effect missing"), 0) << console.transcript();
}

} // namespace physic_effects_game_test
