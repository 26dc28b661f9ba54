// Bodies between two games of one layer root: the server's crate falls onto
// its ground; the client's copy of the crate has no gravity and no ground,
// so only the server's body states can bring it down. Each game ends 0 only
// when its checks held.
#include "network_game.h"

#include <gtest/gtest.h>

#include <string>

namespace network_bodies_game_test {

using shell_test::NetworkGame;

const char* const network_xml = R"xml(<network>
    <rpc>
        <message name="join" delivery="reliable"/>
        <message name="look" delivery="ordered">
            <param type="unit" name="u"/>
        </message>
        <message name="landed" delivery="ordered">
            <param type="float" name="z" exact="true"/>
        </message>
        <message name="done" delivery="ordered"/>
    </rpc>
</network>
)xml";

// The sample's world, its ground (kept to this machine) and a crate 40 m up.
const char* const server_program = R"lua(
local receiver = {}
local crate, landed_at
local frames = 0
local started = os.time()

function receiver:join(sender)
    admit(sender)
    crate = World:spawn_unit("crate", Vector3(0, 0, 4000), Rotation())
    assert(crate ~= nil, "crate spawned")
    sender:look(crate)
end
function receiver:landed(z, sender)
    landed_at = z
    sender:done()
end

function init()
    World:load("data/worlds/sample.xml")
    assert(World:spawn_unit("ground", Vector3(0, 0, 0), Rotation()) ~= nil, "ground spawned")
    host(receiver)
    print("[net] server bound")
end

function update()
    frames = frames + 1
    if crate and frames % 30 == 0 then print("[net] server crate at " .. crate:get_objects("*")[1]:position().z) end
    if landed_at then
        local z = crate:get_objects("*")[1]:position().z
        assert(math.abs(landed_at - z) < 100, "the client's crate at " .. landed_at .. ", the server's at " .. z)
        print("[net] server bodies checked")
        Application:quit()
    elseif os.time() - started > 400 then
        error("server: not done in 400 seconds")
    end
end
function render() end
)lua";

// The same world without gravity: the crate comes down only as the server's
// body states arrive. Once below 10 m and still over 30 frames, it reports,
// and quits when the server has heard it.
const char* const client_program = R"lua(
local receiver = {}
local server, crate, last_z
local frames = 0
local reported, done = false, false
local started = os.time()

function receiver:look(unit, sender)
    assert(unit ~= nil and unit:alive(), "the server's crate arrived")
    crate = unit
    print("[net] client crate arrived")
end
function receiver:done(sender) done = true end

function init()
    World:load("data/worlds/sample.xml")
    World:set_gravity(Vector3(0, 0, 0))
    server = join(receiver)
end

function update()
    if done then
        print("[net] client bodies checked")
        Application:quit()
    elseif crate and not reported then
        frames = frames + 1
        if frames % 30 == 0 then
            local z = crate:get_objects("*")[1]:position().z
            print("[net] client crate at " .. z)
            if z < 1000 and last_z and math.abs(z - last_z) < 1 then
                print("[net] client crate landed at " .. z)
                server:landed(z)
                reported = true
            end
            last_z = z
        end
    end
    if os.time() - started > 400 then error("client: not done in 400 seconds") end
end
function render() end
)lua";

TEST_F(NetworkGame, TheServersBodyStatesBringTheClientsCopyDown) {
    Peer peer = write_server_and_client(network_xml, server_program, client_program);

    shell_test::GameConsole console;
    run_server_then_client(peer, console);
    EXPECT_EQ(console.count("INF", "[net] server bodies checked"), 1);
}

} // namespace network_bodies_game_test
