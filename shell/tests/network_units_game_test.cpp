// Units between two games of one layer root: a server (user 1) and a client
// (user 2) on game copies with unit types of network kinds. The server's
// unit appears on the client; the client's own unit reaches the server under
// its client id and is owned there by the client; deleting another's unit
// changes nothing, the client's own goes with the server's unspawn. Each game
// ends 0 only when every assertion held.
#include "network_game.h"

#include <gtest/gtest.h>

#include <string>

namespace network_units_game_test {

using shell_test::NetworkGame;

const char* const network_xml = R"xml(<network>
    <rpc>
        <message name="join" delivery="reliable"/>
        <message name="look" delivery="ordered">
            <param type="unit" name="u"/>
        </message>
        <message name="mine" delivery="ordered">
            <param type="unit" name="u"/>
        </message>
        <message name="yours" delivery="ordered"/>
        <message name="again" delivery="ordered">
            <param type="unit" name="u"/>
        </message>
    </rpc>
</network>
)xml";

const char* const crate_type = R"(<unit slot="3"><network sync="bodies"/></unit>)";
const char* const avatar_type = R"(<unit slot="3"><network sync="client"/></unit>)";

// Adds the client that joins, spawns a crate and shows it to the client, and
// checks the client's avatar as it arrives by client id and by network id.
const char* const server_program = R"lua(
local receiver = {}
local problems = {}
local avatar, checked, unspawned = nil, false, false
local started = os.time()
local function expect(ok, what) if not ok then problems[#problems + 1] = what end end

function receiver:join(sender)
    admit(sender)
    local crate = World:spawn_unit("crate", Vector3(1, 2, 3), Rotation())
    expect(crate ~= nil, "crate spawned")
    expect(Network:owner(crate):to_string() == Network:self():to_string(), "the server owns its crate")
    sender:look(crate)
end
function receiver:mine(unit, sender)
    expect(unit ~= nil, "the avatar by its client id")
    if unit then
        expect(Network:owner(unit):ip_at_index(0) == CLIENT, "avatar owner " .. Network:owner(unit):to_string())
        avatar = unit
    end
    sender:yours()
end
function receiver:again(unit, sender)
    expect(unit ~= nil and unit == avatar, "the avatar by its network id")
    checked = true
end

function init()
    host(receiver)
    print("[net] server bound")
end

function update()
    if checked and avatar and not avatar:alive() then
        assert(#problems == 0, table.concat(problems, "; "))
        print("[net] server units checked")
        Application:quit()
    elseif os.time() - started > 400 then
        error("server: not done in 400 seconds: " .. table.concat(problems, "; "))
    end
end
function render() end
)lua";

// Joins, finds the server's crate, spawns its avatar and names it to the
// server; once told, names it again, deletes the crate (not its own: it
// stays) and its avatar (it goes with the server's unspawn).
const char* const client_program = R"lua(
local receiver = {}
local server, crate, avatar
local told, deleted = false, false
local started = os.time()

function receiver:look(unit, sender)
    assert(unit ~= nil and unit:alive(), "the server's crate arrived")
    crate = unit
    avatar = World:spawn_unit("avatar", Vector3(0, 0, 0), Rotation())
    assert(avatar ~= nil, "avatar spawned")
    assert(World:spawn_unit("crate", Vector3(0, 0, 0), Rotation()) == nil, "a client makes no crate")
    server:mine(avatar)
end
function receiver:yours(sender) told = true end

function init()
    server = join(receiver)
end

function update()
    if told and not deleted then
        server:again(avatar)
        World:delete_unit(crate)
        World:delete_unit(avatar)
        assert(crate:alive(), "another's unit stays")
        deleted = true
    elseif deleted and not avatar:alive() then
        print("[net] client units checked")
        Application:quit()
    end
    if os.time() - started > 400 then error("client: not done in 400 seconds") end
end
function render() end
)lua";

TEST_F(NetworkGame, UnitsAppearOnPeersAndGoWithTheServer) {
    Peer peer = write_server_and_client(network_xml, server_program, client_program);
    write_both(peer, "data/units/crate.xml", crate_type);
    write_both(peer, "data/units/avatar.xml", avatar_type);

    shell_test::GameConsole console;
    run_server_then_client(peer, console);
    EXPECT_EQ(console.count("INF", "[net] server units checked"), 1);
}

} // namespace network_units_game_test
