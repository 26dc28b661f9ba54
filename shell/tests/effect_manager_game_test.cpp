// The running game's effects from its main program: the world's effect
// manager loads, spawns, steers and ends an effect, answers a script's
// mistakes with errors naming them and tells which channels a stack uses;
// units' effect spawners start, follow, restart and let go of their
// effects. Each run ends 0 only when every assert held.
#include "executable_fixture.h"
#include "game_console.h"

#include "../../engine/application/tests/physics/body_models.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace effect_manager_game_test {

using shell_test::Executable;
using shell_test::GameConsole;
using shell_test::GameProcess;

const char* const effects_program = R"lua(
local effects, id, frame = nil, nil, 0
local function fails(f)
    local ok, message = coroutine.resume(coroutine.create(f))
    assert(not ok)
    return message
end
function init()
    effects = World:effect_manager()
    assert(not effects:has_effect("glow"))
    effects:load("glow")
    assert(effects:has_effect("glow"))
    id = effects:spawn({effect = "glow", position = Vector3(0, 0, 100), normal = Vector3(0, 0, 1)})
    assert(id >= 0)
    assert(not effects:alive(id))
    assert(fails(function() effects:get_initial_simulator_var_int("glow", "nope", "s", "v") end)
           :find("Did not find atom nope", 1, true))
    assert(fails(function() effects:get_initial_simulator_var_int("glow", "g", "nope", "v") end)
           :find("Failed finding simulator nope", 1, true))
    assert(fails(function() effects.spawn(Vector3(), {}) end):find("spawn", 1, true))
    -- The channels of a stack, as the engine's operators declare them.
    local pairs = effects:query_simulator_access_pattern(Node.from_xml(
        '<simulatorstack><constantacceleration acceleration="0 0 -981" relative="world"/>' ..
        '<velocityintegrator channel="world"/></simulatorstack>'))
    local listed = {}
    for i, pair in ipairs(pairs) do listed[i] = pair.access .. " " .. pair.component end
    assert(table.concat(listed, ", ") == "READ_WRITE VELOCITY, READ VELOCITY, READ_WRITE POSITION",
           table.concat(listed, ", "))
    effects:set_quality(0.25)
    effects:push_freeze_scope()
    effects:pop_freeze_scope()
    effects:set_all_hidden(true)
    effects:set_all_hidden(false)
    effects:set_all_frozen(true)
    effects:set_all_frozen(false)
end
function update()
    frame = frame + 1
    if frame == 6 then
        assert(effects:alive(id))
        effects:kill(id)
    elseif frame == 12 then
        assert(not effects:alive(id))
        effects:set_spawns_enabled(false)
        assert(effects:spawn({effect = "glow"}) == -1)
        print("[effects] all held")
        Application:quit()
    end
end
function render() end
)lua";

// One particle where its effect is, wherever the effect goes, raising
// "tick" twenty times a second at its place.
const char* const beacon_effect =
    R"(<effect><atom name="b" cull_policy="update_render" lifetime="-1" min_size="1" max_size="1">)"
    R"(<initializerstack><localboxrandomposition min="0 0 0" max="0 0 0"/></initializerstack>)"
    R"(<simulatorstack><worldtransform/>)"
    R"(<eventtick frequency="20" use_velocity="false" use_rotation="false"/></simulatorstack>)"
    R"(<visualizerstack><billboard texture="none" size_input="constant" size="4" )"
    R"(color_input="constant" color="255 255 255" opacity_input="constant" opacity="255" )"
    R"(rotation_input="constant" rotation="0" uv_size="1 1" uv_offset_input="constant" )"
    R"(uv_offset="0 0"/></visualizerstack></atom></effect>)";

// Spawners of four unit types: attached to the lamp (the default), left
// where it started, waiting for "activate", and on an object the lamp lacks.
const char* const spawner_units[][2] = {
    {"follower", R"(<effect_spawner object="root" effect="beacon"/>)"},
    {"stayer", R"(<effect_spawner object="root" effect="beacon" assign_parent="false"/>)"},
    {"sleeper", R"(<effect_spawner object="root" effect="beacon" active="false"/>)"},
    {"broken", R"(<effect_spawner object="nowhere" effect="beacon"/>)"},
};

const char* const spawners_program = R"lua(
local effects, frame, phase, since = nil, 0, "start", 0
local seen = {}
local function near(a, b) return math.abs(a - b) < 0.5 end
local function fails(f)
    local ok, message = coroutine.resume(coroutine.create(f))
    assert(not ok)
    return message
end
local function listen(name, spawner)
    effects:register_listener(spawner:effect_id(), "b", "tick", function(event) seen[name] = event:position() end)
end
function init()
    World:load("data/worlds/sample.xml")
    effects = World:effect_manager()
    follower = World:spawn_unit("follower", Vector3(100, 0, 50), Rotation())
    stayer = World:spawn_unit("stayer", Vector3(-100, 0, 50), Rotation())
    sleeper = World:spawn_unit("sleeper", Vector3(0, 0, 50), Rotation())
    f = follower:get_objects_by_type("effect_spawner")[1]
    s = stayer:get_objects_by_type("effect_spawner")[1]
    sp = sleeper:get_objects_by_type("effect_spawner")[1]
    assert(f:effect_id() >= 0 and s:effect_id() >= 0, "active spawners start their effects")
    assert(sp:effect_id() == -1, "an inactive spawner holds none")
    listen("f", f)
    listen("s", s)
    local message = fails(function() World:spawn_unit("broken", Vector3(), Rotation()) end)
    assert(message:find("Invalid object for effect spawner nowhere", 1, true), message)
end
function update()
    frame = frame + 1
    since = since + 1
    assert(frame < 200000, "stuck in " .. phase)
    if phase == "start" and seen.f and seen.s then
        assert(near(seen.f.x, 100) and near(seen.s.x, -100), "where they started: " .. tostring(seen.f) .. tostring(seen.s))
        follower:warp_to(Vector3(300, 0, 50), Rotation())
        stayer:warp_to(Vector3(-300, 0, 50), Rotation())
        phase, since = "moved", 0
    elseif phase == "moved" and since == 10 then
        seen = {}
        phase = "after"
    elseif phase == "after" and seen.f and seen.s then
        assert(near(seen.f.x, 300), "the attached one followed: " .. tostring(seen.f))
        assert(near(seen.s.x, -100), "the free one stayed: " .. tostring(seen.s))
        sp:activate()
        first = sp:effect_id()
        assert(first >= 0, "activate starts it")
        phase, since = "activated", 0
    elseif phase == "activated" and since == 5 then
        assert(effects:alive(first), "the first is alive")
        sp:activate()
        second = sp:effect_id()
        assert(second >= 0 and second ~= first, "a second activate starts another")
        phase, since = "again", 0
    elseif phase == "again" and since == 5 then
        assert(not effects:alive(first), "the second activate ended the first")
        assert(effects:alive(second), "the second is alive")
        sp:detach_effect()
        assert(sp:effect_id() == -1, "let go of")
        World:delete_unit(sleeper)
        phase, since = "deleted", 0
    elseif phase == "deleted" and since == 5 then
        assert(effects:alive(second), "a detached effect outlives its unit")
        print("[spawners] all held")
        Application:quit()
    end
end
function render() end
)lua";

class EffectManagerGame : public Executable {
protected:
    // An effect definition in the game's database.
    void add_effect(const std::string& name, const std::string& xml) {
        std::filesystem::create_directories(game / "db/effects");
        write_game_file("db/effects/" + name + ".xml", xml);
        std::string index = read_file(game / "db/index.xml");
        const size_t end = index.find("</database>");
        ASSERT_NE(end, std::string::npos);
        index.insert(end, "    <entry type=\"effect\" name=\"" + name + "\" extension=\"xml\" path=\"effects/" + name +
                              ".xml\"/>\n");
        write_game_file("db/index.xml", index);
    }
    // Runs the program to its end with the console reading the log; the
    // game must end with status 0.
    void run_program(const std::string& program, GameConsole& console) {
        write_main(program);
        const GameProcess run = start(game_arguments(), "game");
        connect(console);
        console.read_to_end();
        EXPECT_EQ(wait_status(run), 0) << errors(run) << output(run) << console.transcript();
    }
};

TEST_F(EffectManagerGame, AProgramSpawnsSteersAndEndsAnEffect) {
    add_effect("glow",
               R"(<effect><atom name="g" cull_policy="update_render" lifetime="-1" min_size="2" max_size="2">)"
               R"(<initializerstack><boxrandomposition min="0 0 0" max="1 1 1" relative="effect"/>)"
               R"(<boxrandomvelocity min="0 0 1" max="0 0 2" relative="effect"/></initializerstack>)"
               R"(<simulatorstack><velocityintegrator channel="world"/></simulatorstack>)"
               R"(<visualizerstack><billboard texture="none" size_input="constant" size="4" )"
               R"(color_input="constant" color="255 255 255" opacity_input="constant" opacity="255" )"
               R"(rotation_input="constant" rotation="0" uv_size="1 1" uv_offset_input="constant" )"
               R"(uv_offset="0 0"/></visualizerstack></atom></effect>)");
    GameConsole console;
    run_program(effects_program, console);
    EXPECT_GE(console.index_of("INF", "[effects] all held"), 0) << console.transcript();
}

TEST_F(EffectManagerGame, UnitsSpawnersStartFollowRestartAndLetGoOfTheirEffects) {
    add_effect("beacon", beacon_effect);
    for (const char* folder : {"data/units", "data/objects", "units"})
        std::filesystem::create_directories(game / folder);
    write_game_file("units/lamp.korvel", body_test::body_models_bytes({body_test::box_mesh("root", {-5, -5, -5}, {5, 5, 5})}));
    for (const auto& [name, spawner] : spawner_units) {
        write_game_file(std::string("data/objects/") + name + ".xml",
                        std::string(R"(<dynamic_object><korvel file="units/lamp.korvel" orientation_object="root"/>)"
                                    R"(<object name="root"/>)") +
                            spawner + "</dynamic_object>");
        write_game_file(std::string("data/units/") + name + ".xml",
                        std::string(R"(<unit slot="6" object=")") + name + R"(.xml"/>)");
    }
    GameConsole console;
    run_program(spawners_program, console);
    EXPECT_GE(console.index_of("INF", "[spawners] all held"), 0) << console.transcript();
}

} // namespace effect_manager_game_test
