// Physical effects in regions and water in the running game: a Lua program
// plays a world water action (a sphere of sea around the origin, level 0)
// over two 20 cm boxes, one of density 500 (it floats half under) and one
// of 2000 (it sinks out through the bottom of the sphere), under gravity,
// and a second, higher water on the light box alone; it counts the effect
// functions' "enter" and "exit" calls, asks the "level" and "raycast"
// commands, stops the sea, and runs a force field to the end of its
// duration. A second program culls, wakes and refreshes a world action that
// lifts boxes; a third runs a force field with "physx_fluids" on, which
// says once that it was not made. Each game ends 0 only when every assert
// held.
#include "box_body_game.h"

#include <gtest/gtest.h>

#include <string>

namespace water_effects_game_test {

using shell_test::GameConsole;

const char* const effects = R"xml(<effects>
  <water name="pool" level="0" normal="vector(0,0,1)"/>
  <water name="high_pool" level="5" normal="vector(0,0,1)"/>
  <sphere name="sea" radius="1000"/>
  <effect name="p_sea"><world action="pool" shape="sea"/></effect>
  <effect name="p_high"><unit action="high_pool"/></effect>
  <effect name="p_blast"><force_field duration="0.5"/></effect>
  <accelerate name="lift" acceleration="vector(0,0,600)"/>
  <sphere name="ball" radius="200"/>
  <effect name="p_lift"><world action="lift" shape="ball" culling_distance="1000"/></effect>
  <effect name="p_lift_every10"><world action="lift" shape="ball" refresh_period="10"/></effect>
</effects>)xml";

const char* const program = R"lua(
local function near(a, b, within, what)
    assert(math.abs(a - b) <= within, what .. ": " .. a .. " against " .. b)
end
local calls = {}
local function note(what, thing, fraction, position, normal, level)
    calls[#calls + 1] = {what = what, fraction = fraction, level = level}
end
local function count(what)
    local n = 0
    for _, call in ipairs(calls) do if call.what == what then n = n + 1 end end
    return n
end
local frame, phase, sea, high, blast, blast_frames = 0, "settle", nil, nil, nil, 0
local light, heavy, light_body, heavy_body
function init()
    World:load("data/worlds/sample.xml")
    World:set_gravity(Vector3(0, 0, -982))
    Application:set_forced_timestep(1 / 60)
    light = World:spawn_unit("light", Vector3(0, 0, 30), Rotation())
    heavy = World:spawn_unit("heavy", Vector3(300, 0, 30), Rotation())
end
function update()
    frame = frame + 1
    assert(frame < 5000, "stuck in " .. phase)
    if frame == 2 then
        light_body = World:find_bodies("sphere", Vector3(0, 0, 30), 20)[1]
        heavy_body = World:find_bodies("sphere", Vector3(300, 0, 30), 20)[1]
        assert(light_body and heavy_body, "the boxes have their bodies")
        sea = World:play_physic_effect("p_sea", Vector3(0, 0, 0), note)
        assert(sea > 0, "the sea plays")
    elseif phase == "settle" and frame == 200 then
        -- Density 2000 goes under whole and sinks.
        near(heavy_body:in_water(), 1, 1e-4, "the heavy box is under")
        assert(heavy_body:position().z < -500, "the heavy box sinks: " .. heavy_body:position().z)
    end
    if phase == "settle" and frame == 300 then
        -- Density 500 floats half under, its bottom 10 cm down.
        near(light_body:in_water(), 0.5, 0.05, "the light box's fraction")
        near(light_body:position().z, 0, 2, "the light box's place")
        assert(light_body:velocity():length() < 5, "the light box rests")
        -- The heavy one has sunk out through the bottom of the sea's sphere.
        assert(heavy_body:in_water() == 0, "the heavy box left the sea")
        -- Each box came in once; the heavy one left once.
        assert(count("enter") == 2 and count("exit") == 1, "enter " .. count("enter") .. " exit " .. count("exit"))
        assert(World:physic_effect_command(sea, "level", Vector3(3, 4, -100)) == 0, "the level")
        local hit = World:physic_effect_command(sea, "raycast", Vector3(0, 0, 100), Vector3(0, 0, -100))
        assert(hit and math.abs(hit.z) < 1e-3, "the ray meets the surface")
        assert(World:physic_effect_command(sea, "raycast", Vector3(0, 0, 100), Vector3(100, 0, 100)) == nil,
               "a parallel ray meets nothing")
        -- A second water on the light box, 5 cm higher: it wins.
        high = World:play_physic_effect("p_high", light, note)
        phase = "high"
    elseif phase == "high" and frame == 420 then
        near(light_body:in_water(), 0.5, 0.05, "floating as before")
        near(light_body:position().z, 5, 2, "on the higher level")
        World:stop_physic_effect(high)
        -- Without the sea the light box leaves the water once.
        World:stop_physic_effect(sea)
        phase = "out"
        calls = {}
    elseif phase == "out" and frame == 430 then
        assert(count("exit") == 1 and count("enter") == 0, "exits " .. count("exit"))
        assert(light_body:in_water() == 0, "dry")
        blast = World:play_physic_effect("p_blast", Vector3(0, 0, 0))
        phase = "blast"
    elseif phase == "blast" then
        blast_frames = blast_frames + 1
        if not World:is_playing_physic_effect(blast) then
            -- 0.5 s of 1/60 s steps, give or take the frames' rounding.
            assert(blast_frames >= 25 and blast_frames <= 40, "the field's frames: " .. blast_frames)
            print("[water] every assert held")
            Application:quit()
            phase = "done"
        end
    end
end
function render() end
)lua";

// Without gravity: a world action lifts what its ball finds, is culled
// beyond its distance from the point of culling and refreshes every tenth
// frame when told to; a keyframed body in the ball is left alone.
const char* const regions_program = R"lua(
local frame, phase, lifted, kept, late, at = 0, "start", nil, nil, nil, 0
function init()
    World:load("data/worlds/sample.xml")
    World:set_gravity(Vector3(0, 0, 0))
    Application:set_forced_timestep(1 / 60)
    World:spawn_unit("light", Vector3(0, 0, 0), Rotation())
    World:spawn_unit("light", Vector3(0, 100, 0), Rotation())
end
function update()
    frame = frame + 1
    assert(frame < 1000, "stuck in " .. phase)
    if frame == 2 then
        lifted = World:find_bodies("sphere", Vector3(0, 0, 0), 20)[1]
        kept = World:find_bodies("sphere", Vector3(0, 100, 0), 20)[1]
        assert(lifted and kept, "the boxes have their bodies")
        kept:set_keyframed(true)
        -- Exactly at the culling distance the action works.
        World:set_physic_effect_point_of_culling(Vector3(1000, 0, 0))
        lift = World:play_physic_effect("p_lift", Vector3(0, 0, 0))
        phase, at = "in range", frame
    elseif phase == "in range" and frame == at + 8 then
        assert(lifted:velocity().z > 30, "lifted at the distance: " .. lifted:velocity().z)
        assert(lifted:active(), "awake")
        lifted:set_velocity(Vector3(0, 0, 0))
        -- Just beyond it: nothing is applied and the body sleeps.
        World:set_physic_effect_point_of_culling(Vector3(1000.5, 0, 0))
        phase, at = "culled", frame
    elseif phase == "culled" and frame == at + 5 then
        assert(not lifted:active(), "asleep beyond the distance")
        assert(math.abs(lifted:velocity().z) < 1e-3, "not lifted beyond the distance")
        World:set_physic_effect_point_of_culling(Vector3(0, 0, 0))
        phase, at = "back", frame
    elseif phase == "back" and frame == at + 5 then
        assert(lifted:active(), "woken back in range")
        assert(lifted:velocity().z > 10, "lifted again: " .. lifted:velocity().z)
        assert(kept:velocity():length() == 0, "the keyframed body is untouched")
        World:stop_physic_effect(lift)
        World:unset_physic_effect_point_of_culling()
        -- Refreshed every tenth frame: a body that comes in waits for the next.
        every10 = World:play_physic_effect("p_lift_every10", Vector3(0, 600, 0))
        phase, at = "refresh", frame
    elseif phase == "refresh" and frame == at + 2 then
        World:spawn_unit("light", Vector3(0, 600, 0), Rotation())
        phase, at = "came in", frame
    elseif phase == "came in" and frame == at + 1 then
        late = World:find_bodies("sphere", Vector3(0, 600, 0), 20)[1]
        assert(late, "the newcomer has its body")
    elseif phase == "came in" and frame == at + 5 then
        assert(math.abs(late:velocity().z) < 1e-3, "not found before the refresh: " .. late:velocity().z)
    elseif phase == "came in" and frame == at + 15 then
        assert(late:velocity().z > 5, "found at the refresh: " .. late:velocity().z)
        print("[regions] every assert held")
        Application:quit()
        phase = "done"
    end
end
function render() end
)lua";

// A force field alone, to the end of its duration.
const char* const blast_program = R"lua(
local frame, blast = 0, nil
function init()
    World:load("data/worlds/sample.xml")
    Application:set_forced_timestep(1 / 60)
end
function update()
    frame = frame + 1
    assert(frame < 200, "the field never ended")
    if frame == 2 then
        blast = World:play_physic_effect("p_blast", Vector3(0, 0, 0))
        assert(blast > 0, "the field plays")
    elseif frame > 2 and not World:is_playing_physic_effect(blast) then
        assert(frame >= 25 and frame <= 42, "the field's frames: " .. frame)
        print("[blast] every assert held")
        Application:quit()
    end
end
function render() end
)lua";

class WaterEffectsGame : public box_body_game::BoxBodyGame {
protected:
    void write_boxes() {
        // 20 cm boxes of density 500 and 2000.
        write_box_units({{"light", "4"}, {"heavy", "16"}}, "p_water.xml", effects);
        // The sample pours a fluid; these games run without fluids unless they ask.
        std::string context = read_file(game / "context.xml");
        const std::string fluids = " physx_fluids=\"true\"";
        if (const size_t at = context.find(fluids); at != std::string::npos)
            context.erase(at, fluids.size());
        write_game_file("context.xml", context);
    }
};

TEST_F(WaterEffectsGame, BoxesFloatAndSinkInASeaAndTheProgramHearsThem) {
    write_boxes();
    write_main(program);
    GameConsole console;
    run_to_closing_line("[water] every assert held", console);
    // Without fluids a force field makes no line.
    EXPECT_LT(console.index_of("ERR", "Force field not created"), 0) << console.transcript();
}

TEST_F(WaterEffectsGame, AWorldActionIsCulledRefreshedAndLeavesKeyframedBodiesAlone) {
    write_boxes();
    write_main(regions_program);
    GameConsole console;
    run_to_closing_line("[regions] every assert held", console);
}

TEST_F(WaterEffectsGame, AForceFieldWithFluidsOnSaysOnceItWasNotMadeAndEndsOnTime) {
    write_boxes();
    std::string context = read_file(game / "context.xml");
    const std::string physics = "<physics settings=\"data/settings/physics_settings.xml\"/>";
    const size_t at = context.find(physics);
    ASSERT_NE(at, std::string::npos);
    context.replace(at, physics.size(),
                    "<physics settings=\"data/settings/physics_settings.xml\" physx_fluids=\"true\"/>");
    write_game_file("context.xml", context);
    write_main(blast_program);
    GameConsole console;
    run_to_closing_line("[blast] every assert held", console);
    size_t said = 0;
    for (const auto& line : console.lines())
        said += line.channel == "ERR" && line.text.find("Force field not created in effect p_blast") != std::string::npos;
    EXPECT_EQ(said, 1u) << console.transcript();
}

} // namespace water_effects_game_test
