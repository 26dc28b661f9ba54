// The session in one process: roles, clients, hellos, time-outs, the
// connection limit, failed peers and remote calls, with the layer's user 1
// as this machine and test clients of other accounts as peers.
#include "../../../korvelx/tests/files/temp_folder.h"
#include "../world/world_script_support.h"
#include "lossy_carrier.h"
#include "steam/session_peer_end.h"

#include "network/network.h"
#include "network/rpc_caller.h"
#include "network/rpc_codec.h"
#include "network/rpc_packets.h"
#include "network/rpc_receivers.h"

#include "korvelx/utility/memory/autoptr.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/script/values/value_binders.h"
#include "korvelx/utility/log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kvl_net_test::ManualClock;
using kvl_net_test::PeerEnd;
using kvl_net_test::service_connection;
using kvl_steam_test::ProcessSteam;
using kvl_steam_test::TestPeer;
using world_test::eval;
using world_test::run;
using world_test::script_error;

constexpr const char* k_session_xml = R"(<network>
  <config client_ping_timeout="5"/>
  <rpc>
    <message name="count" delivery="ordered"><param type="int" name="n" min="0" max="1000"/></message>
    <message name="note" delivery="unreliable"><param type="string" name="text"/></message>
    <message name="to_server" delivery="reliable" check="client_to_server"><param type="bool" name="b"/></message>
  </rpc>
</network>)";

class NetworkSessionTest : public ::testing::Test {
protected:
    NetworkSessionTest() {
        kvl::script::bind_value_classes(L);
        files.write("network.xml", k_session_xml);
        network = std::make_unique<Network>(clock);
        network->load_network_xml(files / "network.xml");
        network->push(L);
        lua_setglobal(L, "Network");
    }
    ~NetworkSessionTest() override {
        lua_settop(L, 0);
        run(L, "Network = nil collectgarbage()");
        network.reset();
        // The frame's end: the packets' queued releases.
        kvl::release_all(kvl::deferred_release_list());
    }
    // Frames of the session and the peers, the clock moving 0.1 s each.
    void frames(int count, std::vector<PeerEnd*> peers = {}) {
        for (int i = 0; i < count; ++i) {
            clock.advance(0.1f);
            SteamAPI_RunCallbacks();
            network->update();
            for (PeerEnd* peer : peers)
                peer->step();
            usleep(500);
        }
    }
    // The script's global "receiver" bound on port 7 of a server whose one
    // client is the peer.
    void serve(const PeerEnd& client) {
        run(L, R"(Network:bind(7, receiver)
            Network:set_server()
            local peer = Network:handshake(")" + std::to_string(client.address().steam_id) + R"(", 7)
            Network:add_client(peer))");
    }
    void send_rpc(PeerEnd& from, const char* message, const std::string& values) {
        const int32_t index = network->declarations().message_index(kvl::idstring(message));
        kvl::script::StackGuard guard(L);
        run(L, "rpc_args = {" + values + "}");
        lua_getglobal(L, "rpc_args");
        const int table = lua_gettop(L);
        const int count = int(lua_objlen(L, table));
        for (int i = 1; i <= count; ++i)
            lua_rawgeti(L, table, i);
        const RpcMessage& declared = network->declarations().message(index);
        std::vector<uint8_t> block = rpc_pack_block(declared.parameters, L, table + 1, count);
        if (declared.delivery == 0)
            from.connection.send(make_packet<RPCUnreliablePacket>(index, block));
        else if (declared.delivery == 1)
            from.connection.send(make_packet<RPCReliablePacket>(index, block));
        else
            from.connection.send(make_packet<RPCOrderedPacket>(index, block));
    }

    ProcessSteam steam;
    kvl_test::TempFolder files;
    ManualClock clock;
    kvl::LuaInterpreter interpreter{0, true, true, true, kvl::LUA_ALLOCATOR_PLAIN};
    lua_State* L = interpreter.state();
    std::unique_ptr<Network> network;
};

TEST_F(NetworkSessionTest, OrderedCallsFromAClientReachTheReceiverInOrderWithTheSender) {
    PeerEnd client(steam.root, 2, clock);
    run(L, R"(got = {} senders = {}
        receiver = {}
        function receiver:count(n, sender) got[#got + 1] = n senders[#senders + 1] = sender:ip_at_index(0) end)");
    serve(client);
    for (int i = 0; i < 40; ++i)
        send_rpc(client, "count", std::to_string(i));
    for (int round = 0; round < 400 && eval(L, "#got") != "40"; ++round)
        frames(1, {&client});
    ASSERT_EQ(eval(L, "#got"), "40");
    EXPECT_EQ(eval(L, "(function() for i = 1, 40 do if got[i] ~= i - 1 then return false end end return true end)()"),
              "true");
    EXPECT_EQ(eval(L, "senders[40]"), std::to_string(client.address().steam_id));
}

TEST_F(NetworkSessionTest, HashMismatchDropsTheCall) {
    // The context's flag, which the session reads when a context exists.
    rpc_wire::set_hash_enabled(true);
    PeerEnd client(steam.root, 2, clock);
    run(L, R"(got = 0 receiver = {} function receiver:count(n) got = got + 1 end
        Network:bind(7, receiver) Network:set_server())");
    RpcDeclarations other;
    files.write("other.xml", "<network><rpc><message name=\"count\"><param type=\"int\" name=\"n\"/></message>"
                             "<message name=\"x\"/></rpc></network>");
    other.load_network_xml(files / "other.xml");
    ASSERT_NE(other.declaration_hash(), network->declarations().declaration_hash());
    rpc_wire::set_declarations(&other);
    lua_pushnumber(L, 3);
    const std::vector<uint8_t> block = rpc_pack_block(other.message(0).parameters, L, lua_gettop(L), 1);
    lua_settop(L, 0);
    client.connection.send(make_packet<RPCOrderedPacket>(0, block));
    rpc_wire::set_declarations(&network->declarations());
    kvl::LogCapture log;
    for (int round = 0; round < 400 && !log.contains("ERR", "Network failed to verify hash!"); ++round)
        frames(1, {&client});
    EXPECT_TRUE(log.contains("ERR", "Network failed to verify hash!"));
    EXPECT_EQ(eval(L, "got"), "0");
    rpc_wire::set_hash_enabled(false);
}

TEST_F(NetworkSessionTest, CallsWaitForADefaultReceiverOnlyWhenTracked) {
    PeerEnd client(steam.root, 2, clock);
    run(L, "Network:bind(7, nil) Network:set_server()");
    send_rpc(client, "note", "'lost'");
    for (int i = 0; i < 3; ++i)
        send_rpc(client, "count", std::to_string(i + 1));
    for (int round = 0; round < 400 && network->receivers().pending() < 3; ++round)
        frames(1, {&client});
    ASSERT_EQ(network->receivers().pending(), 3u);
    run(L, R"(got = {} notes = 0 receiver = {}
        function receiver:count(n) got[#got + 1] = n end
        function receiver:note() notes = notes + 1 end
        Network:set_receiver("", receiver))");
    frames(1);
    EXPECT_EQ(eval(L, "#got == 3 and got[1] == 1 and got[2] == 2 and got[3] == 3 and notes == 0"), "true");
    EXPECT_EQ(network->receivers().pending(), 0u);
}

TEST_F(NetworkSessionTest, ClientToServerCallsAreTakenFromClientsAndFromItself) {
    PeerEnd stranger(steam.root, 2, clock);
    run(L, R"(got = 0 receiver = {} function receiver:to_server(b) got = got + 1 end
        Network:bind(7, receiver) Network:set_server())");
    kvl::LogCapture log;
    send_rpc(stranger, "to_server", "true");
    const std::string expected = "[Network] Received a client-to-server message from " +
                                 std::to_string(stranger.address().steam_id) + " who is not my client.";
    for (int round = 0; round < 400 && !log.contains("ERR", expected); ++round)
        frames(1, {&stranger});
    EXPECT_TRUE(log.contains("ERR", expected));
    EXPECT_EQ(eval(L, "got"), "0");
    // The machine's own call is handled at once.
    run(L, "Network:self():to_server(true)");
    EXPECT_EQ(eval(L, "got"), "1");
    EXPECT_NE(script_error(L, "Network:self():undeclared(1)").find("Too many rpc messages"), std::string::npos);
}

TEST_F(NetworkSessionTest, HellosComeOnlyAfterMoreThanHalfASecond) {
    PeerEnd client(steam.root, 2, clock);
    int hellos = 0;
    client.connection.set_hand_on_observer(
        [](void* context, const Packet& packet) {
            if (packet.kind() == 16)
                ++*static_cast<int*>(context);
        },
        &hellos);
    run(L, "Network:bind(7, nil) Network:set_server() Network:add_client(Network:handshake('" +
               std::to_string(client.address().steam_id) + "', 7))");
    clock.set(0.5f);
    network->update();
    for (int i = 0; i < 200; ++i)
        client.step();
    EXPECT_EQ(hellos, 0);
    clock.set(0.51f);
    network->update();
    for (int round = 0; round < 2000 && hellos == 0; ++round) {
        SteamAPI_RunCallbacks();
        network->socket().update();
        client.step();
        usleep(200);
    }
    EXPECT_EQ(hellos, 1);
}

TEST_F(NetworkSessionTest, PingHelloPutsTheClientOnThePingTimeout) {
    run(L, "Network:set_server() Network:add_client(Network:handshake('1234', 0))");
    const Address peer{1234, 0};
    EXPECT_EQ(network->connection(peer).timeout(), 3000);
    network->on_server_ping_hello(peer);
    EXPECT_EQ(network->connection(peer).timeout(), 5);
    EXPECT_TRUE(network->clients()[0].ping_client);
    EXPECT_EQ(eval(L, "Network:clients():num_peers()"), "0");
    network->on_client_hello(peer);
    EXPECT_FALSE(network->clients()[0].ping_client);
    EXPECT_EQ(eval(L, "Network:clients():num_peers()"), "1");
}

TEST_F(NetworkSessionTest, ALostClientHandlerRemovingItsClientSkipsNoOther) {
    run(L, R"(lost = {}
        events = {}
        function events.lost_client(caller) lost[#lost + 1] = caller:ip_at_index(0) Network:remove_client(caller) end
        Network:set_receiver("", events) Network:set_server()
        for _, id in ipairs({"101", "102", "103"}) do
            local c = Network:handshake(id, 0)
            Network:add_client(c) Network:set_timeout(c, 1)
        end)");
    clock.set(2.0f);
    network->update();
    EXPECT_EQ(eval(L, "#lost == 3 and lost[1] == '101' and lost[2] == '102' and lost[3] == '103'"), "true");
    EXPECT_TRUE(network->clients().empty());
}

// A receiver that, in the middle of a burst of calls, drops the client the
// calls come from, resets its connection, unbinds itself and lets its table
// go: the session walks on over what is left without touching what went,
// and the calls before it came in order.
TEST_F(NetworkSessionTest, AReceiverDroppingItsSenderAndItselfMidBurstLeavesTheSessionWhole) {
    PeerEnd client(steam.root, 2, clock);
    run(L, R"(got = {}
        receiver = {}
        function receiver:count(n, sender)
            got[#got + 1] = n
            if n == 3 then
                Network:remove_client(sender)
                Network:reset_connection(sender)
                Network:unbind()
                receiver = nil
                collectgarbage()
            end
        end)");
    serve(client);
    for (int i = 0; i < 10; ++i)
        send_rpc(client, "count", std::to_string(i));
    for (int round = 0; round < 100 && eval(L, "#got") == "0"; ++round)
        frames(1, {&client});
    frames(20, {&client});
    EXPECT_EQ(eval(L, "table.concat(got, ',', 1, 4)"), "0,1,2,3");
    EXPECT_TRUE(network->clients().empty());
}

TEST_F(NetworkSessionTest, TheFiftyFirstConnectionIsEvicted) {
    // Fifty clients and a newer peer that is no client: the peer goes, however active.
    network->set_server();
    for (uint64_t id = 1000; id < 1050; ++id)
        network->add_client(RPCCaller(Address{id, 0}), false);
    clock.advance(0.01f);
    network->connection(Address{2000, 0});
    kvl::LogCapture log;
    network->update();
    EXPECT_TRUE(log.contains("ERR", "[Network] Connection lost -- too many connections. Ping con. = 1"));
    EXPECT_EQ(network->connection_count(), 50u);
    EXPECT_FALSE(network->has_connection(2000));

    // Fifty-one clients: the one idle longest (first in key order on a tie)
    // goes, and as a client it gets a fresh connection.
    network = std::make_unique<Network>(clock);
    network->set_server();
    network->add_client(RPCCaller(Address{999, 0}), false);
    network->connection(Address{999, 0}).set_timeout(77);
    clock.advance(0.01f);
    for (uint64_t id = 1000; id < 1050; ++id)
        network->add_client(RPCCaller(Address{id, 0}), false);
    log.clear();
    network->update();
    EXPECT_TRUE(log.contains("ERR", "[Network] Connection lost -- too many connections. Ping con. = 0"));
    EXPECT_TRUE(log.contains("INF", "[Network] Lost connection to 999"));
    EXPECT_EQ(network->connection(Address{999, 0}).timeout(), 3000);
    EXPECT_EQ(network->clients().size(), 51u);
}

TEST_F(NetworkSessionTest, AFailedPeerIsLostAsReportedBad) {
    run(L, R"(lost = nil events = {} function events.lost_client(caller) lost = caller:ip_at_index(0) end
        Network:bind(7, events) Network:set_server())");
    const uint64_t absent = platform::steam::user_id(9);
    network->add_client(RPCCaller(Address{absent, 0}), false);
    kvl::LogCapture log;
    const std::string line = "[Network] Connection lost: socket " + std::to_string(absent) + " reported as bad.";
    for (int round = 0; round < 50 && !log.contains("ERR", line); ++round)
        frames(1);
    EXPECT_TRUE(log.contains("ERR", line));
    EXPECT_EQ(eval(L, "lost"), std::to_string(absent));
}

TEST_F(NetworkSessionTest, FakeClientsShareOneConnectionAndAreNeverSilent) {
    network->set_server();
    network->add_fake_clients(3, false);
    ASSERT_EQ(network->clients().size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(network->clients()[i].address.steam_id, 0u);
        EXPECT_EQ(network->clients()[i].address.port, i + 2);
    }
    EXPECT_EQ(network->connection_count(), 1u);
    kvl::LogCapture log;
    clock.set(10000.0f);
    network->update();
    EXPECT_FALSE(log.contains("ERR", "no hello from client"));
    EXPECT_EQ(network->clients().size(), 3u);
}

TEST_F(NetworkSessionTest, ScriptMethodsAnswerAsTheyShould) {
    struct Case {
        const char* code;
        std::string expected;
    };
    const Case cases[] = {
        {"Network:handshake('72057598332895234:20'):ip_at_index(0)", "72057598332895234"},
        {"(function() local c = Network:handshake('72057598332895234', 20) return c:num_peers() end)()", "1"},
        {"(function() local a, b = Network:timeout(Network:clients_except(Network:all())) return a .. ',' .. b "
         "end)()",
         "0,0"},
        {"(function() local n = 0 for _ in pairs(Network:get_pings()) do n = n + 1 end return n end)()", "0"},
        {"Network:download(1, 2)", "0"},
        {"Network:download_status(1)", "not implemented"},
        {"Network:download_read_bytes(1)", "0"},
        {"Network:using_steam()", "true"},
        {"Network:multiplayer()", "false"},
        {"Network:is_disconnected()", "true"},
        {"Network:all():num_peers()", "1"},
        {"Network:self():ip_at_index(0)", std::to_string(ProcessSteam::own_id())},
    };
    for (const Case& c : cases)
        EXPECT_EQ(eval(L, c.code), c.expected) << c.code;
    EXPECT_EQ(network->socket().bound_port(), 20);
    EXPECT_NE(script_error(L, "Network:broadcast(5)").find("[Lua] Network:broadcast is not available on this platform"),
              std::string::npos);
    kvl::LogCapture log;
    run(L, "Network:register_ping_watch('12345')");
    EXPECT_TRUE(log.lines().empty());
    run(L, "Network:register_ping_watch('abc')");
    EXPECT_TRUE(log.contains("ERR", "Network::register_ping_watch : fail"));

    run(L, "Network:set_client(Network:handshake('555', 0))");
    EXPECT_EQ(eval(L, "Network:all():num_peers()"), "0");
    EXPECT_EQ(eval(L, "Network:server():ip_at_index(0)"), "555");
    run(L, "Network:set_server() Network:add_client(Network:handshake('1', 0)) "
           "Network:add_ping_client(Network:handshake('2', 0))");
    EXPECT_EQ(eval(L, "Network:clients():to_string()"), "1");
    EXPECT_EQ(eval(L, "Network:all():num_peers()"), "3");
    EXPECT_EQ(eval(L, "Network:playing():num_peers()"), "3");
}

TEST(NetworkWithoutUser, StartsAndPlaysOnWithTheFailureLines) {
    ProcessSteam no_user(false);
    kvl::LogCapture log;
    ManualClock clock;
    Network network(clock);
    EXPECT_TRUE(log.contains("ERR", "FAILED TO INIT!"));
    network.socket().bind(7);
    EXPECT_TRUE(log.contains("ERR", "kvl::network::steam::UDPSocket::make_loopback, Invalid SteamId"));
    network.set_server();
    network.add_client(RPCCaller(Address{1234, 0}), false);
    clock.set(1.0f);
    network.update();
    EXPECT_EQ(network.clients().size(), 1u);
    // The frame's end: the packets' queued releases.
    kvl::release_all(kvl::deferred_release_list());
}

} // namespace
