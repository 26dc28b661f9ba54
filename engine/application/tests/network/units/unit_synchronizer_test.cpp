// The network unit registry in one process: the layer's user 1 is this
// machine, in each role; peers are addresses of other accounts whose
// connections only queue what the registry sends them.
#include "../lossy_carrier.h"
#include "../steam/steam_test_peer.h"

#include "network/network.h"
#include "network/rpc_caller.h"
#include "network/units/unit_synchronizer.h"
#include "world/unit.h"
#include "world/unit_data.h"

#include "korvelx/utility/memory/autoptr.h"
#include "korvelx/utility/error.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace unit_synchronizer_test {

using kvl_net_test::ManualClock;
using kvl_steam_test::ProcessSteam;

// Unit types of every sync kind, named by their kind; "client" types are
// made elsewhere as "client_remote".
class TestWorld : public UnitSynchronizerWorld {
public:
    TestWorld() {
        const char* names[] = {"none", "spawn", "bodies", "client", "husk", "unit", "save"};
        for (int32_t kind = 0; kind < 7; ++kind) {
            UnitData& data = types[names[kind]];
            data.name = kvl::idstring(names[kind]);
            data.network_sync = kind;
        }
        types["client"].remote_unit = kvl::idstring("client_remote");
        types["client_remote"].name = kvl::idstring("client_remote");
    }
    const UnitData* unit_data(kvl::idstring type) const override {
        auto found = types.find(type.c_str());
        return found == types.end() ? nullptr : &found->second;
    }
    Unit* make_unit(kvl::idstring type, const kvl::Vector3&, const kvl::GQuat&, int32_t network_id) override {
        units.push_back(std::make_unique<Unit>(type, 0, network_id));
        return units.back().get();
    }
    void destroy_unit(Unit* unit) override {
        std::erase_if(units, [unit](const std::unique_ptr<Unit>& held) { return held.get() == unit; });
    }
    bool alive(const Unit* unit) const {
        for (const auto& held : units)
            if (held.get() == unit)
                return true;
        return false;
    }

    std::map<std::string, UnitData> types;
    std::vector<std::unique_ptr<Unit>> units;
};

const kvl::Vector3 origin(0.0f, 0.0f, 0.0f);
const kvl::GQuat identity(0.0f, 0.0f, 0.0f, 1.0f);

class UnitSynchronizerTest : public ::testing::Test {
protected:
    UnitSynchronizerTest() { registry.set_world(&world); }
    ~UnitSynchronizerTest() override {
        // The frame's end: the packets' queued releases.
        kvl::release_all(kvl::deferred_release_list());
    }

    Unit* spawn(const char* type) { return registry.spawn_unit(kvl::idstring(type), origin, identity); }
    void be_server() {
        network.set_server();
        if (!network.is_my_client(client))
            network.add_client(RPCCaller(client), false);
    }
    void be_client() { network.set_client(RPCCaller(server)); }
    int32_t queued(const Address& peer) {
        Connection& connection = network.connection(peer);
        return connection.ordered_sender().pending_count() + connection.reliable_sender().pending_count();
    }

    ProcessSteam steam;
    ManualClock clock;
    Network network{clock};
    TestWorld world;
    UnitSynchronizer registry;
    const Address server{platform::steam::user_id(2), 0};
    const Address client{platform::steam::user_id(3), 0};
    const Address other{platform::steam::user_id(4), 0};
};

TEST_F(UnitSynchronizerTest, ServerIdsRunFrom0To4093ThenOverflow) {
    be_server();
    std::vector<Unit*> units;
    for (int32_t i = 0; i < 4094; ++i) {
        units.push_back(spawn("unit"));
        ASSERT_NE(units.back(), nullptr);
        ASSERT_EQ(units.back()->network_id(), i);
    }
    try {
        spawn("unit");
        ADD_FAILURE() << "the 4095th unit was spawned";
    } catch (const kvl::ErrorWithCStack& error) {
        EXPECT_NE(std::string(error.what()).find("Unit overflow"), std::string::npos) << error.what();
    }
    EXPECT_EQ(registry.unit_count(), 4094u);
    // A freed id comes back: the counter has wrapped to 0 and steps past used ids.
    registry.delete_unit(units[7]);
    EXPECT_FALSE(world.alive(units[7]));
    EXPECT_EQ(spawn("unit")->network_id(), 7);
}

TEST_F(UnitSynchronizerTest, AFreedIdWaitsForTheWrap) {
    be_server();
    Unit* first = spawn("bodies");
    spawn("bodies");
    registry.delete_unit(first);
    EXPECT_EQ(spawn("bodies")->network_id(), 2);
    EXPECT_EQ(registry.unit_by_id(0), nullptr);
}

TEST_F(UnitSynchronizerTest, SpawnFollowsTheKindAndTheRole) {
    struct Case {
        const char* role;
        const char* type;
        bool made;
        int32_t network_id; // of the made unit
        int32_t sent; // packets queued for the peer
    };
    const Case cases[] = {
        {"disconnected", "unit", true, -1, 0}, {"server", "none", true, -1, 0}, {"server", "husk", true, -1, 0},
        {"server", "save", true, -1, 0},       {"server", "spawn", true, 0, 1}, {"server", "bodies", true, 0, 1},
        {"server", "client", true, 0, 1},      {"server", "unit", true, 0, 1},  {"client", "none", true, -1, 0},
        {"client", "spawn", false, -1, 0},     {"client", "bodies", false, -1, 0}, {"client", "unit", false, -1, 0},
        {"client", "client", true, -1, 1},     {"server", "missing", false, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.role) + " " + c.type);
        UnitSynchronizer fresh;
        fresh.set_world(&world);
        network.set_disconnected();
        const std::string role = c.role;
        if (role == "server")
            be_server();
        else if (role == "client")
            be_client();
        const Address peer = role == "client" ? server : client;
        const int32_t before = queued(peer);
        Unit* unit = fresh.spawn_unit(kvl::idstring(c.type), origin, identity);
        ASSERT_EQ(unit != nullptr, c.made);
        if (unit) {
            EXPECT_EQ(unit->network_id(), c.network_id);
        }
        EXPECT_EQ(queued(peer) - before, c.sent);
        EXPECT_EQ(fresh.unit_count(), c.network_id >= 0 ? 1u : 0u);
        // Only a server's "client" unit is owned from its birth.
        EXPECT_EQ(unit && fresh.owns(unit), role == "server" && std::string(c.type) == "client");
    }
}

TEST_F(UnitSynchronizerTest, AClientsSpawnWaitsUnderClientIdsUntilItsIdArrives) {
    be_client();
    Unit* first = spawn("client");
    Unit* second = spawn("client");
    EXPECT_EQ(registry.client_id_of(first), 0);
    EXPECT_EQ(registry.client_id_of(second), 1);
    Connection& from_server = network.connection(server);
    registry.on_assign_client_unit_id(from_server, 1, 40);
    EXPECT_EQ(second->network_id(), 40);
    EXPECT_EQ(registry.unit_by_id(40), second);
    EXPECT_TRUE(registry.owns(second));
    EXPECT_EQ(registry.client_id_of(second), -1);
    EXPECT_FALSE(registry.owns(first));
    // From anyone but the server nothing happens.
    registry.on_assign_client_unit_id(network.connection(other), 0, 41);
    EXPECT_EQ(first->network_id(), -1);
}

TEST_F(UnitSynchronizerTest, AClientDeletesOnlyWhatItOwnsAndOnlyWhenTheServerSaysSo) {
    be_client();
    Connection& from_server = network.connection(server);
    registry.on_spawn_unit(from_server, kvl::idstring("unit"), origin, identity, 5);
    Unit* theirs = registry.unit_by_id(5);
    ASSERT_NE(theirs, nullptr);
    int32_t before = queued(server);
    registry.delete_unit(theirs);
    EXPECT_TRUE(world.alive(theirs));
    EXPECT_EQ(queued(server), before);

    registry.on_spawn_unit_on_client(from_server, kvl::idstring("client"), origin, identity, 6);
    Unit* mine = registry.unit_by_id(6);
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(mine->type_name(), kvl::idstring("client"));
    before = queued(server);
    registry.delete_unit(mine);
    EXPECT_TRUE(world.alive(mine));
    EXPECT_EQ(queued(server), before + 1);
    registry.on_unspawn_unit(network.connection(other), 6);
    EXPECT_TRUE(world.alive(mine));
    registry.on_unspawn_unit(from_server, 6);
    EXPECT_FALSE(world.alive(mine));
    EXPECT_EQ(registry.unit_by_id(6), nullptr);
}

TEST_F(UnitSynchronizerTest, ReceivedIdsOf4094OrMoreAreIgnored) {
    be_client();
    Connection& from_server = network.connection(server);
    for (uint16_t id : {uint16_t(4094), uint16_t(65535)}) {
        SCOPED_TRACE(id);
        registry.on_spawn_unit(from_server, kvl::idstring("unit"), origin, identity, id);
        registry.on_spawn_unit_on_client(from_server, kvl::idstring("client"), origin, identity, id);
        EXPECT_EQ(registry.unit_count(), 0u);
        EXPECT_TRUE(world.units.empty());
    }
    Unit* waiting = spawn("client");
    registry.on_assign_client_unit_id(from_server, 0, 4094);
    EXPECT_EQ(waiting->network_id(), -1);
    EXPECT_EQ(registry.client_id_of(waiting), 0);
    // The highest good id is taken.
    registry.on_spawn_unit(from_server, kvl::idstring("unit"), origin, identity, 4093);
    ASSERT_NE(registry.unit_by_id(4093), nullptr);
    registry.on_unspawn_unit(from_server, uint16_t(4093 + 4094));
    EXPECT_NE(registry.unit_by_id(4093), nullptr);
}

TEST_F(UnitSynchronizerTest, TheServerMakesAClientsUnitAndOnlyItsOwnerMayRemoveIt) {
    be_server();
    network.add_client(RPCCaller(other), false);
    Connection& from_client = network.connection(client);
    const int32_t to_other = queued(other);
    registry.on_client_spawn_unit(from_client, kvl::idstring("client"), origin, identity, 3);
    EXPECT_EQ(queued(other), to_other + 1);
    Unit* unit = registry.unit_by_id(0);
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->type_name(), kvl::idstring("client_remote"));
    EXPECT_EQ(registry.owner_of(unit).steam_id, client.steam_id);
    EXPECT_EQ(registry.client_unit(client, 3), unit);
    EXPECT_EQ(registry.client_unit(other, 3), nullptr);
    registry.on_client_unspawn_unit(network.connection(other), unit);
    EXPECT_TRUE(world.alive(unit));
    registry.on_client_unspawn_unit(from_client, unit);
    EXPECT_FALSE(world.alive(unit));
    // The server's own units have it as their owner.
    Unit* own = spawn("unit");
    EXPECT_TRUE(registry.owner_of(own).is_loopback());
}

} // namespace unit_synchronizer_test
