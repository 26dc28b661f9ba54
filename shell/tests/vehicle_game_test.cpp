// A car driven by a game's program: a unit with a 100 kg chassis on four
// wheels over a flat fixed box, reached through the unit's "vehicle". The
// program gives gas, brakes, turns, reverses and parks a second car on a
// 5 degree slope, checking what the vehicle reads against the chassis's
// own motion. The game ends 0 only when every check held.
#include "executable_fixture.h"
#include "game_console.h"
#include "vehicle_game_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace vehicle_game_test {

using shell_test::Executable;
using shell_test::GameConsole;
using shell_test::GameProcess;

const char* const car_program = R"lua(
local function flat(v) return math.sqrt(v.x * v.x + v.y * v.y) end
-- The chassis's heading in degrees (the engine's atan2 answers degrees)
-- and its forward axis.
local function forward(slab) return slab:to_world(Vector3(0, 100, 0)) - slab:position() end
local function heading(slab) local f = forward(slab) return math.atan2(f.y, f.x) end
local function check_speeds(v)
    local kmph = v:kmph()
    assert(math.abs(v:mph() - kmph * 0.6213882) <= 1e-4 * kmph + 1e-6, "mph is kmph times 0.6213882: " .. v:mph() .. " " .. kmph)
    -- Rolling 40 cm wheels: turns per minute of the axle, times the gear ratio 9.
    local rpm = 9 * (kmph / 3.6) / 0.4 * 60 / (2 * math.pi)
    assert(math.abs(v:rpm() - rpm) <= 0.05 * rpm + 5, "rpm follows the speed: " .. v:rpm() .. " for " .. rpm)
end

function init()
    World:load("data/worlds/sample.xml")
    assert(World:spawn_unit("floor", Vector3(0, 0, 0), Rotation()) ~= nil, "the floor")
    car = World:spawn_unit("car", Vector3(0, -2000, 80), Rotation())
    car_vehicle = car:vehicle()
    assert(car_vehicle ~= nil, "the car has its vehicle")
    assert(VehicleInterface.alive(car_vehicle), "a vehicle passes the VehicleInterface type test")
    assert(not VehicleInterface.alive(car), "a unit does not")
    assert(rawequal(car:vehicle(), car_vehicle), "one reference per vehicle")
    key = car_vehicle:key()
    slab = car:get_objects("slab")[1]
    -- The parked car on its slope, 2 m above the floor.
    local tilt = Rotation(Vector3(1, 0, 0), 5)
    assert(World:spawn_unit("ramp", Vector3(2500, 0, 200), tilt) ~= nil, "the ramp")
    parked = World:spawn_unit("car", Vector3(2500, 0, 200) + tilt:z() * 80, tilt)
    parked_slab = parked:get_objects("slab")[1]
    -- A third car, deleted at once: its vehicle's reference is dead.
    local gone = World:spawn_unit("car", Vector3(-2500, 0, 80), Rotation())
    gone_vehicle = gone:vehicle()
    World:delete_unit(gone)
    frame = 0
end

-- Frames are short in a running game: each phase counts game seconds.
local phase, since, now = "settle", 0, 0
local function enter(name) phase, since = name, now end
local start, start_heading, parked_at

function update(time)
    now = time
    frame = frame + 1
    assert(frame < 200000, "stuck in " .. phase)
    assert(car_vehicle:key() == key, "the key stays")
    local v = car_vehicle
    if frame < 30 then print("[dbg] " .. frame .. " z " .. slab:position().z .. " w1 z " .. car:get_objects("w1")[1]:position().z .. " fl " .. v:flight_time() .. " gr " .. v:ground_time() .. " kmph " .. v:kmph()) end
    if phase == "settle" then
        if now - since > 2 then
            assert(tostring(gone_vehicle) == "[Vehicle NULL]", "a deleted unit's vehicle names no object: " .. tostring(gone_vehicle))
            assert(v:kmph() < 0.5, "it stands: " .. v:kmph())
            assert(v:ground_time() > 0 and v:flight_time() == 0, "its wheels touch the floor: ground "
                .. v:ground_time() .. " s, flight " .. v:flight_time() .. " s at " .. tostring(slab:position()))
            start = slab:position()
            parked_at = parked_slab:position()
            v:gas(0.05)
            enter("gas")
        end
    elseif phase == "gas" then
        if v:kmph() > 10 then
            check_speeds(v)
            assert(not v:reversing(), "going forward")
            local moved = slab:position() - start
            assert(moved.y > 50 and math.abs(moved.x) < 0.1 * moved.y, "it drove forward: " .. tostring(moved))
            v:gas(0)
            v:brake(0.02)
            enter("brake")
        end
        assert(now - since < 20, "the gas never took it to 10 km/h: " .. v:kmph())
    elseif phase == "brake" then
        if v:kmph() < 0.3 then
            v:brake(0)
            start_heading = heading(slab)
            v:turn(1)
            v:gas(0.05)
            enter("turn")
        end
        assert(now - since < 20, "the brakes never stopped it: " .. v:kmph())
    elseif phase == "turn" then
        local turned = math.abs(heading(slab) - start_heading)
        if turned > 20 then
            v:turn(0)
            v:gas(0)
            v:brake(0.02)
            enter("stop")
        end
        assert(now - since < 20, "it never turned: " .. turned .. " at " .. v:kmph() .. " km/h, " .. tostring(slab:position()))
    elseif phase == "stop" then
        if v:kmph() < 0.3 then
            v:brake(0)
            v:gear_ratio(-9)
            v:gas(0.05)
            start = slab:position()
            enter("reverse")
        end
        assert(now - since < 20, "it never stopped after the turn: " .. v:kmph())
    elseif phase == "reverse" then
        if v:kmph() > 5 then
            assert(v:reversing(), "a negative gear rolls the wheels backwards")
            local moved = slab:position() - start
            assert(moved:dot(forward(slab)) < -10, "it goes backwards: " .. tostring(moved))
            v:gas(0)
            print("[vehicle] parked moved " .. flat(parked_slab:position() - parked_at))
            local moved_parked = parked_slab:position() - parked_at
            assert(moved_parked:length() < 1, "parked on the slope it does not creep: " .. tostring(moved_parked))
            v:drive(1, 0, true, false)
            print("[vehicle] all held")
            Application:quit()
        end
        assert(now - since < 20, "it never reversed: " .. v:kmph())
    end
end
function render() end
)lua";

class VehicleGame : public Executable {};

TEST_F(VehicleGame, AProgramDrivesACarThroughItsUnitsVehicle) {
    for (const char* folder : {"data/units", "data/objects", "units"})
        std::filesystem::create_directories(game / folder);
    for (const auto& [path, text] : vehicle_game::car_game_files())
        write_game_file(path, text);
    write_main(car_program);
    const GameProcess run = start(game_arguments(), "game");
    GameConsole console;
    connect(console);
    console.read_to_end();
    const std::string log = console.transcript();
    EXPECT_EQ(wait_status(run), 0) << log << errors(run) << output(run);
    EXPECT_GE(console.index_of("INF", "[vehicle] all held"), 0) << log << errors(run);
    EXPECT_GE(console.index_of("WRN", "Vehicle::drive is deprecated"), 0) << log;
}

} // namespace vehicle_game_test
