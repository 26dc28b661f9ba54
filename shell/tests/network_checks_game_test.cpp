// The receiving side's checks, between three games of one layer root: a
// server (user 1) that binds without a receiver and never adds anyone, a peer
// (user 2) that names it as its server, and a stranger (user 3) whose
// "network.xml" differs by one attribute. Calls that arrive before the server
// has a default receiver wait for it; the checks then drop what they must.
// Each game ends 0 only when every assertion held.
#include "network_game.h"

#include <gtest/gtest.h>

#include <string>

namespace network_checks_game_test {

using shell_test::client_id;
using shell_test::NetworkGame;
using shell_test::server_id;

const char* const network_xml = R"xml(<network>
    <config client_ping_timeout="5"/>
    <rpc>
        <message name="shout" delivery="unreliable">
            <param type="int" name="i" min="0" max="1000"/>
        </message>
        <message name="seq" delivery="ordered">
            <param type="int" name="i" min="0" max="1000"/>
        </message>
        <message name="sure" delivery="reliable">
            <param type="int" name="i" min="0" max="1000"/>
        </message>
        <message name="count" delivery="ordered" check="client_to_server">
            <param type="int" name="i" min="0" max="1000"/>
        </message>
        <message name="welcome" delivery="reliable"/>
        <message name="finish" delivery="ordered"/>
    </rpc>
</network>
)xml";

// Files each program writes or waits for, in a folder the test names.
const char* const signal_functions = R"lua(
local function signal(name)
    local file = assert(io.open(SIGNALS .. "/" .. name, "w"))
    file:close()
end
local function signalled(name)
    local file = io.open(SIGNALS .. "/" .. name)
    if file then file:close() end
    return file ~= nil
end
)lua";

// Binds without a receiver; once both peers' calls are acknowledged it sets
// its default receiver, calls itself, welcomes the peer and checks what came
// when the peer says it has finished.
const char* const server_program = R"lua(
local receiver = {}
local seq, sure, counts, shouts = {}, {}, {}, 0
local peer, ready, welcomed, finished = nil, false, false, false
local problems = {}
local started = os.time()
local function expect(ok, what) if not ok then problems[#problems + 1] = what end end

function receiver:shout(i, sender) shouts = shouts + 1 end
function receiver:seq(i, sender)
    seq[#seq + 1] = i
    peer = sender
end
function receiver:sure(i, sender) sure[i] = (sure[i] or 0) + 1 end
function receiver:count(i, sender) counts[#counts + 1] = i end
function receiver:finish(sender) finished = true end

function init()
    Network:bind(20)
    Network:set_server()
    print("[net] server bound")
end

function update()
    if not ready and signalled("peer_acknowledged") and signalled("stranger_acknowledged") then
        ready = true
        expect(#seq == 0 and shouts == 0, "calls before a receiver")
        Network:set_receiver("", receiver)
        -- A client-to-server call from itself is kept.
        Network:self():count(1000)
        print("[net] server has a receiver")
    end
    if ready and peer and not welcomed then
        peer:welcome()
        welcomed = true
    end
    if finished then
        expect(#seq == 50, #seq .. " ordered calls")
        for n = 1, 50 do expect(seq[n] == n, "ordered " .. n .. " replayed as " .. tostring(seq[n])) end
        for n = 1, 20 do expect(sure[n] == 1, "reliable " .. n .. " replayed " .. tostring(sure[n]) .. " times") end
        expect(shouts == 0, shouts .. " unreliable calls replayed")
        expect(#counts == 1 and counts[1] == 1000, "client-to-server calls kept: " .. table.concat(counts, ", "))
        expect(peer:ip_at_index(0) == PEER, "peer " .. peer:to_string())
        assert(#problems == 0, table.concat(problems, "; "))
        print("[net] server checked")
        Application:quit()
    elseif os.time() - started > 400 then
        error("server: not done in 400 seconds: " .. #seq .. " ordered, " .. table.concat(problems, "; "))
    end
end
function render() end
)lua";

// Names the server as its own (the server never adds it), sends unreliable,
// ordered, reliable and client-to-server calls, tells the server once all are
// acknowledged and, welcomed, calls client-to-server again and finishes.
const char* const peer_program = R"lua(
local receiver = {}
local server
local acknowledged, welcomed, finished = false, false, false
local started = os.time()

function receiver:welcome(sender)
    assert(sender:ip_at_index(0) == SERVER, "welcome from " .. sender:to_string())
    welcomed = true
end

local function all_acknowledged() return Network:qos(server).pending == 0 end

function init()
    server = Network:handshake(SERVER .. ":20")
    Network:set_receiver("", receiver)
    Network:set_client(server)
    Network:set_timeout(server, 60)
    for n = 1, 20 do server:shout(n) end
    for n = 1, 25 do server:seq(n) end
    for n = 1, 20 do server:sure(n) end
    server:count(5)
    for n = 26, 50 do server:seq(n) end
    assert(not all_acknowledged(), "nothing pending after sending")
end

function update()
    if not acknowledged and all_acknowledged() then
        acknowledged = true
        signal("peer_acknowledged")
    end
    if welcomed and not finished then
        server:count(7)
        server:finish()
        finished = true
    elseif finished and all_acknowledged() then
        print("[net] peer finished")
        Application:quit()
    end
    if os.time() - started > 400 then error("peer: not done in 400 seconds") end
end
function render() end
)lua";

// Its declarations differ from the server's, so its call fails the hash.
const char* const stranger_program = R"lua(
local server
local started = os.time()

function init()
    server = Network:handshake(SERVER .. ":20")
    Network:set_receiver("", {})
    Network:set_client(server)
    Network:set_timeout(server, 60)
    server:seq(999)
end

function update()
    if Network:qos(server).pending == 0 then
        signal("stranger_acknowledged")
        print("[net] stranger acknowledged")
        Application:quit()
    elseif os.time() - started > 400 then
        error("stranger: not acknowledged in 400 seconds")
    end
end
function render() end
)lua";

TEST_F(NetworkGame, ReceiversReplayHeldCallsAndChecksDropWhatFails) {
    const std::filesystem::path signals = root / "signals";
    std::filesystem::create_directories(signals);
    const std::string head = "local SIGNALS = \"" + signals.string() + "\"\nlocal SERVER = \"" + server_id +
                             "\"\nlocal PEER = \"" + client_id + "\"\n" + signal_functions;
    write_main(head + server_program);
    write_game_file("data/settings/network.xml", network_xml);
    Peer peer = peer_copy("peer");
    write_peer_file(peer, "data/settings/network.xml", network_xml);
    write_peer_file(peer, "data/lib/main.lua", head + peer_program);
    Peer stranger = peer_copy("stranger");
    std::string other_xml = network_xml;
    other_xml.replace(other_xml.find("\"5\""), 3, "\"6\"");
    write_peer_file(stranger, "data/settings/network.xml", other_xml);
    write_peer_file(stranger, "data/lib/main.lua", head + stranger_program);

    const shell_test::GameProcess server_run = start(game_arguments(), "server");
    shell_test::GameConsole console;
    connect(console);
    ASSERT_TRUE(console.wait_for("INF", "[net] server bound")) << errors(server_run);
    const shell_test::GameProcess stranger_run = start_peer(stranger, "3", "stranger");
    const shell_test::GameProcess peer_run = start_peer(peer, "2", "peer");

    EXPECT_EQ(wait_status(stranger_run), 0) << errors(stranger_run) << output(stranger_run);
    EXPECT_EQ(wait_status(peer_run), 0) << errors(peer_run) << output(peer_run);
    EXPECT_EQ(wait_status(server_run), 0) << errors(server_run) << output(server_run);
    console.read_to_end();
    EXPECT_EQ(console.count("INF", "[net] server checked"), 1);
    EXPECT_GE(console.count("ERR", "Network failed to verify hash!"), 1);
    // The peer's count(5), held and replayed, and its count(7) after.
    EXPECT_EQ(console.count("ERR", "[Network] Received a client-to-server message from " + std::string(client_id) +
                                       " who is not my client."),
              2);
}

} // namespace network_checks_game_test
