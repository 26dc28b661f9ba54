#include "lossy_carrier.h"

#include "network/handshake_packets.h"
#include "network/packet_factory.h"
#include "network/session_packets.h"
#include "network/simple_packet.h"
#include "network/unit_packets.h"

#include "korvelx/utility/log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using kvl_net_test::DatagramQueue;
using kvl_net_test::ManualClock;
using kvl_net_test::service_connection;

// What a receiving connection handed on: reliable numbers (kind 25) and
// ordered numbers (kind 11, client id low and network id high half).
struct HandedOn {
    std::vector<uint32_t> reliable;
    std::vector<uint32_t> ordered;
    std::vector<int32_t> kinds;

    static void observe(void* context, const Packet& packet) {
        auto* self = static_cast<HandedOn*>(context);
        self->kinds.push_back(packet.kind());
        if (packet.kind() == 25)
            self->reliable.push_back(static_cast<const UnitSpawnedPacket&>(packet).unit_id());
        if (packet.kind() == 11) {
            const auto& p = static_cast<const AssignClientUnitIdPacket&>(packet);
            self->ordered.push_back(uint32_t(p.client_id()) | (uint32_t(p.network_id()) << 16));
        }
    }
};

Packet* ordered_number(uint32_t n) { return make_packet<AssignClientUnitIdPacket>(uint16_t(n), uint16_t(n >> 16)); }

class ConnectionTest : public ::testing::Test {
protected:
    ConnectionTest()
        : a_to_b(11, 0, 0, 0), b_to_a(12, 0, 0, 0), a(Address{2, 0}, a_to_b, clock), b(Address{1, 0}, b_to_a, clock) {
        b.set_hand_on_observer(&HandedOn::observe, &at_b);
        a.set_hand_on_observer(&HandedOn::observe, &at_a);
    }
    ~ConnectionTest() override { kvl::release_all(kvl::deferred_release_list()); }

    // One frame on both sides: service, then carry what was written.
    void frame(float seconds = 1.0f / 60.0f) {
        clock.advance(seconds);
        service_connection(a);
        a_to_b.deliver_to(b);
        service_connection(b);
        b_to_a.deliver_to(a);
        kvl::release_all(kvl::deferred_release_list());
    }
    void open_both() {
        a.send(make_packet<PingPacket>());
        b.send(make_packet<PingPacket>());
        a.send(make_packet<UnitSpawnedPacket>(0xFFFFFFFF));
        b.send(make_packet<UnitSpawnedPacket>(0xFFFFFFFF));
        for (int i = 0; i < 10 && !(a.may_send_ordered() && b.may_send_ordered()); ++i)
            frame();
        ASSERT_TRUE(a.may_send_ordered() && b.may_send_ordered());
        at_a = {};
        at_b = {};
    }

    ManualClock clock;
    DatagramQueue a_to_b, b_to_a;
    Connection a, b;
    HandedOn at_a, at_b;
};

TEST_F(ConnectionTest, HandshakeOpensReliableTraffic) {
    a.send(make_packet<UnitSpawnedPacket>(5));
    EXPECT_FALSE(a.may_send_ordered());
    frame();
    // The request went out; the receiver opened, and its acknowledgement opens the sender.
    EXPECT_TRUE(b.may_receive_ordered());
    EXPECT_TRUE(a.may_send_ordered());
    EXPECT_TRUE(at_b.reliable.empty());
    frame();
    EXPECT_EQ(at_b.reliable, std::vector<uint32_t>{5});
}

TEST_F(ConnectionTest, LossyCarrierDeliversEveryReliableAndOrderedPacketOnce) {
    DatagramQueue lossy_ab(2024, 30, 10, 20), lossy_ba(4202, 30, 10, 20);
    Connection x(Address{2, 0}, lossy_ab, clock), y(Address{1, 0}, lossy_ba, clock);
    HandedOn at_y;
    y.set_hand_on_observer(&HandedOn::observe, &at_y);
    // Both datagram numbers start close to their wrap.
    for (int i = 0; i < 65400; ++i) {
        x.write_datagram(0);
        y.write_datagram(0);
    }
    lossy_ab.drop_waiting();
    lossy_ba.drop_waiting();

    const uint32_t count = 10000;
    uint32_t next = 0;
    int frames = 0;
    while ((at_y.reliable.size() < count || at_y.ordered.size() < count) && frames < 20000) {
        for (int i = 0; i < 50 && next < count; ++i, ++next) {
            x.send(make_packet<UnitSpawnedPacket>(next));
            x.send(ordered_number(next));
        }
        clock.advance(1.0f / 60.0f);
        service_connection(x);
        lossy_ab.deliver_to(y);
        service_connection(y);
        lossy_ba.deliver_to(x);
        kvl::release_all(kvl::deferred_release_list());
        ++frames;
    }
    EXPECT_LT(frames, 20000);
    EXPECT_LT(x.datagram_number(), 65400) << "the numbers wrapped";
    ASSERT_EQ(at_y.ordered.size(), count);
    for (uint32_t i = 0; i < count; ++i)
        ASSERT_EQ(at_y.ordered[i], i);
    std::vector<uint32_t> reliable = at_y.reliable;
    std::sort(reliable.begin(), reliable.end());
    ASSERT_EQ(reliable.size(), count);
    for (uint32_t i = 0; i < count; ++i)
        ASSERT_EQ(reliable[i], i);
}

TEST_F(ConnectionTest, ReliableWindowMovesByWholeWords) {
    ReliablePacketReceiver window;
    window.on_group_id(799);
    EXPECT_EQ(window.base(), 0);
    EXPECT_FALSE(window.duplicate());
    window.on_group_id(799);
    EXPECT_TRUE(window.duplicate());
    window.on_group_id(800);
    EXPECT_EQ(window.base(), 32);
    EXPECT_FALSE(window.duplicate());
    // 799 is still inside the moved window and remembered.
    window.on_group_id(799);
    EXPECT_TRUE(window.duplicate());
    // One below the base reads as far ahead: the window moves past it and it is new.
    window.on_group_id(31);
    EXPECT_FALSE(window.duplicate());
    EXPECT_EQ(window.base(), 64768);

    // Ids wrap from 65535 to 0.
    ReliablePacketReceiver wrap;
    for (uint32_t id = 0; id < 70000; id += 7)
        wrap.on_group_id(uint16_t(id));
    wrap.on_group_id(uint16_t(69999));
    EXPECT_FALSE(wrap.duplicate());
    wrap.on_group_id(uint16_t(69993));
    EXPECT_TRUE(wrap.duplicate());
}

TEST_F(ConnectionTest, OrderedHoldBackAndDiscard) {
    OrderedPacketReceiver receiver;
    receiver.on_sequence(999);
    EXPECT_EQ(receiver.mode(), OrderedPacketReceiver::hold_back);
    receiver.on_sequence(1000);
    EXPECT_EQ(receiver.mode(), OrderedPacketReceiver::discard);
    receiver.on_sequence(0);
    EXPECT_EQ(receiver.mode(), OrderedPacketReceiver::deliver);
    EXPECT_EQ(receiver.expected(), 1);
    // An old number is discarded.
    receiver.on_sequence(0);
    EXPECT_EQ(receiver.mode(), OrderedPacketReceiver::discard);

    // Sequence numbers wrap from 65535 to 0.
    OrderedPacketReceiver wrap;
    for (uint32_t s = 0; s < 65536 + 3; ++s) {
        wrap.on_sequence(uint16_t(s));
        ASSERT_EQ(wrap.mode(), OrderedPacketReceiver::deliver) << s;
    }
    EXPECT_EQ(wrap.expected(), 3);
    wrap.on_sequence(65535);
    EXPECT_EQ(wrap.mode(), OrderedPacketReceiver::discard);
    wrap.on_sequence(3 + 999);
    EXPECT_EQ(wrap.mode(), OrderedPacketReceiver::hold_back);
}

TEST_F(ConnectionTest, HeldGroupsFollowOnceTheGapIsFilled) {
    open_both();
    a.statistics().set_throttling_disabled(true);
    // Three ordered groups in three datagrams; the first is lost.
    for (uint32_t n : {1u, 2u, 3u}) {
        a.send(ordered_number(n));
        clock.advance(0.01f);
        service_connection(a);
        if (n == 1)
            a_to_b.drop_waiting();
        a_to_b.deliver_to(b);
    }
    EXPECT_TRUE(at_b.ordered.empty());
    EXPECT_EQ(b.ordered_receiver().held_groups(), 2u);
    for (int i = 0; i < 10 && at_b.ordered.size() < 3; ++i)
        frame();
    EXPECT_EQ(at_b.ordered, (std::vector<uint32_t>{1, 2, 3}));
}

TEST_F(ConnectionTest, ReceiverResetsAtMostEveryTenSeconds) {
    clock.set(100.0f);
    b.on_wants_to_send_ordered();
    EXPECT_TRUE(b.may_receive_ordered());
    b.reliable_receiver().on_group_id(5);
    clock.set(105.0f);
    b.on_wants_to_send_ordered();
    b.reliable_receiver().on_group_id(5);
    EXPECT_TRUE(b.reliable_receiver().duplicate()) << "reset again after 5 s";
    clock.set(110.5f);
    b.on_wants_to_send_ordered();
    b.reliable_receiver().on_group_id(5);
    EXPECT_FALSE(b.reliable_receiver().duplicate()) << "not reset after 10 s";
}

TEST_F(ConnectionTest, RefusalRestartsTheOrderedSenderOncePerTenSeconds) {
    kvl::LogCapture log;
    open_both();
    // B forgets it was asked: what A sends now is refused.
    Connection fresh_b(Address{1, 0}, b_to_a, clock);
    HandedOn at_fresh;
    fresh_b.set_hand_on_observer(&HandedOn::observe, &at_fresh);
    a.send(ordered_number(7));
    a.send(make_packet<UnitSpawnedPacket>(8));
    clock.advance(0.1f);
    service_connection(a);
    a_to_b.deliver_to(fresh_b);
    EXPECT_TRUE(log.contains("INF", "[Network] Queueing (CannotReceiveOrdered) 1"));
    EXPECT_TRUE(at_fresh.ordered.empty());
    service_connection(fresh_b);
    b_to_a.drop_waiting();
    // The refusal reaches A twice: one restart.
    a.on_cannot_receive_ordered();
    EXPECT_FALSE(a.may_send_ordered());
    EXPECT_TRUE(log.contains("INF", "[Network] -- Restarting ordered sender -- we must ask before sending ordered."));
    EXPECT_EQ(a.ordered_sender().next_group_id(), 0);
    // The ring resent both packets.
    EXPECT_EQ(a.ordered_sender().pending_count(), 1);
    clock.advance(5.0f);
    a.on_cannot_receive_ordered();
    EXPECT_TRUE(log.contains("INF", "[Network] -- Ignored because we recently received this request."));
    EXPECT_EQ(a.ordered_sender().pending_count(), 1);

    // Asking again opens the fresh receiver and the packets arrive.
    for (int i = 0; i < 20 && at_fresh.ordered.empty(); ++i) {
        clock.advance(1.0f / 60.0f);
        service_connection(a);
        a_to_b.deliver_to(fresh_b);
        service_connection(fresh_b);
        b_to_a.deliver_to(a);
    }
    EXPECT_EQ(at_fresh.ordered, std::vector<uint32_t>{7});
    EXPECT_NE(std::find(at_fresh.reliable.begin(), at_fresh.reliable.end(), 8u), at_fresh.reliable.end());

    // After ten seconds a refusal restarts again.
    clock.advance(10.5f);
    log.clear();
    a.on_cannot_receive_ordered();
    EXPECT_TRUE(log.contains("INF", "[Network] -- Restarting ordered sender -- we must ask before sending ordered."));
}

TEST_F(ConnectionTest, TimeOutLines) {
    kvl::LogCapture log;
    // No answer to the handshake.
    a.set_timeout(5);
    a.send(make_packet<UnitSpawnedPacket>(1));
    a.update();
    EXPECT_EQ(a.handshake_requests(), 1);
    clock.advance(4.0f);
    EXPECT_FALSE(a.is_lost());
    clock.advance(1.5f);
    EXPECT_TRUE(a.is_lost());
    EXPECT_TRUE(log.contains("ERR", "[Network] Lost connection -- no reply for WantsToSendOrdered 2"));

    // Open, then the peer goes silent with a reliable packet pending.
    open_both();
    log.clear();
    b.set_timeout(5);
    b.send(make_packet<UnitSpawnedPacket>(2));
    service_connection(b);
    b_to_a.drop_waiting();
    clock.advance(5.5f);
    EXPECT_TRUE(b.is_lost());
    EXPECT_TRUE(log.contains("ERR", "[Network] Lost connection -- could not deliver reliable message 1"));
}

TEST_F(ConnectionTest, OversizePacketsAreRefused) {
    kvl::LogCapture log;
    std::vector<uint8_t> game(3000, 1);
    // A whole 1100-byte segment fits.
    a.send(make_packet<SaveGameSegmentPacket>(1, 0, game.data(), 3000));
    EXPECT_FALSE(log.contains("ERR", "[Connection] Refusing"));
    auto* unit_packet = make_packet<UnitPacket>(0.0f);
    for (int i = 0; i < 110; ++i)
        unit_packet->add(UnitRecord{i, {}, {}});
    a.send(unit_packet);
    EXPECT_TRUE(log.contains("ERR", "[Connection] Refusing [UnitPacket] of 1271 bytes: a datagram holds at most 1197"));
    // Nothing unreliable is left to flush.
    a.flush_unreliable();
    EXPECT_TRUE(a_to_b.sent.empty());
}

TEST_F(ConnectionTest, PacketErrorEndsItsDatagramUnacknowledged) {
    kvl::LogCapture log;
    open_both();
    const size_t sent_before = b_to_a.sent.size();
    a_to_b.drop_waiting();
    // A ping, a segment beyond its game, then bytes that would read as an acknowledgement.
    const std::vector<uint8_t> datagram = {0x09, 0x00, 15, 19, 0x01, 0x00, 0x05, 0x00, 0x10, 0x00, 0x00, 0x00,
                                           0x00, 0x34, 0x12, 16};
    b.read_datagram(datagram.data(), datagram.size());
    EXPECT_TRUE(log.contains("ERR", "[Network] Received packet with error Save game segment beyond its total size from 1"));
    EXPECT_EQ(at_b.kinds, std::vector<int32_t>{15});
    // Nothing is owed: no acknowledgement waits to be flushed.
    b.flush_unreliable();
    EXPECT_EQ(b_to_a.sent.size(), sent_before);
}

TEST_F(ConnectionTest, UnknownKindEndsItsDatagramWithTheLine) {
    kvl::LogCapture log;
    const std::vector<uint8_t> datagram = {0x01, 0x00, 16, 26, 15};
    b.read_datagram(datagram.data(), datagram.size());
    EXPECT_TRUE(log.contains("ERR", "[Connection] Failed to make packet 26 in datagram 0100101a0f sent from 1"));
    EXPECT_EQ(at_b.kinds, std::vector<int32_t>{16});
}

// A peer sending the same malformed input over and over gets one line of
// each kind a second; the next carries the count of those left out.
TEST_F(ConnectionTest, MalformedInputLinesRepeatOnceASecondWithTheCountLeftOut) {
    const struct {
        const char* name;
        std::vector<uint8_t> datagram;
        std::vector<const char*> lines;
    } cases[] = {
        {"unknown kind", {0x01, 0x00, 26}, {"[Connection] Failed to make packet 26 in datagram 01001a sent from 1",
                                            "[PacketFactory] Cannot make packets of type 26"}},
        {"packet error",
         {0x09, 0x00, 19, 0x01, 0x00, 0x05, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00},
         {"[Network] Received packet with error Save game segment beyond its total size from 1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kvl::LogCapture log;
        const auto count = [&log](const char* text) {
            size_t n = 0;
            for (const auto& line : log.lines())
                n += line.channel == "ERR" && line.text.find(text) != std::string::npos;
            return n;
        };
        for (int i = 0; i < 100; ++i) {
            b.read_datagram(c.datagram.data(), c.datagram.size());
            clock.advance(0.005f);
        }
        kvl::log_err.flush();
        for (const char* line : c.lines)
            EXPECT_EQ(count(line), 1u) << line;
        // Half a second of them went by: the next a second on tells of 99.
        clock.advance(0.6f);
        b.read_datagram(c.datagram.data(), c.datagram.size());
        kvl::log_err.flush();
        EXPECT_EQ(count(c.lines[0]), 2u);
        EXPECT_EQ(count("(99 more left out)"), 1u);
        clock.advance(1.5f);
    }
}

TEST_F(ConnectionTest, AcknowledgementsAndIdsOweNoAcknowledgement) {
    const std::vector<uint8_t> datagram = {0x01, 0x00, 0x00, 0x05, 0x00, 0x01, 0x02, 0x00, 0x02, 0x03, 0x00};
    b.read_datagram(datagram.data(), datagram.size());
    b.flush_unreliable();
    EXPECT_TRUE(b_to_a.sent.empty());
    const std::vector<uint8_t> ping = {0x02, 0x00, 15};
    b.read_datagram(ping.data(), ping.size());
    b.flush_unreliable();
    ASSERT_EQ(b_to_a.sent.size(), 1u);
    // Number 1, the handshake request, the acknowledgement of datagram 2.
    EXPECT_EQ(b_to_a.sent[0], (std::vector<uint8_t>{0x01, 0x00, 22, 0x00, 0x02, 0x00}));
}

TEST_F(ConnectionTest, LoopbackHandlesAtOnce) {
    DatagramQueue none;
    Connection self(Address{9, Address::LOOPBACK_PORT}, none, clock);
    HandedOn at_self;
    self.set_hand_on_observer(&HandedOn::observe, &at_self);
    self.send(make_packet<UnitSpawnedPacket>(3));
    EXPECT_EQ(at_self.reliable, std::vector<uint32_t>{3});
    self.flush_unreliable();
    EXPECT_TRUE(none.sent.empty());
}

TEST_F(ConnectionTest, CongestionWindowStaysWithinTwoAndTen) {
    open_both();
    for (int i = 0; i < 80; ++i) {
        a.send(make_packet<PingPacket>());
        a.flush_unreliable();
        EXPECT_GE(a.statistics().window(), 2.0f);
        EXPECT_LE(a.statistics().window(), 10.0f);
        clock.advance(0.01f);
        a_to_b.deliver_to(b);
        b.flush_unreliable();
        b_to_a.deliver_to(a);
    }
    EXPECT_EQ(a.statistics().window(), 10.0f);
    // Unanswered datagrams pile up to the window, then the connection waits.
    for (int i = 0; i < 20; ++i) {
        a.send(make_packet<PingPacket>());
        service_connection(a);
    }
    EXPECT_FALSE(a.can_send_more());
    EXPECT_EQ(a.statistics().unacknowledged(), 10u);
    clock.advance(1.1f);
    a.statistics().expire();
    EXPECT_EQ(a.statistics().unacknowledged(), 0u);
    EXPECT_EQ(a.statistics().window(), 2.0f);
    a.statistics().set_throttling_disabled(true);
    EXPECT_TRUE(a.can_send_more());
}

} // namespace
