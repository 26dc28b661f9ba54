// Authentication of a joining `korvelx` client at a dedicated server that the
// test runs in its own process: a `Network` with the game server of the
// peer-to-peer layer and, but for one case, no user. The client (user 2)
// starts its ticket in "init" and prints the verdict its callback object gets;
// the server's log lines and tickets are read in process.
#include "network_game.h"

#include "network/network.h"
#include "network/rpc_caller.h"
#include "online/game_server_handler.h"

#include "korvelx/utility/log.h"
#include "korvelx/utility/memory/autoptr.h"

#include "platform/steam/steam_api.h"
#include "platform/steam/steam_id.h"
#include "platform/steam/steam_root.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <unistd.h>

namespace network_auth_game_test {

using shell_test::client_id;
using shell_test::GameConsole;
using shell_test::GameProcess;

// The game server at 127.0.0.1:27015 with any free query port.
zq::SteamGameServerHandler::StartParameters game_server_parameters() {
    zq::SteamGameServerHandler::StartParameters parameters;
    parameters.ip_address = 0x7F000001;
    parameters.port_master_server_update = 0;
    return parameters;
}

const char* const client_program = R"lua(
local server
local started = os.time()
local callbacks = {}

local function verdict(caller, text)
    assert(caller:ip_at_index(0) == SERVER, "verdict from " .. caller:to_string())
    print("[auth] " .. text)
    if QUIT then Application:quit() end
end
function callbacks.authentication_succeeded(caller) verdict(caller, "succeeded") end
function callbacks.authentication_failed(caller) verdict(caller, "failed") end

function init()
    server = Network:handshake(SERVER .. ":20")
    Network:set_receiver("", callbacks)
    Network:set_client(server)
    Network:set_timeout(server, 600)
    Network:authentication_session_start("127.0.0.1:27015")
    -- The first ticket is still pending: nothing more is sent.
    Network:authentication_session_start("127.0.0.1:27015")
end

function update()
    if os.time() - started > 300 then error("client: no verdict in 300 seconds") end
end
function render() end
)lua";

const std::string kApprove = "kvl::network::steam::AuthenticationSessionHandler::on_client_approve_callback";
const std::string kDeny = "kvl::network::steam::AuthenticationSessionHandler::on_client_deny_callback";
const std::string kKick = "kvl::network::steam::AuthenticationSessionHandler::on_client_kick_callback";
const std::string kRemoved =
    "AuthSessionHelper::cancel_receive_ticket( ... ) Removing receive ticket for id( " + std::string(client_id) + " )";

class AuthenticationGame : public shell_test::Executable {
protected:
    void TearDown() override {
        network.reset();
        // The server's frame end: its packets' queued releases.
        kvl::release_all(kvl::deferred_release_list());
        game_server.stop();
        SteamAPI_Shutdown();
        platform::steam::set_ticket_clock({});
        unsetenv("KVL_STEAM_USER");
        unsetenv("KVL_STEAM_ROOT");
        Executable::TearDown();
    }
    // The dedicated server on the layer root the game finds under its HOME;
    // with_user: the server's process has the layer's user 1 as well.
    void start_server(bool with_user) {
        steam_root = (root / ".local" / "share" / "kvl-steam").string();
        std::filesystem::create_directories(root / ".local" / "share");
        setenv("KVL_STEAM_ROOT", steam_root.c_str(), 1);
        if (with_user) {
            setenv("KVL_STEAM_USER", "1", 1);
            ASSERT_TRUE(SteamAPI_Init()) << platform::steam::init_refusal();
        } else {
            unsetenv("KVL_STEAM_USER");
        }
        ASSERT_TRUE(game_server.start(game_server_parameters())) << platform::steam::init_refusal();
        ASSERT_NE(SteamGameServer(), nullptr);
        server_id = SteamGameServer()->GetSteamID();
        network = std::make_unique<Network>();
        network->socket().bind(20);
        network->set_server();
        network->add_client(RPCCaller(Address{platform::steam::user_id(2), 0}), false);
    }
    // The client game (user 2), its log read through the console; quit: it
    // ends after its verdict.
    GameProcess start_client(bool quit, GameConsole& console) {
        write_main("local SERVER = \"" + std::to_string(server_id) + "\"\nlocal QUIT = " + (quit ? "true" : "false") +
                   "\n" + client_program);
        environment = {{"KVL_STEAM_USER", "2"}};
        GameProcess run = start(game_arguments(), "client");
        environment.clear();
        EXPECT_TRUE(console.connect(port));
        return run;
    }
    // Runs the server's frames until done answers true; bounded in rounds,
    // generous for a loaded machine.
    bool serve_until(const std::function<bool()>& done, int rounds = 60000) {
        for (int round = 0; round < rounds; ++round) {
            SteamAPI_RunCallbacks();
            network->update();
            if (done())
                return true;
            usleep(2000);
        }
        return false;
    }
    // Serves until the client's console has shown the line.
    bool serve_until_client_logs(GameConsole& console, const std::string& text) {
        std::future<bool> seen =
            std::async(std::launch::async, [&console, text] { return console.wait_for("INF", text); });
        serve_until([&] { return seen.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        return seen.get();
    }
    bool logged(const std::string& channel, const std::string& text) const {
        for (const auto& line : log.lines())
            if (line.channel == channel && line.text.rfind(text, 0) == 0)
                return true;
        return false;
    }
    const std::vector<kvl::network::steam::AuthenticationSessionHandler::ReceiveTicket>& receive_tickets() {
        return network->authentication().receive_tickets();
    }

    kvl::LogCapture log;
    std::string steam_root;
    uint64_t server_id = 0;
    std::unique_ptr<Network> network;
    zq::SteamGameServerHandler game_server;
};

TEST_F(AuthenticationGame, ClientIsApprovedOnceAndKickedWhenKilled) {
    start_server(false);
    GameConsole console;
    const GameProcess client = start_client(false, console);
    ASSERT_TRUE(serve_until_client_logs(console, "[auth] succeeded")) << errors(client);
    EXPECT_EQ(console.count("INF", " ****** AuthSessionHelper::start_auth_session( ... ) Already has a pending "
                                   "ticket for this gameserver!"),
              1);
    EXPECT_TRUE(logged("INF", kApprove + ": user(" + client_id + "), success(true)"));
    ASSERT_EQ(receive_tickets().size(), 1u);
    EXPECT_EQ(receive_tickets()[0].client_id, platform::steam::user_id(2));
    EXPECT_TRUE(receive_tickets()[0].check_started);
    EXPECT_EQ(platform::steam::game_server_user_count(), 1u);

    kill(client.pid, SIGKILL);
    wait_status(client);
    ASSERT_TRUE(serve_until([&] { return receive_tickets().empty(); }));
    EXPECT_TRUE(logged("INF", kKick));
    EXPECT_TRUE(logged("INF", kRemoved));
    EXPECT_EQ(platform::steam::game_server_user_count(), 0u);
}

TEST_F(AuthenticationGame, TicketExpiredOnTheServersClockFails) {
    start_server(false);
    // The server's clock is an hour ahead of the client's.
    platform::steam::set_ticket_clock([] { return int64_t(std::time(nullptr)) + 3600; });
    GameConsole console;
    const GameProcess client = start_client(true, console);
    ASSERT_TRUE(serve_until_client_logs(console, "[auth] failed")) << errors(client);
    EXPECT_EQ(wait_status(client), 0) << errors(client);
    EXPECT_TRUE(logged("INF", kDeny + ": user(" + client_id + "), success(false)"));
    EXPECT_TRUE(logged("INF", kRemoved));
    EXPECT_TRUE(receive_tickets().empty());
}

TEST_F(AuthenticationGame, StalledCheckSucceedsAndKeepsTheTicket) {
    start_server(false);
    // The layer cannot have its ticket lock: the check stalls (reason 14).
    auto held = platform::steam::HeldLock::try_take(steam_root + "/tickets.lock", true);
    ASSERT_TRUE(held);
    GameConsole console;
    const GameProcess client = start_client(false, console);
    ASSERT_TRUE(serve_until_client_logs(console, "[auth] succeeded")) << errors(client);
    EXPECT_TRUE(logged("INF", kDeny + ": user(" + client_id + "), success(true)"));
    EXPECT_FALSE(logged("INF", kRemoved));
    ASSERT_EQ(receive_tickets().size(), 1u);
    EXPECT_TRUE(receive_tickets()[0].check_started);
}

TEST_F(AuthenticationGame, DisconnectingTheServerDropsEveryTicketHolder) {
    start_server(false);
    GameConsole console;
    const GameProcess client = start_client(false, console);
    ASSERT_TRUE(serve_until_client_logs(console, "[auth] succeeded")) << errors(client);
    ASSERT_EQ(platform::steam::game_server_user_count(), 1u);
    network->set_disconnected();
    EXPECT_TRUE(receive_tickets().empty());
    EXPECT_EQ(platform::steam::game_server_user_count(), 0u);
}

TEST_F(AuthenticationGame, ServerWithAUserOnlyLogsTheVerdict) {
    start_server(true);
    GameConsole console;
    const GameProcess client = start_client(false, console);
    ASSERT_TRUE(serve_until([&] { return logged("ERR", kApprove + " : is server and has SteamUser"); }))
        << errors(client);
    EXPECT_FALSE(logged("INF", kApprove + ": user("));
    ASSERT_EQ(receive_tickets().size(), 1u);
}

} // namespace network_auth_game_test
