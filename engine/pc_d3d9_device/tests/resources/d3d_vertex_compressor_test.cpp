// Vertex compression: the half-float and colour-byte rules as tables, which channels
// each compressor takes, and a vertex written compressed beside its plain channels.
#include "vertex_fill_reference.h"

#include "pc_d3d9_device/resources/d3d_colour_words.h"
#include "pc_d3d9_device/resources/d3d_vector_unit.h"
#include "pc_d3d9_device/resources/d3d_vertex_compressor.h"

#include "korvelx/utility/log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace vertex_compressor_test {

using namespace kvl;
using namespace kvl::wd3d;
using namespace d3d9;

D3DCAPS9 caps_with(DWORD decl_types) {
    D3DCAPS9 caps{};
    caps.DeclTypes = decl_types;
    return caps;
}

float float_of_bits(uint32_t bits) {
    float f = 0;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

TEST(HalfFloat, EncodesByTheDeviceRules) {
    // The table is filled by the first compressor.
    const D3DVertexCompressor compressor(caps_with(0));
    const struct {
        float value;
        uint16_t half;
    } cases[] = {
        {1.0f, 0x3C00},
        {-2.0f, 0xC000},
        {0.5f, 0x3800},
        {65504.0f, 0x7BFF},
        {65520.0f, 0x7C00}, // rounds past the largest half: infinity
        {-65520.0f, 0xFC00},
        {1.0e6f, 0x7C00},
        {0.0f, 0x0000},
        {-0.0f, 0x0000},
        {6.103515625e-05f, 0x0400}, // smallest normal half
        {5.9604645e-08f, 0x0001},   // smallest subnormal half
        {-5.9604645e-08f, 0x8001},
        {1.0e-10f, 0x0000}, // too small for a half
        {-1.0e-10f, 0x0000},
        {1.00048828125f, 0x3C01}, // half a step above 1 rounds up
        {1.0009765625f, 0x3C01},
        {2047.9999f, 0x6800}, // the rounding carry moves into the exponent
        {std::numeric_limits<float>::infinity(), 0x7C00},
        {-std::numeric_limits<float>::infinity(), 0xFC00},
        {float_of_bits(0x7FC00000), 0x7E00},
        {float_of_bits(0x7F800001), 0x7C01}, // a NaN whose payload is lost keeps bit 0
    };
    for (const auto& row : cases)
        EXPECT_EQ(half(row.value), row.half) << row.value;
}

TEST(ColourByte, EncodesByTheDeviceRules) {
    const struct {
        float value;
        int byte;
    } cases[] = {
        {-1.0f, 0x00}, {0.0f, 0x80}, {1.0f, 0xFF}, {1.5f, 63}, {0.5f, 191}, {-0.5f, 64}, {-3.0f, 0x01},
    };
    for (const auto& row : cases)
        EXPECT_EQ(int(b(row.value)), row.byte) << row.value;
}

TEST(ColourByte, WordsOfThreeAndFourComponentsHoldTheByteOfEach) {
    // The words are built on one vector register: each byte must still be b() of its
    // component, also for ties, out-of-range values and NaN.
    const float values[] = {-1.0f, 0.0f, 1.0f, 1.5f, 0.5f, -0.5f, -3.0f, 1.0e10f, -1.0e10f,
                            0.00196078f, -0.99607843f, float_of_bits(0x7FC00000), 0.25f, -0.25f};
    for (float x : values)
        for (float y : values)
            for (float z : {0.0f, 1.0f, -0.75f, 1.5f})
                for (float w : {-1.0f, 0.0f, 1.0f}) {
                    const float v[4] = {x, y, z, w};
                    const uint32_t three = uint32_t(b(x)) << 16 | uint32_t(b(y)) << 8 | uint32_t(b(z));
                    ASSERT_EQ(col3n<compressor_base>::encode_col3n(v), three) << x << " " << y << " " << z;
                    ASSERT_EQ(col4n<compressor_base>::encode_col4n(v), uint32_t(b(w)) << 24 | three)
                        << x << " " << y << " " << z << " " << w;
                }
}

TEST(VertexCompressor, ChoosesItsChannelsByTheCaps) {
    const struct {
        uint32_t type, key;
        bool with_halves;
        D3DDECLTYPE stored;
    } cases[] = {
        {CT_FLOAT3, CK_NORMAL, true, D3DDECLTYPE_D3DCOLOR},
        {CT_FLOAT3, CK_NORMAL, false, D3DDECLTYPE_D3DCOLOR},
        {CT_FLOAT4, CK_TANGENT, false, D3DDECLTYPE_D3DCOLOR},
        {CT_FLOAT3, CK_BINORMAL2, true, D3DDECLTYPE_D3DCOLOR},
        {CT_FLOAT3, CK_NORMAL2, true, D3DDECLTYPE_D3DCOLOR},
        {CT_FLOAT2, CK_UV0, true, D3DDECLTYPE_FLOAT16_2},
        {CT_FLOAT2, CK_UV7, true, D3DDECLTYPE_FLOAT16_2},
        {CT_FLOAT2, CK_UV3, false, D3DDECLTYPE_FLOAT2}, // no FLOAT16_2: the coordinate stays
        {CT_FLOAT2, CK_NORMAL, true, D3DDECLTYPE_FLOAT2},  // a unit-vector key of the wrong type
        {CT_FLOAT3, CK_UV0, true, D3DDECLTYPE_FLOAT3},     // a coordinate key of the wrong type
        {CT_FLOAT3, CK_POSITION, true, D3DDECLTYPE_FLOAT3},
        {CT_FLOAT4, CK_COLOR0, true, D3DDECLTYPE_FLOAT4},
        {CT_COLOR32, CK_COLOR0, true, D3DDECLTYPE_D3DCOLOR},
        {CT_FLOAT3_ALT, CK_NORMAL, true, D3DDECLTYPE_FLOAT3},
    };
    const D3DVertexCompressor with_halves(caps_with(D3DDTCAPS_FLOAT16_2));
    const D3DVertexCompressor without(caps_with(0));
    EXPECT_TRUE(with_halves.compresses_texture_coordinates());
    EXPECT_FALSE(without.compresses_texture_coordinates());
    for (const auto& row : cases) {
        const D3DVertexCompressor& compressor = row.with_halves ? with_halves : without;
        EXPECT_EQ(compressor.stored_type({row.type, row.key}), row.stored)
            << "type " << row.type << " key " << row.key << " halves " << row.with_halves;
    }
}

TEST(VertexCompressor, SaysItsChoiceOnTheInformationChannel) {
    kvl::LogCapture log;
    const D3DVertexCompressor with_halves(caps_with(D3DDTCAPS_FLOAT16_2));
    EXPECT_TRUE(log.contains("INF", "[D3DVertexCompressor]texcoord compression: D3DDTCAPS_FLOAT16_2, normal, "
                                    "tangent, binormal compression: color"));
    log.clear();
    const D3DVertexCompressor without(caps_with(D3DDTCAPS_FLOAT16_4));
    EXPECT_TRUE(log.contains("INF", "[D3DVertexCompressor]normal, tangent, binormal compression: color"));
    EXPECT_FALSE(log.contains("INF", "texcoord"));
}

struct CompressedSourceVertex {
    float position[3];
    float normal[3];
    float tangent[4];
    float uv[2];
    uint32_t colour;
};

TEST(VertexCompressor, WritesTakenChannelsEncodedAndCopiesTheOthers) {
    const ChannelList channels = {
        {CT_FLOAT3, CK_POSITION}, {CT_FLOAT3, CK_NORMAL}, {CT_FLOAT4, CK_TANGENT},
        {CT_FLOAT2, CK_UV0},      {CT_COLOR32, CK_COLOR0},
    };
    std::vector<CompressedSourceVertex> source = {
        {{1, 2, 3}, {0, 0, 1}, {1, 0, 0, -1}, {1.0f, -2.0f}, 0xAABBCCDD},
        {{4, 5, 6}, {0, 1, 0}, {0, 0, 1, 1}, {0.5f, 65504.0f}, 0x11223344},
    };
    for (const bool with_halves : {true, false}) {
        const D3DVertexCompressor compressor(caps_with(with_halves ? D3DDTCAPS_FLOAT16_2 : 0));
        const ChannelList stored = compressor.stored_layout(channels);
        const uint32_t stride = vertex_size(stored);
        // 12 + 4 + 4 + (4 or 8) + 4.
        ASSERT_EQ(stride, with_halves ? 28u : 32u);
        std::vector<uint8_t> destination(stride * source.size(), 0xEE);
        compressor.write(vertexstream(stored, destination.data(), 2), vertexstream(channels, source.data(), 2), 2);

        const uint8_t* v0 = destination.data();
        float position[3];
        std::memcpy(position, v0, 12);
        EXPECT_EQ(position[2], 3.0f);
        const uint8_t normal[4] = {0xFF, 0x80, 0x80, 0x00};
        EXPECT_EQ(std::memcmp(v0 + 12, normal, 4), 0);
        const uint8_t tangent[4] = {0x80, 0x80, 0xFF, 0x00};
        EXPECT_EQ(std::memcmp(v0 + 16, tangent, 4), 0);
        if (with_halves) {
            const uint16_t uv[2] = {0x3C00, 0xC000};
            EXPECT_EQ(std::memcmp(v0 + 20, uv, 4), 0);
        } else {
            float uv[2];
            std::memcpy(uv, v0 + 20, 8);
            EXPECT_EQ(uv[1], -2.0f);
        }
        uint32_t colour = 0;
        std::memcpy(&colour, v0 + stride - 4, 4);
        EXPECT_EQ(colour, 0xAABBCCDDu);

        const uint8_t* v1 = destination.data() + stride;
        std::memcpy(position, v1, 12);
        EXPECT_EQ(position[0], 4.0f);
        const uint8_t normal1[4] = {0x80, 0xFF, 0x80, 0x00};
        EXPECT_EQ(std::memcmp(v1 + 12, normal1, 4), 0);
        const uint8_t tangent1[4] = {0xFF, 0x80, 0x80, 0xFF};
        EXPECT_EQ(std::memcmp(v1 + 16, tangent1, 4), 0);
        if (with_halves) {
            const uint16_t uv[2] = {0x3800, 0x7BFF};
            EXPECT_EQ(std::memcmp(v1 + 20, uv, 4), 0);
        }
        std::memcpy(&colour, v1 + stride - 4, 4);
        EXPECT_EQ(colour, 0x11223344u);
    }
}

// Every unit-vector kind, both coordinate kinds, a copied colour between them and a
// three-float unit vector last, whose grouped load must not read past the last vertex.
const ChannelList odd_count_channels = {{CT_FLOAT3, CK_POSITION}, {CT_FLOAT3, CK_NORMAL}, {CT_FLOAT4, CK_TANGENT},
                                        {CT_FLOAT2, CK_UV0},      {CT_COLOR32, CK_COLOR0}, {CT_FLOAT2, CK_UV1},
                                        {CT_FLOAT3, CK_BINORMAL}};

TEST(VertexCompressor, WritesWhatAPlainVertexLoopWritesForOddCounts) {
    for (const bool with_halves : {true, false}) {
        const D3DVertexCompressor compressor(caps_with(with_halves ? D3DDTCAPS_FLOAT16_2 : 0));
        const ChannelList stored = compressor.stored_layout(odd_count_channels);
        for (const uint32_t count : {1u, 3u, 4u, 5u, 511u, 512u, 513u, 65536u + 3u}) {
            // The source holds exactly the vertices: a read past them shows under the
            // address sanitizer; the guard after the destination shows a write in any build.
            std::vector<uint8_t> source = kvl::wd3d::testing::vertex_fill_source(odd_count_channels, count);
            const std::vector<uint8_t> expected =
                kvl::wd3d::testing::reference_compressed_vertices(odd_count_channels, source.data(), count, with_halves);
            ASSERT_EQ(expected.size(), size_t(vertex_size(stored)) * count);
            std::vector<uint8_t> destination(expected.size() + 16, 0xEE);
            compressor.write(vertexstream(stored, destination.data(), count),
                             vertexstream(odd_count_channels, source.data(), count), count);
            const auto wrong = std::mismatch(expected.begin(), expected.end(), destination.begin());
            EXPECT_TRUE(wrong.first == expected.end())
                << "halves " << with_halves << ", " << count << " vertices: byte "
                << (wrong.first - expected.begin()) << " of vertex " << (wrong.first - expected.begin()) / vertex_size(stored)
                << " is " << int(*wrong.second) << ", the plain loop writes " << int(*wrong.first);
            EXPECT_TRUE(std::all_of(destination.end() - 16, destination.end(), [](uint8_t v) { return v == 0xEE; }))
                << count << " vertices";
        }
    }
}

using ColourWordsPath = void (*)(const vertexstream::channel_base&, const vertexstream::channel_base&, uint32_t,
                                 uint32_t);

class ColourWordsPathTest : public ::testing::TestWithParam<ColourWordsPath> {};

TEST_P(ColourWordsPathTest, GiveThePlainBytesOfEveryComponentInStridedVertices) {
    if (GetParam() == &colour_words_avx2 && !vector_unit_avx2())
        GTEST_SKIP() << "this processor has no AVX2";
    // Every value of the table in every component, vectors in a 20-byte vertex at offset
    // 4 (a three-float vector then ends at the last byte of the source), words at offset
    // 4 of a 12-byte one.
    const std::vector<float> values = kvl::wd3d::testing::vertex_fill_values();
    for (const uint32_t components : {3u, 4u})
        for (const uint32_t count : {1u, 4u, 5u, 7u, 513u}) {
            std::vector<unsigned char> source(20 * size_t(count) - (components == 3 ? 4 : 0));
            std::vector<unsigned char> destination(12 * size_t(count), 0x55);
            for (uint32_t i = 0; i < count; ++i)
                for (uint32_t k = 0; k < components; ++k)
                    std::memcpy(source.data() + 20 * size_t(i) + 4 + 4 * k,
                                &values[(size_t(i) * 7 + k * 3) % values.size()], sizeof(float));
            const vertexstream::channel_base from{4, 20, count, source.data(),
                                                  components == 3 ? CT_FLOAT3 : CT_FLOAT4, CK_NORMAL};
            const vertexstream::channel_base to{4, 12, count, destination.data(), CT_COLOR32, CK_NORMAL};
            GetParam()(to, from, count, components);
            for (uint32_t i = 0; i < count; ++i) {
                float v[4] = {};
                std::memcpy(v, source.data() + 20 * size_t(i) + 4, components * sizeof(float));
                const uint8_t expected[4] = {kvl::wd3d::testing::reference_colour_byte(v[2]),
                                             kvl::wd3d::testing::reference_colour_byte(v[1]),
                                             kvl::wd3d::testing::reference_colour_byte(v[0]),
                                             components == 4 ? kvl::wd3d::testing::reference_colour_byte(v[3])
                                                             : uint8_t(0)};
                ASSERT_EQ(std::memcmp(destination.data() + 12 * size_t(i) + 4, expected, 4), 0)
                    << components << " components, vertex " << i << " of " << count << ": " << v[0] << " " << v[1]
                    << " " << v[2] << " " << v[3];
                ASSERT_EQ(destination[12 * size_t(i)], 0x55) << i;
                ASSERT_EQ(destination[12 * size_t(i) + 8], 0x55) << i;
            }
        }
}

INSTANTIATE_TEST_SUITE_P(BothPaths, ColourWordsPathTest, ::testing::Values(&colour_words_portable, &colour_words_avx2),
                         [](const ::testing::TestParamInfo<ColourWordsPath>& info) {
                             return info.param == &colour_words_avx2 ? std::string("Avx2") : std::string("Portable");
                         });

} // namespace vertex_compressor_test
