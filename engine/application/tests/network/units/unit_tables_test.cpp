// Synchronised tables on a started game: what a peer is sent until it has
// acknowledged a copy, and what a received table changes.
#include "../../scene/game_world_fixture.h"
#include "../../world/world_script_support.h"

#include "network/connection.h"
#include "network/network.h"
#include "network/packet_factory.h"
#include "network/rpc_caller.h"
#include "network/rpc_codec.h"
#include "network/rpc_packets.h"
#include "network/units/unit_synchronizer.h"
#include "world/unit.h"

#include "korvelx/utility/packer/byte_packer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace unit_tables_test {

using world_test::eval;

class UnitTablesTest : public kvl_test::GameWorldFixture {
protected:
    void start() {
        write_start("data/settings/network.xml",
                    R"(<network><rpc><table name="stats"><var type="int" name="crates" min="0" max="100"/>
                       <var type="string" name="label"/></table></rpc></network>)");
        start_game();
        start_world({{"box", R"(<unit slot="6"><extension name="stats" class="Stats"/>
                                <network sync="unit"><sync_table name="stats"/></network></unit>)"},
                     {"plain", R"(<unit slot="6"><network sync="unit"/></unit>)"}});
        world_test::run(L, "Stats = {}");
        network = Network::instance();
        ASSERT_NE(network, nullptr);
        network->load_network_xml("data/settings/network.xml");
        ASSERT_EQ(network->declarations().table_count(), 1) << network->declarations().declaration_hash();
        ASSERT_EQ(rpc_wire::declarations(), &network->declarations());
        registry().reset();
    }
    UnitSynchronizer& registry() { return UnitSynchronizer::instance(); }
    Connection& peer(uint64_t n) { return network->connection(Address{76561197960265730ull + n, 0}); }

    // The table packets queued for the peer this frame.
    std::vector<TransmissionRef> tables_for(Connection& connection) {
        std::vector<TransmissionRef> tables;
        for (const TransmissionRef& t : connection.unreliable_sender().queued())
            if (t->packet->kind() == 13 || t->packet->kind() == 14)
                tables.push_back(t);
        return tables;
    }
    // Sends what is queued and has the peer acknowledge the datagrams of the
    // given packets.
    void acknowledge(Connection& connection, const std::vector<TransmissionRef>& packets) {
        connection.flush_unreliable();
        for (const TransmissionRef& t : packets)
            connection.unreliable_sender().on_acknowledged(t->datagram);
    }
    // One server frame for the peer: the tables it was sent.
    std::vector<TransmissionRef> server_frame(Connection& connection) {
        registry().send_updates_to_client(connection);
        std::vector<TransmissionRef> tables = tables_for(connection);
        connection.flush_unreliable();
        return tables;
    }

    // A table packet as the peer would receive it: packed by a sender, read
    // back by the packet factory, handed on by the connection.
    void receive(Connection& from, int32_t kind, Unit* unit, const std::string& values) {
        world_test::run(L, "incoming = " + values);
        lua_getglobal(L, "incoming");
        const RpcTable& table = network->declarations().table(0);
        std::vector<uint8_t> fields = rpc_pack_table_fields(table, L, -1);
        lua_pop(L, 1);
        TablePacket* sent = kind == 14 ? static_cast<TablePacket*>(make_packet<ServerTablePacket>(
                                             unit, kvl::idstring("stats"), 0, fields))
                                       : make_packet<ClientTablePacket>(unit, kvl::idstring("stats"), 0, fields);
        Packet* received = PacketFactory::make(kind);
        ASSERT_NE(received, nullptr);
        kvl::ByteUnpacker unpacker(sent->packed_bytes(), size_t(sent->packed_size()));
        received->unpack(unpacker, &from);
        from.hand_on(*received, 1);
    }

    Network* network = nullptr;
};

TEST_F(UnitTablesTest, ATableGoesToEachPeerUntilAnEqualCopyIsAcknowledged) {
    start();
    network->set_server();
    Unit* box = spawn("box");
    ASSERT_NE(spawn("plain"), nullptr);
    ASSERT_NE(box, nullptr);
    box->push_extension(kvl::idstring("stats"), L);
    lua_setglobal(L, "box_stats");
    world_test::run(L, "box_stats.crates = 3 box_stats.label = 'three'");

    Connection& one = peer(1);
    Connection& two = peer(2);
    std::vector<TransmissionRef> sent = server_frame(one);
    ASSERT_EQ(sent.size(), 1u) << "one table of one unit; the plain unit declares none";
    EXPECT_EQ(sent[0]->packet->kind(), 14);
    // Not acknowledged yet: sent again each frame.
    EXPECT_EQ(server_frame(one).size(), 1u);
    acknowledge(one, sent);
    EXPECT_EQ(registry().table_record_count(), 1u);
    EXPECT_TRUE(server_frame(one).empty());
    EXPECT_EQ(server_frame(two).size(), 1u) << "the record is the first peer's only";

    // Changed, then changed back before the changed copy was acknowledged:
    // equal to the record again, so not sent.
    world_test::run(L, "box_stats.crates = 4");
    std::vector<TransmissionRef> changed = server_frame(one);
    ASSERT_EQ(changed.size(), 1u);
    world_test::run(L, "box_stats.crates = 3");
    EXPECT_TRUE(server_frame(one).empty());
    // The changed copy's acknowledgement makes it the record: the table now
    // differs from what the peer holds and goes again.
    acknowledge(one, changed);
    EXPECT_EQ(server_frame(one).size(), 1u);

    // A new generation (a confirmed saved game) sends every table again.
    std::vector<TransmissionRef> current = server_frame(one);
    acknowledge(one, current);
    EXPECT_TRUE(server_frame(one).empty());
    registry().raise_table_generation();
    EXPECT_EQ(server_frame(one).size(), 1u);
}

TEST_F(UnitTablesTest, AReceivedTableChangesTheExtensionOnlyFromThoseWhoSpeakForTheUnit) {
    start();
    const Address server = peer(5).peer();
    network->set_client(RPCCaller(server));
    // A unit the server made here, as its spawn packet would.
    registry().on_spawn_unit(network->connection(server), kvl::idstring("box"), kvl::Vector3(0.0f, 0.0f, 0.0f),
                             kvl::GQuat(0.0f, 0.0f, 0.0f, 1.0f), 7);
    Unit* box = registry().unit_by_id(7);
    ASSERT_NE(box, nullptr);
    box->push_extension(kvl::idstring("stats"), L);
    lua_setglobal(L, "box_stats");
    world_test::run(L, "box_stats.crates = 1 box_stats.label = 'one' box_stats.kept = 'mine'");

    struct Case {
        const char* name;
        uint64_t from;
        int32_t kind;
        bool owned_here;
        const char* expected;
    };
    const Case cases[] = {
        {"another client's table packet", 6, 13, false, "1 one mine"},
        {"a server packet from a peer that is not the server", 6, 14, false, "1 one mine"},
        {"the server's, for a unit simulated here", 5, 14, true, "1 one mine"},
        {"the server's", 5, 14, false, "9 nine mine"},
    };
    for (const Case& c : cases) {
        if (c.owned_here)
            registry().take_ownership(box);
        receive(peer(c.from), c.kind, box, "{crates = 9, label = 'nine'}");
        registry().resign_ownership(box);
        EXPECT_EQ(eval(L, "box_stats.crates .. ' ' .. box_stats.label .. ' ' .. box_stats.kept"), c.expected)
            << c.name;
    }
}

} // namespace unit_tables_test
