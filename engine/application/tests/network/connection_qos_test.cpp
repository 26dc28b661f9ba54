#include "lossy_carrier.h"

#include "network/session_packets.h"

#include "korvelx/script/interpreter.h"
#include "korvelx/script/lua_boundary.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using kvl_net_test::DatagramQueue;
using kvl_net_test::ManualClock;

double qos_field(lua_State* L, const char* key) {
    lua_getfield(L, -1, key);
    const double value = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return value;
}

TEST(ConnectionQosTest, FillsTheScriptTable) {
    kvl::LuaInterpreter interpreter{0, true, true, false, kvl::LUA_ALLOCATOR_PLAIN};
    lua_State* L = interpreter.state();
    ManualClock clock;
    DatagramQueue to_b, to_a;
    Connection a(Address{2, 0}, to_b, clock), b(Address{1, 0}, to_a, clock);
    // Two seconds of pings answered after 50 ms, one frame each 100 ms.
    for (int frame = 0; frame < 20; ++frame) {
        clock.advance(0.05f);
        a.update();
        a.send(make_packet<PingPacket>());
        a.flush_unreliable();
        to_b.deliver_to(b);
        b.flush_unreliable();
        clock.advance(0.05f);
        to_a.deliver_to(a);
    }
    a.send(make_packet<UnitSpawnedPacket>(1));
    a.send(make_packet<UnitSpawnedPacket>(2));
    lua_newtable(L);
    a.qos(L, -1);
    const std::map<std::string, double> figures = {
        {"ping", qos_field(L, "ping")},           {"packet_loss", qos_field(L, "packet_loss")},
        {"fps", qos_field(L, "fps")},             {"unacknowledged", qos_field(L, "unacknowledged")},
        {"window", qos_field(L, "window")},       {"pending", qos_field(L, "pending")},
        {"up_kbps", qos_field(L, "up_kbps")},     {"down_kbps", qos_field(L, "down_kbps")},
    };
    EXPECT_NEAR(figures.at("ping"), 50.0, 1.0);
    EXPECT_EQ(figures.at("packet_loss"), 0.0);
    // Ten updates a second.
    EXPECT_NEAR(figures.at("fps"), 10.0, 1.0);
    EXPECT_EQ(figures.at("unacknowledged"), 0.0);
    EXPECT_EQ(figures.at("pending"), 2.0);
    EXPECT_GE(figures.at("window"), 2.0);
    EXPECT_LE(figures.at("window"), 10.0);
    EXPECT_GT(figures.at("up_kbps"), 0.0);
    EXPECT_GT(figures.at("down_kbps"), 0.0);
    lua_pop(L, 1);
    kvl::release_all(kvl::deferred_release_list());
}

} // namespace
