// A saved game cut into ordered segments over two connections and put back
// together; the segments' sizes, a second transfer that discards the first,
// and totals no 16-bit index reaches.
#include "../lossy_carrier.h"

#include "network/connection.h"
#include "network/packet_error.h"
#include "network/savegame/save_transfer.h"
#include "network/session_packets.h"

#include "korvelx/utility/memory/autoptr.h"
#include "korvelx/utility/packer/byte_packer.h"

#include <gtest/gtest.h>

#include <vector>

namespace save_transfer_test {

using kvl_net_test::DatagramQueue;
using kvl_net_test::ManualClock;
using kvl_net_test::service_connection;

struct Segment {
    uint16_t transfer_id;
    uint16_t index;
    uint32_t total_size;
    std::vector<uint8_t> data;
};

class SaveTransferTest : public ::testing::Test {
protected:
    SaveTransferTest() : sender(Address{2, 0}, to_receiver, clock), receiver(Address{1, 0}, to_sender, clock) {
        receiver.set_hand_on_observer(&SaveTransferTest::observe, this);
    }
    ~SaveTransferTest() override { kvl::release_all(kvl::deferred_release_list()); }

    static void observe(void* context, const Packet& packet) {
        if (auto* segment = dynamic_cast<const SaveGameSegmentPacket*>(&packet))
            static_cast<SaveTransferTest*>(context)->segments.push_back(
                {segment->transfer_id(), segment->index(), segment->total_size(), segment->data()});
    }
    // Frames until count segments arrived (bounded).
    void carry(size_t count) {
        for (int frame = 0; frame < 200 && segments.size() < count; ++frame) {
            clock.advance(0.05f);
            service_connection(sender);
            to_receiver.deliver_to(receiver);
            service_connection(receiver);
            to_sender.deliver_to(sender);
        }
    }
    static std::vector<uint8_t> game_of(size_t size, uint8_t seed) {
        std::vector<uint8_t> game(size);
        for (size_t i = 0; i < size; ++i)
            game[i] = uint8_t(seed + i * 7);
        return game;
    }

    ManualClock clock;
    DatagramQueue to_receiver{1}, to_sender{2};
    Connection sender, receiver;
    std::vector<Segment> segments;
};

TEST_F(SaveTransferTest, GamesTravelAsSegmentsOf1100BytesAndComeBackWhole) {
    struct Case {
        size_t size;
        std::vector<size_t> segment_sizes;
    };
    const Case cases[] = {{1100, {1100}}, {1101, {1100, 1}}, {5000, {1100, 1100, 1100, 1100, 600}}, {0, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        segments.clear();
        const std::vector<uint8_t> game = game_of(c.size, uint8_t(c.size));
        ASSERT_TRUE(SaveTransfer::send(sender, game));
        carry(c.segment_sizes.size());
        ASSERT_EQ(segments.size(), c.segment_sizes.size());
        SaveTransfer assembly;
        bool complete = false;
        for (size_t i = 0; i < segments.size(); ++i) {
            EXPECT_EQ(segments[i].index, i);
            EXPECT_EQ(segments[i].total_size, c.size);
            EXPECT_EQ(segments[i].transfer_id, segments[0].transfer_id);
            EXPECT_EQ(segments[i].data.size(), c.segment_sizes[i]);
            EXPECT_FALSE(complete);
            complete = assembly.receive(segments[i].transfer_id, segments[i].total_size, int16_t(segments[i].index),
                                        segments[i].data.data(), uint32_t(segments[i].data.size()));
        }
        EXPECT_EQ(complete, c.size > 0);
        if (complete) {
            EXPECT_EQ(assembly.take_game(), game);
            EXPECT_EQ(assembly.transfer_id(), -1);
        }
    }
}

TEST_F(SaveTransferTest, ASecondTransferDiscardsThePartialFirstAndRepeatsChangeNothing) {
    const std::vector<uint8_t> first = game_of(3000, 1), second = game_of(2500, 9);
    SaveTransfer assembly;
    EXPECT_FALSE(assembly.receive(7, 3000, 0, first.data(), 1100));
    EXPECT_FALSE(assembly.receive(7, 3000, 0, first.data(), 1100));
    EXPECT_EQ(assembly.segments_received(), 1);
    EXPECT_FALSE(assembly.receive(8, 2500, 1, second.data() + 1100, 1100));
    EXPECT_EQ(assembly.transfer_id(), 8);
    EXPECT_EQ(assembly.segments_received(), 1);
    // The first transfer's last segment now starts that one over again.
    EXPECT_FALSE(assembly.receive(7, 3000, 2, first.data() + 2200, 800));
    EXPECT_EQ(assembly.transfer_id(), 7);
    EXPECT_FALSE(assembly.receive(8, 2500, 0, second.data(), 1100));
    EXPECT_FALSE(assembly.receive(8, 2500, 1, second.data() + 1100, 1100));
    EXPECT_FALSE(assembly.receive(8, 2500, -1, second.data(), 1100));
    EXPECT_FALSE(assembly.receive(8, 2500, 3, second.data(), 1100));
    EXPECT_TRUE(assembly.receive(8, 2500, 2, second.data() + 2200, 300));
    EXPECT_EQ(assembly.take_game(), second);
}

TEST_F(SaveTransferTest, TotalsPast32767SegmentsAreMalformedAndNeverAllocated) {
    const uint32_t largest = 32767u * 1100u;
    EXPECT_EQ(largest, 36043700u);
    for (uint32_t total : {largest + 1, 0xFFFFFFFFu}) {
        SCOPED_TRACE(total);
        uint8_t bytes[16] = {};
        kvl::BytePacker packer(bytes, sizeof bytes);
        packer.write_u16(3);
        packer.write_u16(0);
        packer.write_u32(total);
        kvl::ByteUnpacker unpacker(bytes, packer.size());
        SaveGameSegmentPacket packet;
        EXPECT_THROW(packet.unpack(unpacker, nullptr), PacketError);
        SaveTransfer assembly;
        const uint8_t one = 1;
        EXPECT_FALSE(assembly.receive(3, total, 0, &one, 1));
        EXPECT_EQ(assembly.transfer_id(), -1);
    }
    // The largest total is taken.
    SaveTransfer assembly;
    const uint8_t one = 1;
    EXPECT_FALSE(assembly.receive(3, largest, 32766, &one, 1));
    EXPECT_EQ(assembly.segment_count(), 32767);
    // A game too large to index is refused before anything is queued.
    const std::vector<uint8_t> huge(size_t(largest) + 1, 0);
    EXPECT_FALSE(SaveTransfer::send(sender, huge));
    EXPECT_FALSE(sender.ordered_sender().has_data());
}

} // namespace save_transfer_test
