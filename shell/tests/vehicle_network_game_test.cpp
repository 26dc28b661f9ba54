// A car driven by a server, seen on a client: the client's copy of the
// chassis takes the server's body states, and its object blends to each
// correction over a few frames while the actor jumps. The wheel objects
// must sit on the chassis as it is shown, not where the actor went: on
// the client the wheels' centre stays within 1 cm of the displayed
// chassis's across the floor, frame after frame, while the server drives.
// Each game ends 0 only when its checks held.
#include "network_game.h"
#include "vehicle_game_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace vehicle_network_game_test {

using shell_test::NetworkGame;

const char* const network_xml = R"xml(<network>
    <rpc>
        <message name="join" delivery="reliable"/>
        <message name="look" delivery="ordered">
            <param type="unit" name="u"/>
        </message>
        <message name="ready" delivery="ordered"/>
        <message name="driven" delivery="ordered"/>
        <message name="checked" delivery="ordered">
            <param type="float" name="frames" exact="true"/>
            <param type="float" name="shifted" exact="true"/>
        </message>
        <message name="done" delivery="ordered"/>
    </rpc>
</network>
)xml";

// The server drives the car 30 m up the floor and brakes it to a stop.
const char* const server_program = R"lua(
local receiver = {}
local car, client, phase
local started = os.time()

function receiver:join(sender)
    admit(sender)
    client = sender
    car = World:spawn_unit("car", Vector3(0, -2000, 80), Rotation())
    assert(car ~= nil, "car spawned")
    sender:look(car)
end
function receiver:ready(sender)
    car:vehicle():gas(0.05)
    phase = "gas"
end
function receiver:checked(frames, shifted, sender)
    assert(frames >= 60, "the client checked " .. frames .. " frames")
    -- Wheels on the actor would then have been more than the 1 cm allowed
    -- off the shown chassis.
    assert(shifted > 1, "the client's chassis object never lagged its actor by 1 cm: " .. shifted)
    print("[net] server heard the client's check")
    sender:done()
    Application:quit()
end

function init()
    World:load("data/worlds/sample.xml")
    assert(World:spawn_unit("floor", Vector3(0, 0, 0), Rotation()) ~= nil, "floor spawned")
    host(receiver)
    print("[net] server bound")
end

function update()
    local v = car and car:vehicle()
    if phase == "gas" and car:get_objects("slab")[1]:position().y > 1000 then
        v:gas(0)
        v:brake(0.02)
        phase = "brake"
    elseif phase == "brake" and v:kmph() < 0.3 then
        client:driven()
        phase = "stopped"
    end
    if os.time() - started > 180 then error("server: not done in 180 seconds") end
end
function render() end
)lua";

// Each frame while the server drives: the wheels sit at the corners of
// the chassis, so their centre stands straight under the shown chassis's
// centre, within 1 cm in the chassis's own frame. (The wheels follow the
// shown chassis's place, not its turn: the centre, 45 cm under the
// chassis, is the point a turn that differs during a blend moves least.)
const char* const client_program = R"lua(
local receiver = {}
local server, car, slab, body
local wheels = {}
local checking, reported, frames, shifted = false, false, 0, 0
local done = false
local started = os.time()

-- How far the shown chassis is from its actor across the floor:
-- "center_of_mass" answers the centre of mass moved by the actor's lead
-- over its object, and the centre is the actor's origin, so twice the lead.
local function lag()
    local lead = (body:center_of_mass() - slab:position()) * 0.5
    return math.sqrt(lead.x * lead.x + lead.y * lead.y)
end

function receiver:look(unit, sender)
    assert(unit ~= nil and unit:alive(), "the server's car arrived")
    car = unit
    slab = car:get_objects("slab")[1]
    for i = 1, 4 do wheels[i] = car:get_objects("w" .. i)[1] end
    for _, each in ipairs(World:find_bodies("sphere", slab:position(), 50)) do
        if each:unit() == car then body = each end
    end
    assert(body ~= nil, "the chassis body")
    assert(VehicleInterface.alive(car:vehicle()), "the client's car has its vehicle")
end
function receiver:driven(sender)
    checking, reported = false, true
    print("[net] client checked " .. frames .. " frames, the chassis object lagged its actor by up to " .. shifted .. " cm")
    sender:checked(frames, shifted)
end
function receiver:done(sender) done = true end

function init()
    World:load("data/worlds/sample.xml")
    assert(World:spawn_unit("floor", Vector3(0, 0, 0), Rotation()) ~= nil, "floor spawned")
    server = join(receiver)
end

function update()
    if done then
        print("[net] client wheels checked")
        Application:quit()
    elseif car and not checking and not reported then
        -- The wheels are placed once they have touched the floor a while.
        if car:vehicle():ground_time() > 0.5 then
            checking = true
            server:ready()
        end
    elseif checking then
        frames = frames + 1
        shifted = math.max(shifted, lag())
        local centre = Vector3(0, 0, 0)
        for i = 1, 4 do centre = centre + wheels[i]:position() * 0.25 end
        local off = slab:to_local(centre)
        local aside = math.sqrt(off.x * off.x + off.y * off.y)
        assert(aside < 1, "frame " .. frames .. ": the wheels' centre is " .. aside .. " cm aside of the shown chassis's, "
            .. lag() .. " cm from its actor")
    end
    if os.time() - started > 180 then error("client: not done in 180 seconds") end
end
function render() end
)lua";

TEST_F(NetworkGame, AClientsWheelsStayOnTheChassisItShows) {
    for (const char* folder : {"data/units", "data/objects", "units"})
        std::filesystem::create_directories(game / folder);
    for (const auto& [path, text] : vehicle_game::car_game_files())
        write_game_file(path, text);
    Peer peer = write_server_and_client(network_xml, server_program, client_program);

    shell_test::GameConsole console;
    run_server_then_client(peer, console);
    EXPECT_EQ(console.count("INF", "[net] server heard the client's check"), 1);
}

} // namespace vehicle_network_game_test
