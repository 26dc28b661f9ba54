// Two games talking: a server (user 1) and a client (user 2) of one layer
// root, each on its own game copy, console port and runtime folder, run Lua
// programs that call each other through "network.xml" and assert what
// arrives. Each ends 0 only when every assertion held (a failed one ends the
// game with 255).
#include "network_game.h"

#include <gtest/gtest.h>

#include <string>

namespace network_game_test {

using shell_test::client_id;
using shell_test::NetworkGame;
using shell_test::server_id;

const char* const network_xml = R"xml(<network>
    <config client_ping_timeout="5"/>
    <steam>
        <setting name="reliable_send"/>
    </steam>
    <rpc>
        <table name="sample">
            <var type="int" name="n" min="0" max="100"/>
            <var type="string" name="s"/>
            <var type="vector3" name="v" min="-100" max="100" step="0.25"/>
        </table>
        <message name="join" delivery="reliable"/>
        <message name="welcome" delivery="reliable" check="server_to_client"/>
        <message name="count" delivery="ordered" check="client_to_server">
            <param type="int" name="i" min="0" max="1000"/>
            <param type="bool" name="last"/>
        </message>
        <message name="sure" delivery="reliable" check="client_to_server">
            <param type="int" name="i" min="0" max="1000"/>
        </message>
        <message name="shout" delivery="unreliable">
            <param type="int" name="i" min="0" max="1000"/>
        </message>
        <message name="kinds" delivery="ordered" check="client_to_server">
            <param type="bool" name="b"/>
            <param type="int" name="i" min="0" max="100"/>
            <param type="float" name="f" min="0" max="10" step="0.5"/>
            <param type="float" name="raw" exact="true"/>
            <param type="vector3" name="v" min="-100" max="100" step="0.25"/>
            <param type="unit_vector" name="u"/>
            <param type="rotation" name="r"/>
            <param type="string" name="s"/>
            <param type="longstring" name="l"/>
            <param type="table" name="sample"/>
        </message>
        <message name="done" delivery="reliable" check="server_to_client"/>
    </rpc>
</network>
)xml";

// The server binds, adds the client that joins, counts what arrives and
// answers "done" once everything did; it ends when the client is lost.
const char* const server_program = R"lua(
local receiver = {}
local counted, sure, sure_total, kinds, joined, lost = {}, {}, 0, nil, nil, nil
local problems = {}
local told = false
local started = os.time()
local function expect(ok, what) if not ok then problems[#problems + 1] = what end end

function receiver:join(sender)
    expect(sender:ip_at_index(0) == CLIENT, "join from " .. sender:to_string())
    Network:add_client(sender)
    Network:set_timeout(sender, 2)
    joined = sender
    sender:welcome()
end
function receiver:count(i, last, sender)
    expect(sender:ip_at_index(0) == CLIENT, "count from " .. sender:to_string())
    counted[#counted + 1] = i
    expect(last == (i == 500), "last flag of " .. i)
end
function receiver:sure(i, sender)
    sure[i] = (sure[i] or 0) + 1
    sure_total = sure_total + 1
end
function receiver:shout(i, sender) end
function receiver:kinds(...)
    kinds = {...}
    kinds.n = select("#", ...)
end
receiver.lost_client = function(caller)
    lost = caller
end

local function check_kinds(k)
    expect(k.n == 11, "kinds arrived with " .. k.n .. " values")
    local b, i, f, raw, v, u, r, s, l, t, sender = unpack(k, 1, 11)
    expect(b == true, "bool")
    expect(i == 100, "int of 150: " .. tostring(i))
    expect(f == 3.5, "float 3.4: " .. tostring(f))
    expect(math.abs(raw - 1.2345) < 1e-6, "exact float")
    expect(v.x == 1.25 and v.y == -2.5 and v.z == 100, "vector3 " .. tostring(v))
    expect(math.abs(u.x + 1 / 63) < 1e-6 and math.abs(u.y + 1 / 63) < 1e-6 and u.z < -0.999, "zero unit vector " .. tostring(u))
    expect(math.abs(r:yaw() - 90) < 1 and math.abs(r:pitch()) < 1 and math.abs(r:roll()) < 1, "rotation")
    expect(s == string.rep("x", 255), "string of " .. #s)
    expect(l == string.rep("y", 300), "longstring of " .. #l)
    expect(type(t) == "table" and t.n == 100 and t.s == "tab" and t.v.x == 0.5 and t.extra == nil, "table")
    expect(sender:ip_at_index(0) == CLIENT, "kinds sender")
end

function init()
    Network:bind(20, receiver)
    Network:set_server()
    print("[net] server bound")
end

function update()
    if not told and joined and #counted == 500 and sure_total == 100 and kinds then
        for n = 1, 500 do expect(counted[n] == n, "count " .. n .. " arrived as " .. tostring(counted[n])) end
        for n = 1, 100 do expect(sure[n] == 1, "reliable " .. n .. " arrived " .. tostring(sure[n]) .. " times") end
        check_kinds(kinds)
        local clients = Network:clients()
        expect(clients:num_peers() == 1 and clients:ip_at_index(0) == CLIENT, "clients " .. clients:to_string())
        joined:done()
        told = true
        print("[net] server told the client")
    end
    if lost then
        expect(told, "client lost before everything arrived")
        expect(lost:ip_at_index(0) == CLIENT, "lost " .. lost:to_string())
        assert(#problems == 0, table.concat(problems, "; "))
        print("[net] server saw the client go")
        Application:quit()
    elseif os.time() - started > 400 then
        error("server: not done in 400 seconds: " .. #counted .. " counted, " .. sure_total .. " reliable, " .. table.concat(problems, "; "))
    end
end
function render() end
)lua";

// The client shakes hands, joins and, once welcomed, sends everything; on
// "done" it reads the statistics of its server and ends.
const char* const client_program = R"lua(
local receiver = {}
local server
local welcomed, done = false, false
local started = os.time()

function receiver:welcome(sender)
    assert(sender:ip_at_index(0) == SERVER, "welcome from " .. sender:to_string())
    welcomed = true
end
function receiver:done(sender)
    done = true
end

function init()
    server = Network:handshake(SERVER .. ":20")
    assert(server and server:num_peers() == 1 and server:ip_at_index(0) == SERVER, "handshake")
    Network:set_receiver("", receiver)
    Network:set_client(server)
    assert(Network:is_client(), "client role")
    server:join()
end

local sent = false
function update()
    if welcomed and not sent then
        Network:send_debug_string(server, "net136 debug words")
        for n = 1, 500 do server:count(n, n == 500) end
        for n = 1, 100 do server:sure(n) end
        for n = 1, 20 do server:shout(n) end
        server:kinds(true, 150, 3.4, 1.2345, Vector3(1.25, -2.5, 100), Vector3(0, 0, 0), Rotation(90, 0, 0),
                     string.rep("x", 300), string.rep("y", 300), {n = 150, s = "tab", v = Vector3(0.5, 0, 0), extra = 1})
        sent = true
    end
    if done then
        local qos = Network:qos(server)
        for _, key in ipairs({"down_kbps", "up_kbps", "ping", "packet_loss", "fps", "unacknowledged", "window", "pending"}) do
            assert(type(qos[key]) == "number", "qos " .. key)
        end
        local details = Network:connection_details(server)
        assert(details.ip == "127.0.0.1", "connection ip " .. tostring(details.ip))
        assert(type(details.active) == "boolean" and type(details.connecting) == "boolean"
               and type(details.using_relay) == "boolean", "connection flags")
        assert(type(details.port) == "number" and type(details.bytes_queued) == "number"
               and type(details.packets_queued) == "number", "connection numbers")
        assert(Network:all():num_peers() == 0, "all on a client")
        assert(Network:server():ip_at_index(0) == SERVER, "server")
        print("[net] client done")
        Application:quit()
    elseif os.time() - started > 400 then
        error("client: not done in 400 seconds")
    end
end
function render() end
)lua";

TEST_F(NetworkGame, ServerAndClientCallEachOtherUntilTheClientGoes) {
    // Each program knows the other's Steam id.
    write_main("local CLIENT = \"" + std::string(client_id) + "\"\n" + server_program);
    const std::string client = "local SERVER = \"" + std::string(server_id) + "\"\n" + client_program;
    Peer peer = peer_copy("game2");
    write_both(peer, "data/settings/network.xml", network_xml);
    write_peer_file(peer, "data/lib/main.lua", client);

    const shell_test::GameProcess server_run = start(game_arguments(), "server");
    shell_test::GameConsole console;
    connect(console);
    ASSERT_TRUE(console.wait_for("INF", "[net] server bound")) << errors(server_run);

    const shell_test::GameProcess client_run = start_peer(peer, "2", "client");
    EXPECT_EQ(wait_status(client_run), 0) << errors(client_run) << output(client_run);
    EXPECT_EQ(wait_status(server_run), 0) << errors(server_run) << output(server_run);
    console.read_to_end();
    EXPECT_EQ(console.count("INF", "[net] server saw the client go"), 1);
    // The server logs the sender's address and the text.
    int debug_lines = 0;
    for (const shell_test::ConsoleLine& line : console.lines())
        if (line.channel == "INF" && line.text.rfind(client_id, 0) == 0 &&
            line.text.find(" net136 debug words") != std::string::npos)
            ++debug_lines;
    EXPECT_EQ(debug_lines, 1);
}

} // namespace network_game_test
