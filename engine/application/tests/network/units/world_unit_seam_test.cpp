// A started game's World and its "Network": spawns and deletions of units of
// network types go through the unit registry while the session synchronises,
// and the registry's script methods act on the World's units.
#include "../../scene/game_world_fixture.h"
#include "../../world/world_script_support.h"

#include "network/network.h"
#include "network/units/unit_synchronizer.h"
#include "world/unit.h"
#include "world/world.h"

#include <gtest/gtest.h>

#include <string>

namespace world_unit_seam_test {

class WorldUnitSeamTest : public kvl_test::GameWorldFixture {
protected:
    void start() {
        start_game();
        start_world({{"crate", R"(<unit slot="3"><network sync="bodies"/></unit>)"},
                     {"avatar", R"(<unit slot="3"><network sync="client"/></unit>)"},
                     {"plain", R"(<unit slot="3"/>)"}});
        network = Network::instance();
        ASSERT_NE(network, nullptr);
    }
    // Packets queued for the peer and not yet acknowledged.
    int32_t queued(const Address& peer) {
        Connection& connection = network->connection(peer);
        return connection.ordered_sender().pending_count() + connection.reliable_sender().pending_count();
    }

    Network* network = nullptr;
    // The first fake client's address.
    const Address fake{0, 2};
};

TEST_F(WorldUnitSeamTest, AServerNumbersItsNetworkUnitsAndTellsItsClients) {
    start();
    world_test::run(L, "Network:set_server() Network:add_fake_clients(1, false)");
    Unit* first = spawn("crate");
    Unit* second = spawn("crate");
    Unit* plain = spawn("plain");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(first->network_id(), 0);
    EXPECT_EQ(second->network_id(), 1);
    EXPECT_EQ(plain->network_id(), -1);
    EXPECT_EQ(UnitSynchronizer::instance().unit_by_id(1), second);
    EXPECT_EQ(queued(fake), 2);

    // Its own units belong to this machine.
    world_test::run(L, "owner_text = Network:owner(last):to_string() self_text = Network:self():to_string()");
    EXPECT_EQ(world_test::eval(L, "owner_text == self_text"), "true");

    // Deleting announces the unspawn and frees the id.
    world->delete_unit(second);
    EXPECT_EQ(UnitSynchronizer::instance().unit_by_id(1), nullptr);
    EXPECT_EQ(queued(fake), 3);

    // A detached unit stays in the world; its removal is local.
    first->push(L);
    lua_setglobal(L, "first");
    world_test::run(L, "Network:detach_unit(first)");
    EXPECT_EQ(first->network_id(), -1);
    EXPECT_TRUE(first->detached());
    EXPECT_EQ(UnitSynchronizer::instance().unit_by_id(0), nullptr);
    world->delete_unit(first);
    EXPECT_EQ(queued(fake), 3);
    EXPECT_EQ(UnitSynchronizer::instance().unit_count(), 0u);
}

TEST_F(WorldUnitSeamTest, OwnershipIsTakenAndResignedFromScripts) {
    start();
    world_test::run(L, "Network:set_server()");
    Unit* crate = spawn("crate");
    ASSERT_NE(crate, nullptr);
    EXPECT_FALSE(UnitSynchronizer::instance().owns(crate));
    world_test::run(L, "Network:take_ownership(last)");
    EXPECT_TRUE(UnitSynchronizer::instance().owns(crate));
    world_test::run(L, "Network:resign_ownership(last)");
    EXPECT_FALSE(UnitSynchronizer::instance().owns(crate));
}

TEST_F(WorldUnitSeamTest, AClientMakesOnlyItsOwnKindAndWaitsForIds) {
    start();
    world_test::run(L, "server = Network:handshake('76561197960265730:20') Network:set_client(server)");
    const Address server = network->server();
    EXPECT_EQ(spawn("crate"), nullptr);
    EXPECT_EQ(queued(server), 0);
    Unit* first = spawn("avatar");
    Unit* second = spawn("avatar");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->client_id(), 0);
    EXPECT_EQ(second->client_id(), 1);
    EXPECT_EQ(first->network_id(), -1);
    EXPECT_EQ(queued(server), 2);
    // Without a network id yet it goes locally: nothing is sent and it no
    // longer waits.
    world->delete_unit(first);
    EXPECT_EQ(queued(server), 2);
    EXPECT_EQ(UnitSynchronizer::instance().client_id_of(second), 1);
    EXPECT_EQ(UnitSynchronizer::instance().client_id_of(first), -1);
}

TEST_F(WorldUnitSeamTest, WithoutASessionUnitsStayLocal) {
    start();
    Unit* crate = spawn("crate");
    ASSERT_NE(crate, nullptr);
    EXPECT_EQ(crate->network_id(), -1);
    EXPECT_EQ(UnitSynchronizer::instance().unit_count(), 0u);
    world_test::run(L, "spawned_on = Network:spawn_unit_on_client(Network:self(), 'avatar', Vector3(0, 0, 0), Rotation())");
    EXPECT_EQ(world_test::eval(L, "tostring(spawned_on)"), "nil");
}

TEST_F(WorldUnitSeamTest, AClientMakesTheServersUnitsInItsWorld) {
    start();
    world_test::run(L, "server = Network:handshake('76561197960265730:20') Network:set_client(server)");
    Connection& from_server = network->connection(network->server());
    UnitSynchronizer::instance().on_spawn_unit(from_server, kvl::idstring("crate"), kvl::Vector3(1.0f, 2.0f, 3.0f),
                                               kvl::GQuat(0.0f, 0.0f, 0.0f, 1.0f), 5);
    Unit* made = UnitSynchronizer::instance().unit_by_id(5);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->network_id(), 5);
    EXPECT_EQ(made->type_name(), kvl::idstring("crate"));
}

} // namespace world_unit_seam_test
