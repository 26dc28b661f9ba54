// Body states between peers on a started game with Bullet: which bodies a
// peer is sent, how the records fill body packets, and which received states
// reach the bodies.
#include "../../scene/game_world_fixture.h"
#include "../../world/world_script_support.h"

#include "network/network.h"
#include "network/unit_packets.h"
#include "network/units/unit_synchronizer.h"
#include "physics/bodies/body.h"
#include "scene/models/scene_model.h"
#include "world/unit.h"
#include "world/world.h"

#include "korvelx/utility/timers/timer_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace unit_bodies_test {

using kvl_test::korvel_model;
using ps3_name_collision::Body;
using Packets = std::vector<PacketRef<BodyPacket>>;

class UnitBodiesTest : public kvl_test::GameWorldFixture {
protected:
    // The game clock gets its time back.
    void TearDown() override {
        if (kvl::TimerManager* timers = kvl::TimerManager::instance()) {
            timers->game().advance(0.0f);
            timers->game().sync(static_cast<float>(start_time));
        }
        GameWorldFixture::TearDown();
    }
    void start() {
        kvl_test::KorvelFile box = kvl_test::korvel_file({"root"}, {korvel_model("gfx_a", 6)});
        write_start("units/box.korvel", kvl_test::write_korvel_file(box));
        write_start("data/objects/hull.xml",
                    R"(<dynamic_object><korvel file="units/box.korvel" orientation_object="root"/>
                       <object name="root"/><object name="gfx_a"/>
                       <body name="hull" mass="10"><object name="gfx_a" collision_type="box"/></body></dynamic_object>)");
        // Fourteen boxes: one unit's records are more than a frame's budget.
        std::vector<kvl_test::KorvelModel> parts;
        std::string heap = R"(<dynamic_object><korvel file="units/heap.korvel" orientation_object="root"/>
                              <object name="root"/>)";
        for (int i = 0; i < 14; ++i) {
            const std::string name = "part_" + std::to_string(i);
            parts.push_back(korvel_model(name.c_str(), 6));
            heap += "<object name=\"" + name + "\"/><body name=\"" + name + "\" mass=\"1\"><object name=\"" + name +
                    "\" collision_type=\"box\"/></body>";
        }
        write_start("units/heap.korvel", kvl_test::write_korvel_file(kvl_test::korvel_file({"root"}, parts)));
        write_start("data/objects/heap.xml", heap + "</dynamic_object>");
        write_start("data/settings/physics_settings.xml",
                    R"(<physics_settings><body_templates><template name="ball"/></body_templates></physics_settings>)");
        start_game();
        start_time = kvl::TimerManager::instance()->game().time();
        start_physics();
        start_world({{"hull", R"(<unit slot="6" object="hull.xml"><network sync="bodies"/></unit>)"},
                     {"heap", R"(<unit slot="6" object="heap.xml"><network sync="bodies"/></unit>)"},
                     {"walker", R"(<unit slot="6"><network sync="unit" sync_rotation="false"/></unit>)"},
                     {"turner", R"(<unit slot="6"><network sync="unit"/></unit>)"}});
        world->set_gravity(kvl::Vector3(0.0f, 0.0f, 0.0f));
        world_test::run(L, "Network:set_server() Network:add_fake_clients(2, false)");
        network = Network::instance();
        ASSERT_NE(network, nullptr);
    }
    Unit* hull(const std::string& where = "Vector3(0, 0, 0)") {
        Unit* unit = spawn("hull", where + ", Rotation()");
        EXPECT_NE(unit, nullptr);
        EXPECT_NE(unit ? unit->object_at(0) : nullptr, nullptr);
        return unit;
    }
    // Peers are told apart by their Steam ids.
    Connection& peer(uint64_t n) { return network->connection(Address{76561197960265730ull + n, 0}); }
    UnitSynchronizer& registry() { return UnitSynchronizer::instance(); }

    Network* network = nullptr;
    double start_time = 0.0;
};

struct ThresholdCase {
    const char* name;
    const char* where;
    kvl::Vector3 velocity;
    kvl::Vector3 angular;
    bool sent;
};

// The connection's thresholds: 5 cm from the last sent place, 10 cm/s,
// 0.3 rad/s; a body that has never been sent was last sent at the origin.
// Places and speeds pass through metres and lose a last bit on the way, so
// only the turn rate can sit exactly on its threshold.
TEST_F(UnitBodiesTest, ABodyOnAThresholdIsSentAndOneBelowEveryThresholdIsNot) {
    start();
    const ThresholdCase cases[] = {
        {"at rest at the origin", "Vector3(0, 0, 0)", {}, {}, false},
        {"past the distance", "Vector3(5.01, 0, 0)", {}, {}, true},
        {"short of the distance", "Vector3(0, 4.5, 0)", {}, {}, false},
        {"past the speed", "Vector3(0, 0, 0)", {0.0f, 10.01f, 0.0f}, {}, true},
        {"short of the speed", "Vector3(0, 0, 0)", {0.0f, 0.0f, 9.5f}, {}, false},
        {"on the turn rate", "Vector3(0, 0, 0)", {}, {0.0f, 0.0f, 0.3f}, true},
        {"short of the turn rate", "Vector3(0, 0, 0)", {}, {0.25f, 0.0f, 0.0f}, false},
    };
    for (const ThresholdCase& each : cases) {
        Unit* unit = hull(each.where);
        ASSERT_NE(unit, nullptr) << each.name;
        Body& body = *unit->object_at(0);
        body.set_velocity(each.velocity);
        body.set_angular_velocity(each.angular);
        ASSERT_TRUE(body.active()) << each.name;
        Packets packets;
        EXPECT_EQ(registry().add_unit_bodies(peer(2), *unit, packets), each.sent ? 1 : 0)
            << each.name << ": at " << body.position() << ", " << body.velocity() << " cm/s, "
            << body.angular_velocity() << " rad/s";
        EXPECT_EQ(packets.size(), each.sent ? 1u : 0u) << each.name;
        world->delete_unit(unit);
    }
}

TEST_F(UnitBodiesTest, TheLastSentPlaceIsKeptPerPeerAndAsleepBodiesAreNotSent) {
    start();
    Unit* unit = hull("Vector3(40, 0, 0)");
    ASSERT_NE(unit, nullptr);
    Packets packets;
    ASSERT_EQ(registry().add_unit_bodies(peer(2), *unit, packets), 1);
    const BodyRecord& record = packets[0]->entries().at(0).bodies.at(0);
    EXPECT_EQ(packets[0]->entries()[0].network_id, unit->network_id());
    EXPECT_EQ(record.index, 0);
    EXPECT_NEAR(record.position.x, 40.0f, 1e-3f);
    // Still where it was sent: not again to that peer, but to another.
    EXPECT_EQ(registry().add_unit_bodies(peer(2), *unit, packets), 0);
    EXPECT_EQ(registry().add_unit_bodies(peer(3), *unit, packets), 1);
    unit->object_at(0)->put_to_sleep();
    EXPECT_EQ(registry().add_unit_bodies(peer(3), *unit, packets), 0);
    unit->object_at(0)->wake_up(20.0f);
    unit->object_at(0)->set_position(kvl::Vector3(40.0f, 6.0f, 0.0f));
    EXPECT_EQ(registry().add_unit_bodies(peer(2), *unit, packets), 1);
}

// A peer's copy goes on at the speed it was last sent: a body sent moving
// that stops short of the distance threshold (a crate landing without a
// bounce) is sent once more, at rest, and then no more; the same when it is
// put to sleep.
TEST_F(UnitBodiesTest, ABodySentMovingIsSentOnceMoreWhenItStops) {
    start();
    for (const bool sleep : {false, true}) {
        SCOPED_TRACE(sleep ? "put to sleep" : "stopped awake");
        Unit* unit = hull("Vector3(40, 0, 0)");
        ASSERT_NE(unit, nullptr);
        Body& body = *unit->object_at(0);
        body.set_velocity(kvl::Vector3(0.0f, 0.0f, -2600.0f));
        Packets moving;
        ASSERT_EQ(registry().add_unit_bodies(peer(2), *unit, moving), 1);
        EXPECT_NEAR(moving[0]->entries().at(0).bodies.at(0).linear_velocity.z, -2600.0f, 0.5f);
        if (sleep) {
            body.put_to_sleep();
            ASSERT_FALSE(body.active());
        } else {
            body.set_velocity(kvl::Vector3(0.0f, 0.0f, 0.0f));
            ASSERT_TRUE(body.active());
        }
        ASSERT_LT((body.position() - kvl::Vector3(40.0f, 0.0f, 0.0f)).length(), 5.0f);
        Packets stopped;
        ASSERT_EQ(registry().add_unit_bodies(peer(2), *unit, stopped), 1);
        const BodyRecord& rest = stopped[0]->entries().at(0).bodies.at(0);
        EXPECT_EQ(rest.linear_velocity.length(), 0.0f);
        EXPECT_NEAR(rest.position.x, 40.0f, 1e-3f);
        Packets again;
        EXPECT_EQ(registry().add_unit_bodies(peer(2), *unit, again), 0);
        // The other peer was never sent it moving: it gets the place only.
        EXPECT_EQ(registry().add_unit_bodies(peer(3), *unit, again), sleep ? 0 : 1);
        world->delete_unit(unit);
    }
}

// 70 moving units of one body each: an entry takes 16 + 153 bits after the
// packet's 6, so 56 entries (1184 bytes) fill a datagram and the rest go into
// a second packet; the counter ends at the estimates of both.
TEST_F(UnitBodiesTest, RecordsFillPacketsAndTheCounterFollowsTheirEstimates) {
    start();
    std::vector<Unit*> units;
    for (int i = 0; i < 70; ++i) {
        units.push_back(hull("Vector3(" + std::to_string(i * 300) + ", 0, 0)"));
        ASSERT_NE(units.back(), nullptr);
        units.back()->object_at(0)->set_velocity(kvl::Vector3(0.0f, 50.0f, 0.0f));
    }
    Packets packets;
    int32_t bytes = 0;
    for (Unit* unit : units)
        ASSERT_EQ(registry().add_unit_bodies(peer(2), *unit, packets, &bytes), 1);
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0]->entries().size(), 56u);
    EXPECT_EQ(packets[1]->entries().size(), 14u);
    EXPECT_EQ(bytes, (6 + 56 * 169) / 8 + (6 + 14 * 169) / 8);
    EXPECT_EQ(packets[1]->entries()[13].network_id, units[69]->network_id());
}

// Each frame the server sends one heap's bodies and goes on with the next
// heap the frame after. Peer k has had k frames: the first k heaps are sent
// to it (nothing new to send of them now), the others not yet.
TEST_F(UnitBodiesTest, ThreeUnitsOverAOneUnitBudgetAreSentOneAFrameInTurn) {
    start();
    std::vector<Unit*> heaps;
    for (int i = 0; i < 3; ++i) {
        heaps.push_back(spawn("heap", "Vector3(" + std::to_string(1000 * (i + 1)) + ", 0, 0), Rotation()"));
        ASSERT_NE(heaps.back(), nullptr);
        ASSERT_EQ(heaps.back()->num_bodies(), 14u);
        ASSERT_TRUE(heaps.back()->scene_model()->awake());
    }
    for (uint64_t frames = 1; frames <= 3; ++frames) {
        Connection& connection = peer(frames);
        for (uint64_t f = 0; f < frames; ++f)
            registry().send_updates_to_client(connection);
        EXPECT_EQ(connection.round_robin(), int32_t(frames));
        for (size_t i = 0; i < heaps.size(); ++i) {
            Packets probe;
            EXPECT_EQ(registry().add_unit_bodies(connection, *heaps[i], probe), i < frames ? 0 : 14)
                << frames << " frames, heap " << i;
        }
    }
}

// Places without rotation go until the peer acknowledges them; rotations go
// every frame.
TEST_F(UnitBodiesTest, PositionRecordsWaitForTheirAcknowledgement) {
    start();
    Unit* walker = spawn("walker", "Vector3(10, 20, 30), Rotation()");
    Unit* turner = spawn("turner");
    ASSERT_NE(walker, nullptr);
    ASSERT_NE(turner, nullptr);
    Connection& connection = peer(1);
    UnitSynchronizer::RecordPackets records;
    EXPECT_EQ(registry().time_since_position_ack(), 0.0f);
    registry().add_unit_record(connection, *walker, records);
    registry().add_unit_record(connection, *turner, records);
    ASSERT_EQ(records.positions.size(), 1u);
    ASSERT_EQ(records.units.size(), 1u);
    EXPECT_EQ(records.positions[0]->records().at(0).network_id, walker->network_id());
    EXPECT_EQ(records.units[0]->records().at(0).network_id, turner->network_id());
    registry().on_positions_delivered(*records.positions[0], connection.peer());
    EXPECT_EQ(registry().time_since_position_ack(), 0.0f);
    EXPECT_FALSE(registry().position_changed(*walker, walker->position(), connection));
    // Within a packing step it counts as the same place; a whole unit off does not.
    EXPECT_FALSE(registry().position_changed(*walker, kvl::Vector3(10.2f, 20.0f, 30.0f), connection));
    EXPECT_TRUE(registry().position_changed(*walker, kvl::Vector3(11.0f, 20.0f, 30.0f), connection));
    EXPECT_TRUE(registry().position_changed(*walker, walker->position(), peer(2)));

    UnitSynchronizer::RecordPackets again;
    registry().add_unit_record(connection, *walker, again);
    registry().add_unit_record(connection, *turner, again);
    EXPECT_TRUE(again.positions.empty());
    EXPECT_EQ(again.units.size(), 1u);
    walker->set_position(kvl::Vector3(50.0f, 20.0f, 30.0f));
    registry().add_unit_record(connection, *walker, again);
    EXPECT_EQ(again.positions.size(), 1u);
    EXPECT_GE(registry().time_since_position_ack(), 0.0f);
}

struct Received {
    uint16_t datagram;
    float seconds_later;
    bool applied;
};

// Datagram numbers wrap: 5 after 65530 is newer; 65530 after 5 is stale
// until 300 seconds of game time have passed.
TEST_F(UnitBodiesTest, ReceivedStatesSkipStaleDatagramsUnlessOld) {
    start();
    Unit* unit = hull();
    ASSERT_NE(unit, nullptr);
    Body& body = *unit->object_at(0);
    const Received sequence[] = {
        {65530, 0.0f, true}, {5, 1.0f, true}, {65530, 1.0f, false}, {65530, 298.0f, false}, {65530, 1.0f, true},
    };
    float x = 0.0f;
    for (const Received& each : sequence) {
        kvl::TimerManager::instance()->game().advance(each.seconds_later);
        x += 100.0f;
        BodyPacket packet;
        packet.set_unit(unit->network_id());
        packet.add_body(BodyRecord{0, kvl::Vector3(x, 0.0f, 0.0f), kvl::GQuat(0.0f, 0.0f, 0.0f, 1.0f), {}, {}});
        const uint16_t before = body.network().sequence;
        registry().apply_bodies(packet, each.datagram);
        if (each.applied) {
            EXPECT_EQ(body.network().sequence, each.datagram) << x;
            EXPECT_EQ(body.network().target_position.x, x);
        } else {
            EXPECT_EQ(body.network().sequence, before) << x;
        }
    }
}

TEST_F(UnitBodiesTest, StatesForOwnedUnknownOrMissingBodiesChangeNothing) {
    start();
    Unit* unit = hull();
    ASSERT_NE(unit, nullptr);
    Body& body = *unit->object_at(0);
    const auto apply = [this](int32_t network_id, int32_t index, uint16_t datagram) {
        BodyPacket packet;
        packet.set_unit(network_id);
        packet.add_body(BodyRecord{index, kvl::Vector3(500.0f, 0.0f, 0.0f), kvl::GQuat(0.0f, 0.0f, 0.0f, 1.0f), {}, {}});
        registry().apply_bodies(packet, datagram);
    };
    apply(unit->network_id() + 1, 0, 1);
    apply(unit->network_id(), 1, 2);
    registry().take_ownership(unit);
    apply(unit->network_id(), 0, 3);
    EXPECT_FALSE(body.network().interpolating);
    registry().resign_ownership(unit);
    apply(unit->network_id(), 0, 4);
    EXPECT_TRUE(body.network().interpolating);
    EXPECT_EQ(body.network().sequence, 4);
}

} // namespace unit_bodies_test
