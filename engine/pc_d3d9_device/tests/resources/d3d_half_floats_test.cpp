// Half floats in bulk: both vector paths give what half() gives, value by value, over
// every sign, exponent and leading mantissa bits with the rounding bits that matter,
// in groups that mix the one-add range with zeros, subnormals, overflow and NaN.
#include "pc_d3d9_device/resources/d3d_half_floats.h"
#include "pc_d3d9_device/resources/d3d_vector_unit.h"
#include "pc_d3d9_device/resources/d3d_vertex_compressor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace half_floats_test {

using namespace kvl::wd3d;

std::vector<float> half_floats_sweep() {
    // The low 16 bits hold the rounding bit (0x1000) and the bits below and above it.
    const uint32_t lows[] = {0x0000, 0x0FFF, 0x1000, 0x1001, 0x2FFF, 0x3000, 0xE000, 0xFFFF};
    std::vector<float> values;
    for (uint32_t high = 0; high < 0x10000; ++high)
        for (uint32_t low : lows) {
            const uint32_t bits = high << 16 | low;
            float f = 0;
            std::memcpy(&f, &bits, sizeof f);
            values.push_back(f);
        }
    // An odd count leaves a tail after the last group of eight.
    values.push_back(1.0f);
    return values;
}

using HalvesPath = void (*)(const float*, uint16_t*, size_t);

class HalfFloatsPath : public ::testing::TestWithParam<HalvesPath> {};

TEST_P(HalfFloatsPath, GivesWhatHalfGivesForEveryValue) {
    if (GetParam() == &halves_f16c && !vector_unit_avx2_f16c())
        GTEST_SKIP() << "this processor has no F16C";
    const std::vector<float> values = half_floats_sweep();
    std::vector<uint16_t> out(values.size(), 0xDEAD);
    GetParam()(values.data(), out.data(), values.size());
    size_t wrong = 0;
    for (size_t i = 0; i < values.size(); ++i)
        if (out[i] != half(values[i]) && ++wrong <= 10) {
            uint32_t bits = 0;
            std::memcpy(&bits, &values[i], sizeof bits);
            ADD_FAILURE() << std::hex << "bits 0x" << bits << ": 0x" << out[i] << ", half() 0x" << half(values[i]);
        }
    EXPECT_EQ(wrong, 0u);
}

TEST_P(HalfFloatsPath, HandWrittenGroupsAndTails) {
    if (GetParam() == &halves_f16c && !vector_unit_avx2_f16c())
        GTEST_SKIP() << "this processor has no F16C";
    // The first group is all in the one-add range; the second mixes in -0, a value too
    // small for a half and an overflow; the tail of three is done one by one.
    const float in[19] = {1.0f,  -2.0f,   0.5f,     65504.0f, 1.00048828125f, 2047.9999f, 0.25f,   -0.75f,
                          -0.0f, 1.0f,    1.0e-10f, 65520.0f, -1.0e-10f,      -2.0f,      0.0f,    3.0f,
                          1.0f,  -0.0f,   65520.0f};
    const uint16_t expected[19] = {0x3C00, 0xC000, 0x3800, 0x7BFF, 0x3C01, 0x6800, 0x3400, 0xBA00, 0x0000, 0x3C00,
                                   0x0000, 0x7C00, 0x0000, 0xC000, 0x0000, 0x4200, 0x3C00, 0x0000, 0x7C00};
    uint16_t out[19] = {};
    GetParam()(in, out, 19);
    for (int i = 0; i < 19; ++i)
        EXPECT_EQ(out[i], expected[i]) << "value " << i << " (" << in[i] << ")";
    // Nothing past the count is written.
    uint16_t guarded[4] = {0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA};
    GetParam()(in, guarded, 3);
    EXPECT_EQ(guarded[3], 0xAAAA);
}

INSTANTIATE_TEST_SUITE_P(BothPaths, HalfFloatsPath, ::testing::Values(&halves_portable, &halves_f16c),
                         [](const ::testing::TestParamInfo<HalvesPath>& info) {
                             return info.param == &halves_f16c ? std::string("F16c") : std::string("Portable");
                         });

TEST(HalfFloatPairs, EncodeStridedChannelsLowHalfFirst) {
    // 300 vertices: more than one gathered chunk. Source float2 at offset 4 of a 16-byte
    // vertex; destination FLOAT16_2 at offset 8 of a 12-byte vertex.
    constexpr uint32_t count = 300;
    std::vector<unsigned char> source(16 * count), destination(12 * count, 0x55);
    for (uint32_t i = 0; i < count; ++i) {
        const float uv[2] = {float(i) * 0.25f, -float(i)};
        std::memcpy(source.data() + 16 * i + 4, uv, sizeof uv);
    }
    kvl::vertexstream::channel_base from{4, 16, count, source.data(), kvl::CT_FLOAT2, kvl::CK_UV0};
    kvl::vertexstream::channel_base to{8, 12, count, destination.data(), kvl::CT_COLOR32, kvl::CK_UV0};
    encode_half_pairs(to, from, count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t word = 0;
        std::memcpy(&word, destination.data() + 12 * i + 8, sizeof word);
        ASSERT_EQ(word, uint32_t(half(float(i) * 0.25f)) | uint32_t(half(-float(i))) << 16) << i;
        // The bytes before the channel are left alone.
        ASSERT_EQ(destination[12 * i], 0x55) << i;
    }
}

using PairsPath = void (*)(const kvl::vertexstream::channel_base&, const kvl::vertexstream::channel_base&, uint32_t);

class HalfFloatPairsPath : public ::testing::TestWithParam<PairsPath> {};

TEST_P(HalfFloatPairsPath, GiveWhatHalfGivesForEveryValueInStridedVertices) {
    if (GetParam() == &half_pairs_f16c && !vector_unit_avx2_f16c())
        GTEST_SKIP() << "this processor has no F16C";
    // The sweep as pairs in a 20-byte vertex at offset 8, written at offset 4 of a
    // 12-byte one; odd counts leave tails after the groups of four vertices.
    const std::vector<float> values = half_floats_sweep();
    for (const uint32_t count : {1u, 3u, 5u, uint32_t(values.size() / 2)}) {
        std::vector<unsigned char> source(20 * size_t(count)), destination(12 * size_t(count), 0x55);
        for (uint32_t i = 0; i < count; ++i)
            std::memcpy(source.data() + 20 * size_t(i) + 8, values.data() + 2 * size_t(i), 2 * sizeof(float));
        const kvl::vertexstream::channel_base from{8, 20, count, source.data(), kvl::CT_FLOAT2, kvl::CK_UV0};
        const kvl::vertexstream::channel_base to{4, 12, count, destination.data(), kvl::CT_COLOR32, kvl::CK_UV0};
        GetParam()(to, from, count);
        size_t wrong = 0;
        for (uint32_t i = 0; i < count; ++i) {
            uint16_t pair[2] = {};
            std::memcpy(pair, destination.data() + 12 * size_t(i) + 4, sizeof pair);
            for (int k = 0; k < 2; ++k)
                if (pair[k] != half(values[2 * size_t(i) + k]) && ++wrong <= 10)
                    ADD_FAILURE() << std::hex << "vertex " << i << " half " << k << ": 0x" << pair[k] << ", half() 0x"
                                  << half(values[2 * size_t(i) + k]);
            ASSERT_EQ(destination[12 * size_t(i)], 0x55) << i;
            ASSERT_EQ(destination[12 * size_t(i) + 8], 0x55) << i;
        }
        EXPECT_EQ(wrong, 0u) << count << " vertices";
    }
}

INSTANTIATE_TEST_SUITE_P(BothPaths, HalfFloatPairsPath, ::testing::Values(&half_pairs_portable, &half_pairs_f16c),
                         [](const ::testing::TestParamInfo<PairsPath>& info) {
                             return info.param == &half_pairs_f16c ? std::string("F16c") : std::string("Portable");
                         });

} // namespace half_floats_test
