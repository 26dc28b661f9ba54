// A game that hosts a game server and another game, in its own process as
// another user, that finds it, asks it and pings it, as running games meet
// them: each frame runs the Steam layer's callbacks, so the policy answer,
// the list, the three queries and a script ping arrive between frames. When
// the client is done it tells the host over the network session what it
// saw; the host checks it against its own server, stops it and lets the
// client go. Each run ends itself within bounded frames; its status is 0
// only when every assert held.
#include "network_game.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace game_servers_game_test {

using shell_test::GameConsole;
using shell_test::NetworkGame;

const char* const network_xml = R"xml(<network>
    <rpc>
        <message name="join" delivery="reliable"/>
        <message name="welcome" delivery="ordered"/>
        <message name="seen" delivery="ordered">
            <param type="string" name="id"/>
            <param type="string" name="address"/>
        </message>
        <message name="finish" delivery="ordered"/>
    </rpc>
</network>
)xml";

const char* const host_program = R"lua(
local receiver = {}
local frames, status, quit_at = 0, {}, nil
local started = os.time()

function receiver:join(sender)
    admit(sender)
    sender:welcome()
end
function receiver:seen(id, address, sender)
    assert(id == Steam:gameserver_id(), "the client saw this server: " .. id)
    print("[servers] the client saw " .. address)
    Steam:gameserver_stop()
    assert(status[#status] == "false,false", "stopped: " .. status[#status])
    assert(Steam:gameserver_start(nil, {port_master_server_update = 0, port_server = 70000}) == false, "70000")
    sender:finish()
    quit_at = frames + 30
end

function init()
    assert(Steam:gameserver_id() == "0", "no id before a start")
    h = Steam:gs_handler()
    assert(h.type_name == "SteamGameServerHandler", "the handler's class")
    assert(Steam:gameserver_start(function(connected, secure)
        status[#status + 1] = tostring(connected) .. "," .. tostring(secure)
    end, {port_master_server_update = 0, game_dir = "fx"}) == true, "started")
    assert(h:start({}) == false, "a second start")
    host(receiver)
end

function update()
    Steam:update()
    frames = frames + 1
    if frames == 3 then
        assert(status[1] == "true,false", "the policy answer: " .. tostring(status[1]))
        h:set_server_details({server_name = "host", map_name = "harbour", max_num_players = 8})
        h:add_player(CLIENT, "ada", 3)
        h:set_game_data("mode", "ctf")
        print("[net] server bound")
    end
    if quit_at and frames >= quit_at then
        print("[servers] host done")
        Application:quit()
    end
    if os.time() - started > 400 then error("host: not done in 400 seconds") end
end

function render() end
)lua";

const char* const client_program = R"lua(
local receiver = {}
local server, listed, valid = nil, 0, false
local updated, checked, pinged, told = false, false, nil, false
local seen_id, seen_address
local started = os.time()

function receiver:welcome(sender)
    server:seen(seen_id, seen_address)
end
function receiver:finish(sender)
    print("[servers] client done")
    Application:quit()
end

function init()
    browser = GSBrowser:new()
    browser:setup_callbacks(function() valid = true end, function() listed = listed + 1 end)
    browser:refresh("fx")
end

function update()
    Steam:update()
    if listed == 1 and not updated then
        updated = true
        assert(#browser:servers() == 0, "no server before its rules")
        browser:update()
    elseif valid and not checked then
        checked = true
        local servers = browser:servers()
        assert(#servers == 1, "one server: " .. #servers)
        local s = servers[1]
        assert(s:key_value("mode") == "ctf" and s:key_value("none") == "missing", "rules")
        assert(s:players()[1] == "ada" and s:member_limit() == 8, "players")
        seen_id, seen_address = s:id(), s:query_ip()
        assert(string.sub(seen_address, 1, 10) == "127.0.0.1:", "the host's address: " .. seen_address)
        print("[servers] listed " .. seen_address)
        query = ScriptGSQuery:new(seen_address, function(ok, id) pinged = tostring(ok) .. " " .. id end)
        assert(query ~= nil, "a query of " .. seen_address)
    elseif pinged and not told then
        told = true
        assert(pinged == "true " .. seen_id, "the ping: " .. pinged)
        print("[servers] pinged")
        server = join(receiver)
    end
    if os.time() - started > 400 then error("client: not done in 400 seconds") end
end

function render() end
)lua";

TEST_F(NetworkGame, AGameHostsAServerAnotherListsItAsksItAndPingsIt) {
    Peer peer = write_server_and_client(network_xml, host_program, client_program);
    GameConsole host;
    const auto client_lines = run_server_then_clients({{&peer, "2"}}, host);
    ASSERT_EQ(client_lines.size(), 1u);
    const auto logged = [](const std::vector<shell_test::ConsoleLine>& lines, const std::string& start) {
        for (const auto& line : lines)
            if (line.channel == "INF" && line.text.rfind(start, 0) == 0)
                return line.text.substr(start.size());
        return std::string("<none>");
    };
    // The address the client listed is the one the host heard it saw.
    const std::string listed = logged(client_lines[0], "[servers] listed ");
    EXPECT_TRUE(listed.starts_with("127.0.0.1:")) << listed << host.transcript();
    EXPECT_EQ(logged(host.lines(), "[servers] the client saw "), listed);
    EXPECT_EQ(logged(client_lines[0], "[servers] pinged"), "");
    EXPECT_EQ(logged(client_lines[0], "[servers] client done"), "");
    EXPECT_EQ(host.count("INF", "[servers] host done"), 1) << host.transcript();
    EXPECT_EQ(host.count("ERR", "SteamGameServerHandler::start(), port_server 70000 is not a port (0 to 65535)"), 1);
}

} // namespace game_servers_game_test
