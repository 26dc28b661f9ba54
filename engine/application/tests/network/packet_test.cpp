#include "network/handshake_packets.h"
#include "network/packet_error.h"
#include "network/packet_factory.h"
#include "network/rpc_declarations.h"
#include "network/rpc_packets.h"
#include "network/session_packets.h"
#include "network/simple_packet.h"
#include "network/unit_packets.h"

#include "korvelx/utility/log.h"
#include "korvelx/utility/packer/bit_packer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

class PacketTest : public ::testing::Test {
protected:
    void TearDown() override {
        rpc_wire::set_hash_enabled(false);
        rpc_wire::set_declarations(nullptr);
        kvl::release_all(kvl::deferred_release_list());
    }
};

Bytes packet_payload(const Packet& packet) {
    const uint8_t* bytes = packet.packed_bytes();
    return bytes ? Bytes(bytes, bytes + packet.packed_size()) : Bytes();
}

Bytes with_tail(Bytes head, size_t count, uint8_t value) {
    head.insert(head.end(), count, value);
    return head;
}

// Unpacks the bytes into a packet made from the kind, as a receiver does.
Packet* read_back(int32_t kind, const Bytes& payload) {
    Packet* packet = PacketFactory::make(kind);
    if (!packet)
        return nullptr;
    kvl::ByteUnpacker unpacker(payload.data(), payload.size());
    packet->unpack(unpacker, nullptr);
    EXPECT_EQ(unpacker.left(), 0u) << packet->printed();
    return packet;
}

TEST_F(PacketTest, GoldenBytesAndPrintedFormsOfEveryKind) {
    std::vector<uint8_t> game(2300);
    for (size_t i = 0; i < game.size(); ++i)
        game[i] = static_cast<uint8_t>(i);
    const std::vector<uint8_t> ticket(2000, 0x5A);
    const kvl::Vector3 position(1.0f, 2.0f, 3.0f);
    const kvl::GQuat identity(0.0f, 0.0f, 0.0f, 1.0f);
    const Bytes spawn_tail = {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x40, 0x40,
                              0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                              0x00, 0x00, 0x80, 0x3F, 0x05, 0x00};
    Bytes spawn = {0x01, 'u'};
    spawn.insert(spawn.end(), spawn_tail.begin(), spawn_tail.end());

    Bytes segment = {0x01, 0x00, 0x02, 0x00, 0xFC, 0x08, 0x00, 0x00};
    for (size_t i = 2200; i < 2300; ++i)
        segment.push_back(static_cast<uint8_t>(i));

    struct Case {
        Packet* packet;
        int32_t kind;
        DeliveryMode delivery;
        bool tracked;
        const char* printed;
        Bytes payload;
    };
    const std::vector<Case> cases = {
        {make_packet<AcknowledgePacket>(0x1234), 0, unreliable, false, "[AcknowledgePacket 4660]", {0x34, 0x12}},
        {make_packet<ReliableIdPacket>(7), 1, unreliable, false, "[ReliableIdPacket 7]", {0x07, 0x00}},
        {make_packet<OrderedSeqnoPacket>(65535), 2, unreliable, false, "[OrderedSeqnoPacket 65535]", {0xFF, 0xFF}},
        {make_packet<DebugStringPacket>("hi"), 3, ordered, true, "[DebugStringPacket hi]", {0x02, 'h', 'i'}},
        {make_packet<SpawnUnitPacket>("u", position, identity, 5), 7, ordered, true, "[SpawnUnitPacket 5]", spawn},
        {make_packet<UnspawnUnitPacket>(9), 8, ordered, true, "[UnspawnUnitPacket 9]", {0x09, 0x00}},
        {make_packet<ClientSpawnUnitPacket>("u", position, identity, 5), 10, ordered, true,
         "[ClientSpawnUnitPacket 5]", spawn},
        {make_packet<AssignClientUnitIdPacket>(3, 4), 11, ordered, true, "[AssignClientUnitPacket 3 4]",
         {0x03, 0x00, 0x04, 0x00}},
        {make_packet<PingPacket>(), 15, unreliable, true, "[PingPacket]", {}},
        {make_packet<IAmServerPacket>(), 16, unreliable, false, "[IAmServerPacket]", {}},
        {make_packet<IAmClientPacket>(), 17, unreliable, false, "[IAmClientPacket]", {}},
        {make_packet<SaveGameSegmentPacket>(1, 2, game.data(), 2300), 19, ordered, true,
         "[SaveGameSegmentPacket 2 of 2300]", segment},
        {make_packet<ClientUnspawnUnitPacket>(nullptr), 20, ordered, true, "[ClientUnspawnUnitPacket -1]",
         {0x00, 0x00}},
        {make_packet<SpawnUnitOnClientPacket>("u", position, identity, 5), 21, ordered, true,
         "[SpawnUnitOnClientPacket 5]", spawn},
        {make_packet<WantsToSendOrderedPacket>(), 22, unreliable, true, "[WantsToSendOrderedPacket]", {}},
        {make_packet<CannotReceiveOrderedPacket>(), 23, reliable, true, "[CannotReceiveOrderedPacket]", {}},
        {make_packet<SaveGameReceivedPacket>(), 24, reliable, true, "[SaveGameReceivedPacket]", {}},
        {make_packet<UnitSpawnedPacket>(0x01020304), 25, reliable, true, "[UnitSpawnedPacket]",
         {0x04, 0x03, 0x02, 0x01}},
        {make_packet<IAmServerPacketPing>(), 27, unreliable, false, "[IAmServerPacketPing]", {}},
        {make_packet<AuthSessionPacket>(ticket.data(), 2000), 28, reliable, true, "[ AuthSessionPacket ]",
         with_tail({0x00, 0x04, 0x00, 0x00}, 1024, 0x5A)},
        {make_packet<AuthSessionResultPacket>(1), 29, reliable, true, "[ AuthSessionResultPacket ]", {0x01}},
        {make_packet<RPCUnreliablePacket>(3, Bytes{}), 4, unreliable, false, "[RPCPacket 3]", {0x03}},
        {make_packet<RPCReliablePacket>(3, Bytes{}), 4, reliable, true, "[RPCPacket 3]", {0x03}},
        {make_packet<RPCOrderedPacket>(3, Bytes{}), 6, ordered, true, "[RPCPacket 3]", {0x03}},
    };
    kvl::LogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printed);
        EXPECT_EQ(c.packet->kind(), c.kind);
        EXPECT_EQ(c.packet->delivery(), c.delivery);
        EXPECT_EQ(c.packet->is_tracked(), c.tracked);
        EXPECT_EQ(c.packet->wants_ack(), c.kind != 0);
        EXPECT_EQ(c.packet->printed(), c.printed);
        EXPECT_EQ(packet_payload(*c.packet), c.payload);
        EXPECT_EQ(c.packet->empty(), c.payload.empty());
        // Kinds 4 and 6 need declarations to be read; the rest read back alike.
        if (c.kind == 4 || c.kind == 6)
            continue;
        Packet* back = read_back(c.kind, c.payload);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->printed(), c.printed);
        EXPECT_TRUE(back->same_payload(*c.packet));
    }
}

TEST_F(PacketTest, UnitPacketGoldenBits) {
    UnitPacket* packet = make_packet<UnitPacket>(2.5f);
    packet->add(UnitRecord{5, kvl::Vector3(1.0f, -2.0f, 250000.0f), kvl::GQuat(0, 0, 0, 1)});
    // Time, then: count 0 (8 bits), id 6 (12), x 100001, y 99998, z 200000
    // (18 each, clamped), largest index 3 (2), three zero components at step 128.
    const Bytes expected = {0x00, 0x00, 0x20, 0x40, 0x00, 0x06, 0x10, 0x6A, 0x98,
                            0xA7, 0x61, 0x40, 0x0D, 0x0F, 0x08, 0x08, 0x08};
    EXPECT_EQ(packet_payload(*packet), expected);
    EXPECT_EQ(packet->printed(), "[UnitPacket]");
    auto* back = static_cast<UnitPacket*>(read_back(12, expected));
    ASSERT_EQ(back->records().size(), 1u);
    EXPECT_EQ(back->time(), 2.5f);
    EXPECT_EQ(back->records()[0].network_id, 5);
    EXPECT_EQ(back->records()[0].position.x, 1.0f);
    EXPECT_EQ(back->records()[0].position.y, -2.0f);
    EXPECT_EQ(back->records()[0].position.z, 100000.0f);
}

TEST_F(PacketTest, FullUnitAndPositionPacketsFitOneDatagram) {
    UnitPacket* units = make_packet<UnitPacket>(0.0f);
    int records = 0;
    while (!units->is_full()) {
        units->add(UnitRecord{records % 4000, kvl::Vector3(float(records), 0, 0), kvl::GQuat()});
        ++records;
    }
    EXPECT_EQ(records, 103);
    // 4 + (8 + 92 * 103 bits) / 8 rounded up, and the kind byte.
    EXPECT_EQ(units->wire_size(), 1 + 4 + 1186);
    EXPECT_LE(units->wire_size(), MAX_UNRELIABLE_PACKET_BYTES);

    UnitPositionPacket* positions = make_packet<UnitPositionPacket>(0.0f);
    records = 0;
    while (!positions->is_full()) {
        positions->add(UnitPositionRecord{records, kvl::Vector3(0, float(-records), 0)});
        ++records;
    }
    EXPECT_EQ(records, 144);
    EXPECT_EQ(positions->wire_size(), 1 + 4 + 1190);
    auto* back = static_cast<UnitPositionPacket*>(
        read_back(18, Bytes(positions->packed_bytes(), positions->packed_bytes() + positions->packed_size())));
    ASSERT_EQ(back->records().size(), 144u);
    EXPECT_EQ(back->records()[143].position.y, -143.0f);
    EXPECT_EQ(back->records()[143].network_id, 143);
}

TEST_F(PacketTest, BodyPacketSizesEntriesAndRoundTrip) {
    BodyPacket* packet = make_packet<BodyPacket>();
    packet->set_unit(7);
    for (int i = 0; i < 16; ++i)
        packet->add_body(BodyRecord{i, kvl::Vector3(float(i), 200000.0f, -3.0f), kvl::GQuat(0, 0, 0, 1),
                                    kvl::Vector3(20.0f, -50000.0f, 0.0f), kvl::Vector3(0.0f, 0.0f, 100.0f)});
    EXPECT_EQ(packet->size_in_bits(), 2470);
    EXPECT_EQ(packet->estimated_bytes(), 308);
    EXPECT_EQ(packet->entries().size(), 1u);
    EXPECT_EQ(packet->packed_size(), 309);
    // A seventeenth body of the same unit begins a second entry.
    packet->add_body(BodyRecord{16, {}, {}, {}, {}});
    EXPECT_EQ(packet->entries().size(), 2u);
    EXPECT_EQ(packet->size_in_bits(), 2470 + 16 + 153);

    BodyPacket* fresh = make_packet<BodyPacket>();
    fresh->set_unit(7);
    fresh->add_body(BodyRecord{3, kvl::Vector3(5.0f, 200000.0f, -3.0f), kvl::GQuat(0, 0, 0, 1),
                               kvl::Vector3(20.0f, -50000.0f, 0.0f), kvl::Vector3(0.0f, 0.0f, 100.0f)});
    auto* back = static_cast<BodyPacket*>(
        read_back(9, Bytes(fresh->packed_bytes(), fresh->packed_bytes() + fresh->packed_size())));
    ASSERT_EQ(back->entries().size(), 1u);
    const BodyRecord& body = back->entries()[0].bodies.at(0);
    EXPECT_EQ(back->entries()[0].network_id, 7);
    EXPECT_EQ(body.index, 3);
    EXPECT_EQ(body.position.x, 5.0f);
    EXPECT_EQ(body.position.y, 100000.0f);
    EXPECT_EQ(body.linear_velocity.x, 20.0f);
    EXPECT_EQ(body.linear_velocity.y, -10000.0f);
    EXPECT_NEAR(body.angular_velocity.z, 40.0f, 1e-4);

    // Units of one body each: full at 64 entries whatever the size.
    BodyPacket* many = make_packet<BodyPacket>();
    int units = 0;
    while (!many->is_full()) {
        many->set_unit(units++);
        many->add_body(BodyRecord{});
    }
    EXPECT_EQ(units, 56);
    EXPECT_LE(many->wire_size(), MAX_UNRELIABLE_PACKET_BYTES);
}

TEST_F(PacketTest, LongDebugStringArrivesCutTo255) {
    DebugStringPacket* packet = make_packet<DebugStringPacket>(std::string(300, 'a'));
    EXPECT_EQ(packet->packed_size(), 256);
    EXPECT_EQ(packet->packed_bytes()[0], 255);
    auto* back = static_cast<DebugStringPacket*>(
        read_back(3, Bytes(packet->packed_bytes(), packet->packed_bytes() + packet->packed_size())));
    EXPECT_EQ(back->value(), std::string(255, 'a'));
}

TEST_F(PacketTest, MalformedPayloads) {
    // A ticket length past 1024 is refused; nothing past the bytes received is handed on.
    Bytes ticket = with_tail({0x01, 0x04, 0x00, 0x00}, 1024, 0x11);
    Packet* auth = PacketFactory::make(28);
    kvl::ByteUnpacker unpacker(ticket.data(), ticket.size());
    EXPECT_THROW(auth->unpack(unpacker, nullptr), PacketError);
    EXPECT_EQ(static_cast<AuthSessionPacket*>(auth)->length(), 0u);

    // Too few bytes: UnpackError.
    const Bytes short_segment = {0x01, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0xAA};
    Packet* segment = PacketFactory::make(19);
    kvl::ByteUnpacker short_unpacker(short_segment.data(), short_segment.size());
    EXPECT_THROW(segment->unpack(short_unpacker, nullptr), kvl::UnpackError);

    // A segment that starts past its game.
    const Bytes beyond = {0x01, 0x00, 0x02, 0x00, 0x10, 0x00, 0x00, 0x00};
    kvl::ByteUnpacker beyond_unpacker(beyond.data(), beyond.size());
    EXPECT_THROW(PacketFactory::make(19)->unpack(beyond_unpacker, nullptr), PacketError);

    // A unit reference of kind 3.
    const Bytes bad_reference = {0x03, 0x00};
    kvl::ByteUnpacker reference_unpacker(bad_reference.data(), bad_reference.size());
    EXPECT_THROW(PacketFactory::make(20)->unpack(reference_unpacker, nullptr), PacketError);

    // Remote calls without declarations, or past the declared messages.
    const Bytes call = {0x00};
    kvl::ByteUnpacker call_unpacker(call.data(), call.size());
    EXPECT_THROW(PacketFactory::make(4)->unpack(call_unpacker, nullptr), PacketError);
}

TEST_F(PacketTest, FactoryKinds) {
    kvl::LogCapture log;
    for (int32_t kind : {5, 26, 30, 103, 104, 255}) {
        log.clear();
        EXPECT_EQ(PacketFactory::make(kind), nullptr) << kind;
        EXPECT_TRUE(log.contains("ERR", "[PacketFactory] Cannot make packets of type " + std::to_string(kind)))
            << kind;
    }
    // Kind 4 names two classes by default: the unreliable one wins.
    Packet* four = PacketFactory::make(4);
    ASSERT_NE(four, nullptr);
    EXPECT_NE(dynamic_cast<RPCUnreliablePacket*>(four), nullptr);
    EXPECT_NE(dynamic_cast<RPCOrderedPacket*>(PacketFactory::make(6)), nullptr);

    rpc_wire::set_hash_enabled(true);
    EXPECT_EQ(PacketFactory::make(4), nullptr);
    EXPECT_NE(dynamic_cast<RPCUnreliablePacket*>(PacketFactory::make(104)), nullptr);
    EXPECT_NE(dynamic_cast<RPCReliablePacket*>(PacketFactory::make(105)), nullptr);
    EXPECT_NE(dynamic_cast<RPCOrderedPacket*>(PacketFactory::make(106)), nullptr);
}

TEST_F(PacketTest, NewPacketsBelongToTheDeferredList) {
    Packet* packet = make_packet<PingPacket>();
    EXPECT_EQ(packet->reference_count(), 1);
    PacketRef<Packet> kept(packet);
    kvl::release_all(kvl::deferred_release_list());
    EXPECT_EQ(packet->reference_count(), 1);
}

} // namespace
