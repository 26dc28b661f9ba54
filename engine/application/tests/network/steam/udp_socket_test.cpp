// The datagram socket over the layer's messages, with the process's user on
// one side and test peers of other accounts on the other.
#include "steam_test_peer.h"

#include "../lossy_carrier.h"

#include "network/steam/network_text.h"
#include "network/steam/udp_socket.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/maths/shared_random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>

namespace {

using kvl::network::steam::UDPSocket;
using kvl_net_test::ManualClock;
using kvl_steam_test::ProcessSteam;
using kvl_steam_test::TestPeer;

std::vector<uint8_t> numbered_bytes(int number, size_t size) {
    std::vector<uint8_t> bytes(size, uint8_t(number));
    return bytes;
}

// The engine generator's draws, computed here: state * 1664525 + 1013904223.
struct LcgOracle {
    uint32_t state;
    float draw() {
        state = state * 1664525u + 1013904223u;
        return float(double(state) / 4294967296.0);
    }
};

TEST(UDPSocket, WithoutSimulationDatagramsLeaveInOrderAtUpdateAndFakePeersAreNotSent) {
    ProcessSteam steam;
    TestPeer peer(steam.root, 2);
    ManualClock clock;
    UDPSocket socket(clock);
    socket.set_mode(2);
    socket.bind(5);
    const Address to{peer.id(), 0};
    for (int i = 0; i < 5; ++i) {
        auto bytes = numbered_bytes(i, 10 + i);
        socket.send_to(to, bytes.data(), bytes.size());
        socket.send_to(Address{0, 3}, bytes.data(), bytes.size());
    }
    // 10 datagrams of 10..14 bytes, each with 28 bytes of header.
    EXPECT_EQ(socket.bytes_sent(), 2 * (10 + 11 + 12 + 13 + 14) + 10 * 28);
    EXPECT_EQ(socket.outgoing().size(), 10u);
    socket.update();
    EXPECT_TRUE(socket.outgoing().empty());
    ASSERT_TRUE(peer.read(5));
    peer.settle(20);
    ASSERT_EQ(peer.received.size(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(peer.received[size_t(i)], std::string(size_t(10 + i), char(i)));
    EXPECT_TRUE(socket.bad_addresses().empty());
}

TEST(UDPSocket, SessionsAreAcceptedOnlyOnceBoundAndStillAfterUnbind) {
    ProcessSteam steam;
    TestPeer early(steam.root, 2), late(steam.root, 3);
    ManualClock clock;
    UDPSocket socket(clock);
    socket.set_mode(1);
    ASSERT_TRUE(early.client->send(ProcessSteam::own_id(), "early", 5, 2));
    early.settle();
    EXPECT_FALSE(socket.socket().has_session(early.id()));

    socket.bind(9);
    socket.unbind();
    ASSERT_TRUE(late.client->send(ProcessSteam::own_id(), "late", 4, 2));
    late.settle();
    EXPECT_TRUE(socket.socket().has_session(late.id()));

    // Arrivals are read only while bound, with the sender at port 0.
    socket.update();
    EXPECT_TRUE(socket.incoming().empty());
    socket.bind(9);
    for (int round = 0; round < 5000 && socket.incoming().empty(); ++round) {
        late.settle(1);
        socket.update();
    }
    ASSERT_EQ(socket.incoming().size(), 1u);
    const auto& datagram = socket.incoming().front();
    EXPECT_EQ(datagram.address.steam_id, late.id());
    EXPECT_EQ(datagram.address.port, 0u);
    EXPECT_EQ(datagram.size, 4);
    ASSERT_EQ(datagram.data.size(), 5u);
    EXPECT_EQ(std::string(datagram.data.begin(), datagram.data.begin() + 4), "late");
    EXPECT_EQ(datagram.data[4], 0);

    // set_mode(0) closes the sessions and stops accepting.
    socket.set_mode(0);
    EXPECT_FALSE(socket.socket().accepting());
    EXPECT_FALSE(socket.socket().has_session(late.id()));
}

TEST(UDPSocket, FailedPeerBecomesABadAddressOnceWithItsLogLine) {
    ProcessSteam steam;
    ManualClock clock;
    UDPSocket socket(clock);
    socket.set_mode(2);
    socket.bind(5);
    const Address absent{platform::steam::user_id(9), 0};
    const uint8_t bytes[3] = {1, 2, 3};
    kvl::LogCapture log;
    // Refused before the failure is known: dropped without a word.
    socket.send_to(absent, bytes, 3);
    socket.update();
    EXPECT_TRUE(socket.bad_addresses().empty());
    EXPECT_FALSE(log.contains("ERR", "[UDPSocket] send error"));
    SteamAPI_RunCallbacks(); // P2PSessionConnectFail_t for the absent user
    ASSERT_TRUE(socket.socket().is_failed_peer(absent.steam_id));

    socket.send_to(absent, bytes, 3);
    socket.send_to(Address{absent.steam_id, 4}, bytes, 3);
    socket.update();
    // The layer failed the session with 3: the peer is not there.
    EXPECT_TRUE(log.contains("ERR", "[UDPSocket] send error session with " + std::to_string(absent.steam_id) +
                                        " failed: the peer is not there (3)"));
    // The flush stops at the failed send; the next update goes on.
    EXPECT_EQ(socket.outgoing().size(), 1u);
    socket.update();
    ASSERT_EQ(socket.bad_addresses().size(), 1u);
    EXPECT_EQ(socket.bad_addresses()[0].steam_id, absent.steam_id);
}

TEST(UDPSocket, FullLossDropsEveryDatagramButCountsItsBytes) {
    ManualClock clock;
    UDPSocket socket(clock);
    socket.set_simulated_packet_loss(100.0f);
    EXPECT_TRUE(socket.simulation_on());
    kvl::set_random_state(7);
    const uint8_t bytes[100] = {};
    for (int i = 0; i < 50; ++i)
        socket.send_to(Address{0, 2}, bytes, 100);
    EXPECT_TRUE(socket.outgoing().empty());
    EXPECT_EQ(socket.bytes_sent(), 50 * 128);
}

TEST(UDPSocket, BandwidthDropsWhatWouldStartPastTheBacklog) {
    ManualClock clock;
    clock.set(10.0f);
    UDPSocket socket(clock);
    socket.set_simulated_bandwidth(64.0f);
    kvl::set_random_state(1);
    // 222 + 28 bytes take 250 / 64 * 0.008 = 0.03125 s of a 64 kbit/s link;
    // the link holds 4800 bytes = 0.6 s, so the 21st would start 0.625 s late.
    const std::vector<uint8_t> bytes(222, 0x5A);
    for (int i = 0; i < 40; ++i)
        socket.send_to(Address{0, 2}, bytes.data(), bytes.size());
    ASSERT_EQ(socket.outgoing().size(), 20u);
    EXPECT_EQ(socket.bytes_sent(), 40 * 250);
    for (size_t i = 0; i < 20; ++i)
        EXPECT_FLOAT_EQ(socket.outgoing()[i].due, 10.0f + 0.03125f * float(i));
    // Half a second later the link has room for 16 more.
    clock.set(10.5f);
    socket.bind(1);
    socket.flush_sends();
    EXPECT_EQ(socket.outgoing().size(), 3u); // due after 10.5: 10.53125, 10.5625, 10.59375
    for (int i = 0; i < 40; ++i)
        socket.send_to(Address{0, 2}, bytes.data(), bytes.size());
    EXPECT_EQ(socket.outgoing().size(), 3u + 16u);
}

TEST(UDPSocket, LatencyOrdersDueTimesWithReorderingAndHoldsBackWithout) {
    ManualClock clock;
    clock.set(1.0f);
    const uint32_t seed = 1234;
    {
        UDPSocket socket(clock);
        socket.set_simulated_latency(0.0f, 1000.0f);
        socket.set_simulated_out_of_order(true);
        kvl::set_random_state(seed);
        LcgOracle oracle{seed};
        std::vector<std::pair<float, int>> expected;
        for (int i = 0; i < 20; ++i) {
            (void)oracle.draw();
            const float r2 = oracle.draw();
            expected.emplace_back(r2 * 1.0f + 1.0f, i);
            auto bytes = numbered_bytes(i, 4);
            socket.send_to(Address{0, 2}, bytes.data(), bytes.size());
        }
        std::stable_sort(expected.begin(), expected.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        ASSERT_EQ(socket.outgoing().size(), 20u);
        for (size_t i = 0; i < 20; ++i) {
            EXPECT_EQ(socket.outgoing()[i].data[0], expected[i].second) << i;
            EXPECT_FLOAT_EQ(socket.outgoing()[i].due, expected[i].first);
        }
        // Sending at a time between two due times leaves the later ones.
        socket.bind(1);
        clock.set(expected[9].first + (expected[10].first - expected[9].first) / 2);
        socket.flush_sends();
        EXPECT_EQ(socket.outgoing().size(), 10u);
    }
    {
        // Without reordering a late datagram at the front holds back the rest.
        uint32_t search = 1;
        for (;; ++search) {
            LcgOracle o{search};
            o.draw();
            const float first = o.draw();
            o.draw();
            const float second = o.draw();
            if (first > second + 0.2f)
                break;
        }
        LcgOracle oracle{search};
        oracle.draw();
        const float first_due = 1.0f + oracle.draw();
        oracle.draw();
        const float second_due = 1.0f + oracle.draw();
        UDPSocket socket(clock);
        socket.set_simulated_latency(0.0f, 1000.0f);
        kvl::set_random_state(search);
        const uint8_t bytes[4] = {};
        clock.set(1.0f);
        socket.send_to(Address{0, 2}, bytes, 4);
        socket.send_to(Address{0, 2}, bytes, 4);
        socket.bind(1);
        clock.set(second_due + 0.1f);
        socket.flush_sends();
        EXPECT_EQ(socket.outgoing().size(), 2u);
        clock.set(first_due + 0.01f);
        socket.flush_sends();
        EXPECT_TRUE(socket.outgoing().empty());
    }
}

TEST(UDPSocket, BindToTheBoundPortDoesNothingAndUnboundUpdateSaysSo) {
    ProcessSteam steam;
    ManualClock clock;
    UDPSocket socket(clock);
    socket.bind(20);
    kvl::LogCapture log;
    socket.bind(20);
    EXPECT_TRUE(log.lines().empty());
    socket.bind(21);
    EXPECT_TRUE(log.contains("INF", "************************************* UDPSocket::unbind()"));
    EXPECT_TRUE(log.contains("INF", "----------------------------------> UDPSocket::BIND()"));
    EXPECT_EQ(socket.bound_port(), 21);
    log.clear();
    socket.unbind();
    socket.update();
    EXPECT_TRUE(log.contains("INF", "kvl::network::steam::UDPSocket::update dismissing, UNBOUND!"));
}

TEST(UDPSocket, AddressesAndRefusedOperations) {
    {
        ProcessSteam steam;
        const Address self = UDPSocket::make_loopback();
        EXPECT_EQ(self.steam_id, ProcessSteam::own_id());
        EXPECT_EQ(self.port, 77u);
    }
    {
        ProcessSteam no_user(false);
        kvl::LogCapture log;
        const Address self = UDPSocket::make_loopback();
        EXPECT_EQ(self.steam_id, 0u);
        EXPECT_EQ(self.port, 77u);
        EXPECT_TRUE(log.contains("ERR", "kvl::network::steam::UDPSocket::make_loopback, Invalid SteamId"));
    }
    kvl::LogCapture log;
    const Address parsed = UDPSocket::make_address("72057598332895234", 20);
    EXPECT_EQ(parsed.steam_id, 72057598332895234ull);
    EXPECT_EQ(parsed.port, 20u);
    const Address bad = UDPSocket::make_address("abc", 20);
    EXPECT_EQ(bad.steam_id, 0u);
    EXPECT_EQ(bad.port, 0u);
    EXPECT_TRUE(log.contains("ERR", "[SteamUDPSocket] makeaddress abc"));

    try {
        UDPSocket::make_broadcast();
        ADD_FAILURE() << "make_broadcast returned";
    } catch (const kvl::ErrorWithCStack& error) {
        EXPECT_NE(std::string(error.what()).find("UDPSocket::make_broadcast( ... ) not implemented!"),
                  std::string::npos);
    }
    ManualClock clock;
    UDPSocket socket(clock);
    try {
        socket.set_mode(3);
        ADD_FAILURE() << "mode 3 taken";
    } catch (const kvl::ErrorWithCStack& error) {
        EXPECT_NE(std::string(error.what()).find("Come again ?"), std::string::npos);
    }
}

TEST(NetworkText, FormatsAndParsesAddresses) {
    struct Case {
        uint32_t ip;
        int32_t port;
        const char* text;
    };
    const Case cases[] = {
        {0x7F000001u, 20251, "127.0.0.1:20251"},
        {0xC0A80A02u, 70000, "192.168.10.2:4464"},
        {0xFFFFFFFFu, 65535, "255.255.255.255:65535"},
        {0x01020304u, -1, "1.2.3.4:65535"},
    };
    std::vector<const char*> alive;
    for (const auto& c : cases)
        alive.push_back(kvl::network::format_ip_port(c.ip, c.port));
    // Four results live at once.
    for (size_t i = 0; i < 4; ++i)
        EXPECT_STREQ(alive[i], cases[i].text);

    EXPECT_EQ(steam_id_to_string(0), "0");
    EXPECT_EQ(steam_id_to_string(72057598332895234ull), "72057598332895234");
    uint64_t id = 5;
    EXPECT_TRUE(kvl::network::parse_steam_id("12345", id));
    EXPECT_EQ(id, 12345u);
    EXPECT_FALSE(kvl::network::parse_steam_id("abc", id));
    EXPECT_EQ(id, 0u);
}

} // namespace
