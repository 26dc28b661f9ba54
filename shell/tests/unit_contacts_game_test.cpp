// A unit's contacts in the running game: crates whose body template names a
// collision script tag fall 10 m onto the ground; the table a script
// attached to a crate with "set_extension" hears the landing through the
// tag's function (found directly or through its class), with the ground and
// the contact point at the ground's top. A crate without a table, or whose
// table's class is a function, hears nothing.
#include "executable_fixture.h"
#include "game_console.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

using shell_test::Executable;
using shell_test::GameConsole;
using shell_test::GameProcess;

const char* const contacts_game = R"lua(
local crates = {}
local names = {}
-- Called with the unit first, as every unit callback.
local Listener = {}
function Listener.on_hit(unit, body, other, other_body, position, normal, impulse, velocity, other_velocity)
    print(string.format("[hit] %s %s %s %.2f %.2f %.2f %.3f %.3f %.3f %.1f %.1f %.1f %.1f", names[unit:key()],
          unit:type(), other:type(), position.x, position.y, position.z, normal.x, normal.y, normal.z,
          velocity.x, velocity.y, velocity.z, other_velocity.z))
end
function init()
    World:load("data/worlds/sample.xml")
    World:spawn_unit("ground", Vector3(0, 0, 0), Rotation())
    for i, x in ipairs({-300, -100, 100, 300}) do
        crates[i] = World:spawn_unit("loud_crate", Vector3(x, 0, 1050), Rotation())
    end
    for i, name in ipairs({"first", "second", "third", "fourth"}) do names[crates[i]:key()] = name end
    -- Through its class, as a unit extension's object finds its functions.
    crates[1]:set_extension(setmetatable({}, {__index = Listener}))
    -- Directly in the table.
    crates[2]:set_extension({on_hit = Listener.on_hit})
    -- crates[3] has no table; crates[4]'s class is a function, never run.
    crates[4]:set_extension(setmetatable({}, {__index = function() print("[hit] index ran") end}))
end
-- The fall takes 1.43 s of game time.
local told = false
function update(time)
    if time > 3 and not told then
        told = true
        for i, crate in ipairs(crates) do
            print(string.format("[rest] %d %.1f", i, crate:get_objects("crate")[1]:position().z))
        end
    end
    if time > 3.1 then Application:quit() end
end
function render() end
)lua";

struct Hit {
    std::string name, unit, other;
    double position[3]{}, normal[3]{}, velocity[3]{}, other_velocity_z = 0;
};

TEST_F(Executable, AUnitsScriptTableHearsItsBodysContacts) {
    std::string settings = read_file(game / "data/settings/physics_settings.xml");
    const std::string anchor = "<body_templates>";
    const size_t at = settings.find(anchor);
    ASSERT_NE(at, std::string::npos);
    settings.insert(at + anchor.size(), R"(
        <template name="loud_crate" friction="0.8" restitution="0.0" collision_script_tag="on_hit"
            collision_script_filter="0"/>)");
    write_game_file("data/settings/physics_settings.xml", settings);
    write_game_file("data/objects/loud_crate.xml", R"(<dynamic_object>
    <korvel file="data/objects/crate.korvel" orientation_object="crate"/>
    <object name="crate"/>
    <body name="crate" template="loud_crate"><object name="crate" collision_type="box" mass="20"/></body>
</dynamic_object>)");
    write_game_file("data/units/loud_crate.xml", R"(<unit slot="2" object="loud_crate.xml"/>)");
    write_main(contacts_game);
    const GameProcess run = start(game_arguments(), "game");
    GameConsole console;
    connect(console);
    console.read_to_end();
    ASSERT_EQ(wait_status(run), 0) << errors(run);

    std::vector<Hit> hits;
    for (const auto& line : console.lines()) {
        EXPECT_EQ(line.text.find("[hit] index ran"), std::string::npos);
        if (line.text.rfind("[hit] ", 0) != 0)
            continue;
        std::istringstream in(line.text.substr(6));
        Hit hit;
        in >> hit.name >> hit.unit >> hit.other;
        for (double& v : hit.position) in >> v;
        for (double& v : hit.normal) in >> v;
        for (double& v : hit.velocity) in >> v;
        in >> hit.other_velocity_z;
        ASSERT_FALSE(in.fail()) << line.text;
        hits.push_back(hit);
    }
    // The crates land on their first touch: one report each, quiet after.
    ASSERT_EQ(hits.size(), 2u) << console.transcript();
    EXPECT_EQ(hits[0].name == "first" ? hits[1].name : hits[0].name, "second");
    // v = sqrt(2 g h) after a 1000 cm fall at g = 981 cm/s^2; the landing
    // step (at most 1/60 s) carries the crate that far into the ground.
    const double landing = std::sqrt(2.0 * 981.0 * 1000.0);
    const double sink = landing / 60.0;
    for (const Hit& hit : hits) {
        EXPECT_EQ(hit.unit, "loud_crate");
        EXPECT_EQ(hit.other, "ground");
        // The point lies at the ground's top (z = 0) under the crate.
        const double x = hit.name == "first" ? -300 : -100;
        EXPECT_NEAR(hit.position[0], x, 51) << hit.name;
        EXPECT_NEAR(hit.position[1], 0, 51) << hit.name;
        EXPECT_LE(hit.position[2], 1.0) << hit.name;
        EXPECT_GE(hit.position[2], -sink - 1.0) << hit.name;
        EXPECT_NEAR(hit.position[2], hits[0].position[2], 0.5) << "the same fall, the same landing";
        // A vertical normal. The velocities are read when the step that
        // stopped the crate reports: no restitution, so both are at rest.
        EXPECT_NEAR(std::abs(hit.normal[2]), 1.0, 0.01) << hit.name;
        EXPECT_LT(std::abs(hit.velocity[2]), 0.05 * landing) << hit.name;
        EXPECT_NEAR(hit.other_velocity_z, 0, 0.1) << hit.name;
    }
}

} // namespace
