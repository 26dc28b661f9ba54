// A game that hosts a game server and finds it again, as a running game
// meets them: the frame runs the Steam layer's callbacks, so the policy
// answer, the list, the three queries and a script ping all arrive between
// frames. The run ends itself within bounded frames; its status is 0 only
// when every assert held.
#include "executable_fixture.h"
#include "game_console.h"

#include "platform/steam/steam_id.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using shell_test::Executable;
using shell_test::GameConsole;

const char* const servers_program = R"lua(
local frames, status, listed, valid = 0, {}, 0, false
local updated, checked, pinged, stopped = false, false, nil, false

function init()
    assert(Steam:gameserver_id() == "0", "no id before a start")
    h = Steam:gs_handler()
    assert(h.type_name == "SteamGameServerHandler", "the handler's class")
    assert(Steam:gameserver_start(function(connected, secure)
        status[#status + 1] = tostring(connected) .. "," .. tostring(secure)
    end, {port_master_server_update = 0, game_dir = "fx"}) == true, "started")
    assert(h:start({}) == false, "a second start")
end

function update()
    Steam:update()
    frames = frames + 1
    assert(frames < 600, "not done in 600 frames")
    if frames == 3 then
        assert(status[1] == "true,false", "the policy answer: " .. tostring(status[1]))
        h:set_server_details({server_name = "host", map_name = "harbour", max_num_players = 8})
        h:add_player(PLAYER, "ada", 3)
        h:set_game_data("mode", "ctf")
        browser = GSBrowser:new()
        browser:setup_callbacks(function() valid = true end, function() listed = listed + 1 end)
        browser:refresh("fx")
    elseif listed == 1 and not updated then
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
        assert(s:id() == Steam:gameserver_id(), "the host's id")
        query = ScriptGSQuery:new(s:query_ip(), function(ok, id) pinged = tostring(ok) .. " " .. id end)
        assert(query ~= nil, "a query of " .. s:query_ip())
    elseif pinged and not stopped then
        stopped = true
        assert(pinged == "true " .. Steam:gameserver_id(), "the ping: " .. pinged)
        Steam:gameserver_stop()
        assert(status[#status] == "false,false", "stopped: " .. status[#status])
        assert(Steam:gameserver_start(nil, {port_master_server_update = 0, port_server = 70000}) == false, "70000")
        print("[servers] done")
        Application:quit()
    end
end

function render() end
)lua";

class GameServersGame : public Executable {};

TEST_F(GameServersGame, AGameHostsAServerListsItAndAsksIt) {
    std::filesystem::create_directories(root / ".local" / "share");
    environment = {{"KVL_STEAM_USER", "1"}};
    write_main("PLAYER = \"" + std::to_string(platform::steam::user_id(2)) + "\"\n" + servers_program);
    auto run = start(game_arguments(), "host");
    GameConsole console;
    connect(console);
    EXPECT_TRUE(console.wait_for("INF", "[servers] done")) << output(run) << errors(run) << console.transcript();
    console.read_to_end();
    EXPECT_EQ(wait_status(run), 0) << output(run) << errors(run) << console.transcript();
    EXPECT_EQ(console.count("ERR", "SteamGameServerHandler::start(), port_server 70000 is not a port (0 to 65535)"),
              1);
}

} // namespace
