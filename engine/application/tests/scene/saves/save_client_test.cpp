// A started game's saved games and levels while its network session runs as
// a client: the units of its server's game come back through the unit
// registry under their network ids, the client deletes only what the
// registry lets it, and a level leaves out the types its server replicates.
#include "../game_world_fixture.h"
#include "../../world/world_script_support.h"

#include "network/network.h"
#include "network/savegame/save_game_memory.h"
#include "network/units/unit_synchronizer.h"
#include "scene/saves/save.h"
#include "world/unit.h"
#include "world/unit_manager.h"
#include "world/world.h"

#include "korvelx/utility/log.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace save_client_test {

class SaveClientTest : public kvl_test::GameWorldFixture {
protected:
    // One type of each network mode, named after it; "client" units are
    // made on other peers as "client_remote".
    void start() {
        start_game();
        start_world({{"none", R"(<unit slot="3"/>)"},
                     {"spawn", R"(<unit slot="3"><network sync="spawn"/></unit>)"},
                     {"bodies", R"(<unit slot="3"><network sync="bodies"/></unit>)"},
                     {"client", R"(<unit slot="3"><network sync="client" remote_unit="client_remote"/></unit>)"},
                     {"client_remote", R"(<unit slot="3"/>)"},
                     {"husk", R"(<unit slot="3"><network sync="husk"/></unit>)"},
                     {"unit", R"(<unit slot="3"><network sync="unit"/></unit>)"},
                     {"save", R"(<unit slot="3"><network sync="save"/></unit>)"}});
        network = Network::instance();
        ASSERT_NE(network, nullptr);
    }
    void be_client() {
        world_test::run(L, "server = Network:handshake('76561197960265730:20') Network:set_client(server)");
        ASSERT_TRUE(network->is_client());
    }
    // The world's units as "type:network id", in slot order.
    std::vector<std::string> units() {
        std::vector<std::string> found;
        for (int32_t slot = 0; slot < 64; ++slot)
            for (Unit* unit : world->unit_manager().slot_units(slot))
                found.push_back(std::string(unit->type_name().c_str()) + ":" + std::to_string(unit->network_id()));
        return found;
    }

    // The world block as the session sends it, and its load on this side.
    std::string save_game() {
        const std::vector<uint8_t> game = save_game_to_memory(L);
        return std::string(game.begin(), game.end());
    }
    bool load_game(const std::string& game) {
        return load_game_from_memory(std::vector<uint8_t>(game.begin(), game.end()), L);
    }

    Network* network = nullptr;
};

// The server's game, sent to a joining client: its bodies, client, unit and
// save units come back with the server's ids and in the client's registry,
// the client unit as its remote type; the spawn unit, which a client never
// makes, is reported. A unit the client made itself without an id goes; a
// server unit it already has, and does not own, is not the client's to delete.
TEST_F(SaveClientTest, AClientLoadsItsServersGameThroughTheRegistry) {
    start();
    world_test::run(L, "Network:set_server()");
    for (const char* type : {"spawn", "bodies", "client", "unit", "save"})
        ASSERT_NE(spawn(type), nullptr) << type;
    EXPECT_EQ(units(), (std::vector<std::string>{"spawn:0", "bodies:1", "client:2", "unit:3", "save:-1"}));
    const std::string game = save_game();
    ASSERT_FALSE(game.empty());
    world->delete_all_units();
    world_test::run(L, "Network:set_disconnected()");

    be_client();
    Connection& from_server = network->connection(network->server());
    UnitSynchronizer::instance().on_spawn_unit(from_server, kvl::idstring("bodies"), kvl::Vector3(0, 0, 0),
                                               kvl::GQuat(0, 0, 0, 1), 7);
    ASSERT_NE(spawn("husk"), nullptr);
    EXPECT_EQ(units(), (std::vector<std::string>{"bodies:7", "husk:-1"}));

    kvl::LogCapture log;
    ASSERT_TRUE(load_game(game));
    EXPECT_EQ(units(),
              (std::vector<std::string>{"bodies:7", "bodies:1", "client_remote:2", "unit:3", "save:-1"}));
    const UnitSynchronizer& registry = UnitSynchronizer::instance();
    for (int32_t id : {1, 2, 3, 7}) {
        ASSERT_NE(registry.unit_by_id(id), nullptr) << id;
        EXPECT_EQ(registry.unit_by_id(id)->network_id(), id);
    }
    EXPECT_TRUE(log.contains("ERR", "[Save] Could not spawn saved unit spawn"));
    EXPECT_FALSE(registry.loading());
}

// Without a session the same game comes back through the world, every saved
// unit of its own type and without network ids.
TEST_F(SaveClientTest, WithoutASessionTheGameComesBackThroughTheWorld) {
    start();
    world_test::run(L, "Network:set_server()");
    for (const char* type : {"spawn", "bodies", "client", "save"})
        ASSERT_NE(spawn(type), nullptr) << type;
    const std::string game = save_game();
    world->delete_all_units();
    world_test::run(L, "Network:set_disconnected()");
    ASSERT_TRUE(load_game(game));
    EXPECT_EQ(units(), (std::vector<std::string>{"spawn:-1", "bodies:-1", "client:-1", "save:-1"}));
    EXPECT_EQ(UnitSynchronizer::instance().unit_count(), 0u);
}

// A level created on a client leaves out the types its server replicates
// ("spawn", "bodies", "unit"): no entry, no unit. The others are created.
TEST_F(SaveClientTest, ALevelOnAClientLeavesOutTheTypesItsServerReplicates) {
    start();
    world_test::run(L, R"(level = Level:new()
        level:set_layer('all')
        for _, type in ipairs({'none', 'spawn', 'bodies', 'client', 'husk', 'unit', 'save'}) do
            level:add_unit(World:spawn_unit(type, Vector3(0, 0, 0), Rotation()), type)
        end)");
    world->delete_all_units();
    be_client();
    world_test::run(L, R"(made = {}
        for _, entry in ipairs(level:create()) do made[#made + 1] = entry[2] .. ':' .. tostring(entry[1] ~= nil) end
        made = table.concat(made, ' ')
        level:destroy())");
    EXPECT_EQ(world_test::eval(L, "made"), "none:true client:true husk:true save:true");
    EXPECT_EQ(units(), (std::vector<std::string>{"none:-1", "client:-1", "husk:-1", "save:-1"}));
}

} // namespace save_client_test
