#include "korvelx/utility/error.h"
#include "korvelx/utility/packer/bit_packer.h"
#include "korvelx/utility/packer/byte_packer.h"
#include "korvelx/utility/packer/value_packers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

TEST(BytePackerTest, WritesLittleEndianFieldsAndStrings) {
    uint8_t buffer[32];
    kvl::BytePacker packer(buffer, sizeof buffer);
    packer.write_u8(0xAB);
    packer.write_u16(0x1234);
    packer.write_u32(0xDEADBEEF);
    packer.write_float(1.0f);
    packer.write_string("hi");
    const Bytes expected = {0xAB, 0x34, 0x12, 0xEF, 0xBE, 0xAD, 0xDE, 0x00, 0x00, 0x80, 0x3F, 0x02, 'h', 'i'};
    EXPECT_EQ(Bytes(buffer, buffer + packer.size()), expected);
    EXPECT_EQ(packer.left(), 32u - expected.size());
}

TEST(BytePackerTest, OutOfRangeValuesAndOverrunsAreFailedChecks) {
    uint8_t buffer[3];
    kvl::BytePacker packer(buffer, sizeof buffer);
    EXPECT_THROW(packer.write_u8(256), kvl::ErrorWithCStack);
    EXPECT_THROW(packer.write_u8(-1), kvl::ErrorWithCStack);
    EXPECT_THROW(packer.write_u16(65536), kvl::ErrorWithCStack);
    packer.write_u16(1);
    try {
        packer.write_u16(2);
        FAIL() << "no overrun check";
    } catch (const kvl::ErrorWithCStack& error) {
        EXPECT_NE(std::string(error.what()).find("left() >= s"), std::string::npos) << error.what();
    }
}

TEST(BytePackerTest, LongStringIsCutTo255Bytes) {
    std::vector<uint8_t> buffer(400);
    kvl::BytePacker packer(buffer.data(), buffer.size());
    packer.write_string(std::string(300, 'x'));
    ASSERT_EQ(packer.size(), 256u);
    EXPECT_EQ(buffer[0], 255);
    kvl::ByteUnpacker unpacker(buffer.data(), packer.size());
    EXPECT_EQ(unpacker.read_string(), std::string(255, 'x'));
    EXPECT_EQ(unpacker.left(), 0u);
}

TEST(ByteUnpackerTest, ReadsWhatWasWrittenAndRefusesShortInput) {
    const Bytes bytes = {0x07, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0x03, 'a', 'b'};
    kvl::ByteUnpacker unpacker(bytes.data(), bytes.size());
    EXPECT_EQ(unpacker.read_u8(), 7);
    EXPECT_EQ(unpacker.read_u16(), 0x1234);
    EXPECT_EQ(unpacker.read_u32(), 0x12345678u);
    // The string's length says 3 where 2 bytes are left.
    EXPECT_THROW(unpacker.read_string(), kvl::UnpackError);

    kvl::ByteUnpacker empty(bytes.data(), 1);
    empty.read_u8();
    EXPECT_THROW(empty.read_u8(), kvl::UnpackError);
    EXPECT_THROW(empty.read_u16(), kvl::UnpackError);
    EXPECT_THROW(empty.read_u32(), kvl::UnpackError);
}

TEST(BitPackerTest, FillsBytesFromTheLeastSignificantBit) {
    uint8_t buffer[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    kvl::BitPacker packer(buffer, sizeof buffer);
    packer.write_bits(0b101, 3);
    packer.write_bits(0b11110, 5);
    packer.write_bits(0x3FF, 10);
    EXPECT_EQ(packer.size(), 3u);
    // 101 then 11110 fill byte 0 as 11110101; ten ones spill 2 bits into byte 2
    // whose high bits stay zero.
    EXPECT_EQ(buffer[0], 0xF5);
    EXPECT_EQ(buffer[1], 0xFF);
    EXPECT_EQ(buffer[2], 0x03);
    const uint8_t tail[2] = {0xAA, 0xBB};
    packer.write_bytes(tail, 2);
    EXPECT_EQ(packer.size(), 5u);
    EXPECT_EQ(buffer[3], 0xAA);
    EXPECT_EQ(buffer[4], 0xBB);

    kvl::BitUnpacker unpacker(buffer, packer.size());
    EXPECT_EQ(unpacker.read_bits(3), 0b101u);
    EXPECT_EQ(unpacker.read_bits(5), 0b11110u);
    EXPECT_EQ(unpacker.read_bits(10), 0x3FFu);
    EXPECT_EQ(unpacker.read_u16(), 0xBBAA);
    EXPECT_THROW(unpacker.read_bits(1), kvl::UnpackError);
}

TEST(BitPackerTest, ThirtyTwoBitValuesAndBufferEnd) {
    uint8_t buffer[4];
    kvl::BitPacker packer(buffer, sizeof buffer);
    packer.write_bits(0x87654321u, 32);
    EXPECT_EQ(buffer[0], 0x21);
    EXPECT_EQ(buffer[3], 0x87);
    EXPECT_THROW(packer.write_bits(1, 1), kvl::ErrorWithCStack);
    kvl::BitUnpacker unpacker(buffer, 4);
    EXPECT_EQ(unpacker.read_bits(32), 0x87654321u);
}

TEST(BitUnpackerTest, StringReadsAtMostWhatIsLeft) {
    const Bytes bytes = {0x01, 0x09, 'a', 'b', 'c'};
    kvl::BitUnpacker unpacker(bytes.data(), bytes.size());
    EXPECT_EQ(unpacker.read_bits(3), 1u);
    EXPECT_EQ(unpacker.read_string(), "abc");
}

TEST(IntPackerTest, BitLengthsAndEdgeValues) {
    struct Case {
        int32_t min, max, bits;
    };
    for (const Case& c : {Case{0, 255, 8}, Case{0, 256, 9}, Case{5, 5, 0}, Case{-1, 4094, 12}, Case{1, 64, 6},
                          Case{0, 2000000000, 31}, Case{-1, 65534, 16}, Case{10, 3, 0}}) {
        EXPECT_EQ(kvl::IntPacker(c.min, c.max).bits, c.bits) << c.min << ".." << c.max;
    }

    uint8_t buffer[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    kvl::BitPacker packer(buffer, sizeof buffer);
    kvl::IntPacker(-1, 4094).write(packer, -1);
    EXPECT_EQ(packer.size(), 2u);
    EXPECT_EQ(buffer[0], 0x00);
    EXPECT_EQ(buffer[1], 0x00);

    // min equal to max: nothing written, min read back.
    uint8_t none[1];
    kvl::BitPacker empty(none, sizeof none);
    kvl::IntPacker(5, 5).write(empty, 9);
    EXPECT_EQ(empty.size(), 0u);
    kvl::BitUnpacker from_nothing(none, 0);
    EXPECT_EQ(kvl::IntPacker(5, 5).read(from_nothing), 5);
}

TEST(IntPackerTest, ClampsIntoItsRange) {
    uint8_t buffer[4];
    kvl::BitPacker packer(buffer, sizeof buffer);
    const kvl::IntPacker range(1, 64);
    range.write(packer, 0);
    range.write(packer, 1000);
    range.write(packer, 17);
    kvl::BitUnpacker unpacker(buffer, packer.size());
    EXPECT_EQ(range.read(unpacker), 1);
    EXPECT_EQ(range.read(unpacker), 64);
    EXPECT_EQ(range.read(unpacker), 17);
}

TEST(FloatPackerTest, QuantisesAndClamps) {
    const kvl::FloatPacker position(-100000.0f, 100000.0f, 1.0f);
    EXPECT_EQ(position.count(), 200000);
    EXPECT_EQ(position.bits(), 18);
    struct Case {
        float value;
        uint32_t steps;
        float read_back;
    };
    for (const Case& c : {Case{0.4f, 100000, 0.0f}, Case{250000.0f, 200000, 100000.0f},
                          Case{-250000.0f, 0, -100000.0f}, Case{12.6f, 100013, 13.0f}}) {
        uint8_t buffer[4] = {};
        kvl::BitPacker packer(buffer, sizeof buffer);
        position.write(packer, c.value);
        kvl::BitUnpacker raw(buffer, packer.size());
        EXPECT_EQ(raw.read_bits(18), c.steps) << c.value;
        kvl::BitUnpacker unpacker(buffer, packer.size());
        EXPECT_EQ(position.read(unpacker), c.read_back) << c.value;
    }
    EXPECT_EQ(kvl::FloatPacker(-10000.0f, 10000.0f, 10.0f).bits(), 11);
    EXPECT_EQ(kvl::FloatPacker(-40.0f, 40.0f, 0.1f).bits(), 10);
    EXPECT_EQ(kvl::FloatPacker(0.0f, 1.0f, 0.1f).count(), 10);
    EXPECT_EQ(kvl::FloatPacker(-100000.0f, 100000.0f, 0.01f).count(), 20000000);
}

TEST(RotationPackerTest, TwentySixBitsAndRoundTrips) {
    const kvl::RotationPacker rotation;
    EXPECT_EQ(rotation.component.count(), 255);
    EXPECT_EQ(rotation.component.bits() * 3 + rotation.index.bits, 26);
    EXPECT_EQ(kvl::RotationPacker(14).component.count(), 15);

    const float half_step = 1.44f / 255.0f / 2.0f;
    const float s = std::sqrt(0.5f);
    for (const kvl::GQuat& q : {kvl::GQuat(0, 0, 0, 1), kvl::GQuat(0, 0, 0, -1), kvl::GQuat(s, 0, 0, s),
                                kvl::GQuat(0.5f, -0.5f, 0.5f, -0.5f), kvl::GQuat(0.1f, -0.7f, 0.1f, 0.7f)}) {
        uint8_t buffer[4] = {};
        kvl::BitPacker packer(buffer, sizeof buffer);
        rotation.write(packer, q);
        EXPECT_EQ(packer.size(), 4u);
        kvl::BitUnpacker unpacker(buffer, packer.size());
        const kvl::GQuat r = rotation.read(unpacker);
        // q and -q are one rotation: compare up to sign.
        const float sign = (q.x * r.x + q.y * r.y + q.z * r.z + q.w * r.w) < 0 ? -1.0f : 1.0f;
        EXPECT_NEAR(sign * r.x, q.x, 2 * half_step);
        EXPECT_NEAR(sign * r.y, q.y, 2 * half_step);
        EXPECT_NEAR(sign * r.z, q.z, 2 * half_step);
        EXPECT_NEAR(sign * r.w, q.w, 2 * half_step);
    }
}

TEST(RotationPackerTest, IdentityKeepsItsLargestComponent) {
    uint8_t buffer[4] = {};
    kvl::BitPacker packer(buffer, sizeof buffer);
    kvl::RotationPacker().write(packer, kvl::GQuat(0, 0, 0, -1));
    kvl::BitUnpacker raw(buffer, 4);
    // Index 3 (w) first; zero lies between steps 127 and 128 of 255.
    EXPECT_EQ(raw.read_bits(2), 3u);
    const uint32_t step = raw.read_bits(8);
    EXPECT_TRUE(step == 127 || step == 128) << step;
}

} // namespace
