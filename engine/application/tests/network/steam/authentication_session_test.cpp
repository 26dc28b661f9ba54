// Authentication at a game server in one process: the process runs the
// layer's game server (no user) and a server session; test clients of the
// layer send tickets as the session's peers. Verdicts reach the session's
// callback object, which records them. The client side's checks run in a
// process with a user.
#include "../../../../korvelx/tests/files/temp_folder.h"
#include "../../world/world_script_support.h"
#include "session_peer_end.h"

#include "network/network.h"
#include "network/rpc_caller.h"
#include "network/session_packets.h"
#include "online/game_server_handler.h"

#include "korvelx/utility/memory/autoptr.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/script/values/value_binders.h"
#include "korvelx/utility/log.h"

#include "platform/steam/steam_api.h"
#include "platform/steam/steam_id.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace authentication_session_test {

using kvl_net_test::ManualClock;
using kvl_net_test::PeerEnd;
using kvl_steam_test::ProcessSteam;
using world_test::eval;
using world_test::run;
using world_test::script_error;

// The game server at 127.0.0.1:27015 with any free query port.
zq::SteamGameServerHandler::StartParameters game_server_parameters() {
    zq::SteamGameServerHandler::StartParameters parameters;
    parameters.ip_address = 0x7F000001;
    parameters.port_master_server_update = 0;
    return parameters;
}

const std::string kBlob = "kvl::network::steam::AuthenticationSessionHandler::on_receive_authentication_blob_server";
const std::string kApprove = "kvl::network::steam::AuthenticationSessionHandler::on_client_approve_callback";

std::string id_text(uint64_t id) { return std::to_string(id); }

class AuthenticationServerTest : public ::testing::Test {
protected:
    AuthenticationServerTest() {
        EXPECT_TRUE(game_server.start(game_server_parameters())) << platform::steam::init_refusal();
        server_id = SteamGameServer() ? SteamGameServer()->GetSteamID() : 0;
        kvl::script::bind_value_classes(L);
        network = std::make_unique<Network>(clock);
        network->push(L);
        lua_setglobal(L, "Network");
        run(L, R"(verdicts = {}
            local callbacks = {}
            function callbacks.authentication_succeeded(caller) verdicts[#verdicts + 1] = "succeeded" end
            function callbacks.authentication_failed(caller) verdicts[#verdicts + 1] = "failed" end
            Network:bind(7, callbacks)
            Network:set_server())");
    }
    ~AuthenticationServerTest() override {
        lua_settop(L, 0);
        run(L, "Network = nil collectgarbage()");
        network.reset();
        game_server.stop();
        // The frame's end: the packets' queued releases.
        kvl::release_all(kvl::deferred_release_list());
    }
    std::unique_ptr<PeerEnd> peer(uint32_t account, bool client) {
        auto end = std::make_unique<PeerEnd>(steam.root, account, clock, server_id);
        if (client)
            network->add_client(RPCCaller(end->address()), false);
        return end;
    }
    // A ticket of the peer's user for this game server.
    std::vector<uint8_t> ticket(PeerEnd& of) {
        std::vector<uint8_t> blob(AuthSessionPacket::TICKET_BYTES);
        const int length = of.peer.client->make_ticket(blob.data(), int(blob.size()), server_id, 0x7F000001, 27015);
        EXPECT_GT(length, 0);
        blob.resize(size_t(std::max(length, 0)));
        return blob;
    }
    void send(PeerEnd& from, const std::vector<uint8_t>& blob) {
        from.connection.send(make_packet<AuthSessionPacket>(blob.data(), uint32_t(blob.size())));
    }
    // Frames of the session and the peers until the line is logged; bounded.
    bool frames_until(const std::string& channel, const std::string& text, std::vector<PeerEnd*> peers) {
        for (int round = 0; round < 4000; ++round) {
            if (log.contains(channel, text))
                return true;
            frames(1, peers);
        }
        return false;
    }
    void frames(int count, const std::vector<PeerEnd*>& peers) {
        for (int i = 0; i < count; ++i) {
            clock.advance(0.1f);
            SteamAPI_RunCallbacks();
            network->update();
            for (PeerEnd* p : peers)
                p->step();
            usleep(500);
        }
    }
    int count_lines(const std::string& channel, const std::string& start) const {
        int n = 0;
        for (const auto& line : log.lines())
            n += line.channel == channel && line.text.rfind(start, 0) == 0;
        return n;
    }
    const auto& receive_tickets() { return network->authentication().receive_tickets(); }

    ProcessSteam steam{false};
    ManualClock clock;
    kvl::LuaInterpreter interpreter{0, true, true, true, kvl::LUA_ALLOCATOR_PLAIN};
    lua_State* L = interpreter.state();
    uint64_t server_id = 0;
    std::unique_ptr<Network> network;
    zq::SteamGameServerHandler game_server;
    kvl::LogCapture log;
};

TEST_F(AuthenticationServerTest, TicketFromAPeerThatIsNoClientGetsNoAnswer) {
    auto stranger = peer(2, false);
    send(*stranger, ticket(*stranger));
    ASSERT_TRUE(frames_until("WRN", kBlob + " : got receive ticket from non client, bailing!", {stranger.get()}));
    frames(20, {stranger.get()});
    EXPECT_EQ(eval(L, "#verdicts"), "0");
    EXPECT_TRUE(receive_tickets().empty());
    EXPECT_EQ(platform::steam::game_server_user_count(), 0u);
}

TEST_F(AuthenticationServerTest, TicketGoesToTheGameServerOnceAndOnlyFromItsOwnUser) {
    auto owner = peer(2, true);
    auto relay = peer(3, true);
    // User 2's ticket sent by user 3 is refused before user 2 is approved.
    send(*relay, ticket(*owner));
    ASSERT_TRUE(frames_until("ERR", kBlob + " :  failed ( 0 ) for id : " + id_text(relay->address().steam_id),
                             {owner.get(), relay.get()}));
    for (int round = 0; round < 4000 && eval(L, "#verdicts") == "0"; ++round)
        frames(1, {owner.get(), relay.get()});
    EXPECT_EQ(eval(L, "table.concat(verdicts, ' ')"), "failed");
    EXPECT_TRUE(receive_tickets().empty());

    // The owner's own ticket, twice: checked once.
    const auto blob = ticket(*owner);
    send(*owner, blob);
    send(*owner, blob);
    ASSERT_TRUE(frames_until("INF", kApprove + ": user(" + id_text(owner->address().steam_id) + "), success(true)",
                             {owner.get(), relay.get()}));
    for (int round = 0; round < 4000 && eval(L, "#verdicts") == "1"; ++round)
        frames(1, {owner.get(), relay.get()});
    EXPECT_EQ(eval(L, "table.concat(verdicts, ' ')"), "failed succeeded");
    EXPECT_EQ(count_lines("INF", "[Network] Received auth session blob"), 3);
    EXPECT_EQ(count_lines("INF", kApprove + ": user("), 1);
    ASSERT_EQ(receive_tickets().size(), 1u);
    EXPECT_EQ(receive_tickets()[0].client_id, owner->address().steam_id);
    EXPECT_EQ(platform::steam::game_server_user_count(), 1u);

    // Cancelled by the script: the game server forgets the user.
    const std::string owner_id = id_text(owner->address().steam_id);
    run(L, "Network:cancel_authentication_session('" + owner_id + "')");
    EXPECT_TRUE(log.contains("INF", "AuthSessionHelper::cancel_send_ticket( ... ) No send ticket for id( " + owner_id));
    EXPECT_TRUE(log.contains(
        "INF", "AuthSessionHelper::cancel_receive_ticket( ... ) Removing receive ticket for id( " + owner_id + " )"));
    EXPECT_TRUE(receive_tickets().empty());
    EXPECT_EQ(platform::steam::game_server_user_count(), 0u);
}

TEST(AuthenticationClient, StartChecksRoleServerAccountAndAddress) {
    ProcessSteam steam;
    ManualClock clock;
    kvl::LuaInterpreter interpreter{0, true, true, true, kvl::LUA_ALLOCATOR_PLAIN};
    lua_State* L = interpreter.state();
    kvl::script::bind_value_classes(L);
    auto network = std::make_unique<Network>(clock);
    network->push(L);
    lua_setglobal(L, "Network");
    const std::string game_server = id_text(platform::steam::game_server_id(7));
    const std::string user = id_text(platform::steam::user_id(2));
    struct Case {
        std::string set_up;
        std::string address;
        std::string error;
    };
    const Case cases[] = {
        {"Network:set_disconnected()", "127.0.0.1:27015",
         "[Lua] Network:authentication_session_start argument 1 (network) needs a client's network, got a network "
         "that is no client"},
        {"Network:set_client(Network:handshake('" + user + "', 20))", "127.0.0.1:27015",
         "[Lua] Network:authentication_session_start argument 1 (network) needs a client of a game server's account, "
         "got a client of another account"},
        {"Network:set_client(Network:handshake('" + game_server + "', 20))", "127.0.0.1:99999",
         "[Lua] Network:authentication_session_start argument 2 (address) needs the game server's \"a.b.c.d:port\", "
         "got \"127.0.0.1:99999\""},
    };
    for (const Case& c : cases) {
        run(L, c.set_up);
        const std::string error = script_error(L, "Network:authentication_session_start('" + c.address + "')");
        EXPECT_NE(error.find(c.error), std::string::npos) << c.set_up << ": " << error;
        EXPECT_TRUE(network->authentication().send_tickets().empty()) << c.set_up;
    }
    lua_settop(L, 0);
    run(L, "Network = nil collectgarbage()");
}

} // namespace authentication_session_test
