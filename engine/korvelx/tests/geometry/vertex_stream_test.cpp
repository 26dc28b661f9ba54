#include "korvelx/geometry/geometry.h"
#include "korvelx/utility/error.h"
#include "korvelx/geometry/vertex_stream.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using kvl::ChannelList;
using kvl::vertexstream;

// A float view of count packed elements over the values.
vertexstream::channel_base float_view(std::vector<float>& values, uint32_t count) {
    vertexstream::channel_base view;
    view.base = reinterpret_cast<unsigned char*>(values.data());
    view.stride = 4;
    view.count = count;
    view.type = kvl::CT_FLOAT1;
    view.key = kvl::CK_POINT_SIZE;
    return view;
}

TEST(VertexChannels, TypeSizesAndKeyUsages) {
    const std::array<uint32_t, 9> sizes{0, 4, 8, 12, 16, 4, 4, 8, 12};
    for (uint32_t type = 0; type < sizes.size(); ++type)
        EXPECT_EQ(kvl::channel_type_size(type), sizes[type]) << type;
    EXPECT_THROW(kvl::channel_type_size(9), kvl::ErrorWithCStack);
    EXPECT_STREQ(kvl::channel_type_name(kvl::CT_FLOAT3), "float3");
    EXPECT_EQ(kvl::channel_type_name(kvl::CT_COLOR32), nullptr);

    struct Row {
        uint32_t key;
        const char* name;
        kvl::DeviceUsage usage;
        uint8_t index;
    };
    const Row rows[] = {
        {1, "position", kvl::DeviceUsage::POSITION, 0}, {4, "normal1", kvl::DeviceUsage::NORMAL, 1},
        {14, "uv7", kvl::DeviceUsage::TEXCOORD, 7},     {17, "bone_weights", kvl::DeviceUsage::BLENDWEIGHT, 0},
        {21, "tangent", kvl::DeviceUsage::TANGENT, 0},  {33, "position2", kvl::DeviceUsage::POSITION, 2},
        {38, "tangent2", kvl::DeviceUsage::TANGENT, 2},
    };
    for (const Row& row : rows) {
        const kvl::ChannelKeyInfo info = kvl::channel_key_info(row.key);
        EXPECT_STREQ(info.name, row.name);
        EXPECT_EQ(info.usage, row.usage) << row.key;
        EXPECT_EQ(info.usage_index, row.index) << row.key;
    }
    // Reserved keys and billboard sources never reach the device.
    for (uint32_t key : {0u, 22u, 32u, 39u, 40u})
        EXPECT_EQ(kvl::channel_key_info(key).usage, kvl::DeviceUsage::NONE) << key;
}

TEST(VertexStream, InterleavedViewsFollowTheChannelList) {
    const ChannelList channels{{kvl::CT_FLOAT3, kvl::CK_POSITION}, {kvl::CT_COLOR32, kvl::CK_COLOR0},
                               {kvl::CT_FLOAT2, kvl::CK_UV0}};
    std::vector<unsigned char> memory(24 * 5);
    const vertexstream stream(channels, memory.data(), 5);
    ASSERT_EQ(stream.channels().size(), 3u);
    const int32_t offsets[] = {0, 12, 16};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(stream.channels()[i].offset, offsets[i]);
        EXPECT_EQ(stream.channels()[i].stride, 24u);
        EXPECT_EQ(stream.channels()[i].count, 5u);
    }
    EXPECT_TRUE(stream.same_layout(channels));
    EXPECT_FALSE(stream.same_layout({channels[0], channels[2], channels[1]}));
    EXPECT_FALSE(stream.same_layout({channels[0], channels[1]}));
    ChannelList listed{{kvl::CT_FLOAT1, kvl::CK_POINT_SIZE}};
    stream.channel_list(listed);
    EXPECT_EQ(listed.size(), 4u);
    EXPECT_EQ(listed[3], channels[2]);

    // An empty list: no views, vertex size 0.
    const vertexstream empty(ChannelList{}, memory.data(), 5);
    EXPECT_TRUE(empty.channels().empty());
    EXPECT_EQ(kvl::vertex_size(ChannelList{}), 0u);
}

TEST(VertexStream, PlanarViewsOverAGeometry) {
    kvl::Geometry geometry({{kvl::CT_FLOAT3, kvl::CK_POSITION}, {kvl::CT_FLOAT2, kvl::CK_UV0}}, 4);
    const vertexstream stream(geometry);
    ASSERT_EQ(stream.channels().size(), 2u);
    EXPECT_EQ(stream.channels()[0].base, geometry.vertex_memory());
    EXPECT_EQ(stream.channels()[1].base, geometry.vertex_memory() + 48);
    EXPECT_EQ(stream.channels()[1].stride, 8u);
    EXPECT_EQ(stream.channels()[1].offset, 0);
    EXPECT_EQ(stream.channels()[1].count, 4u);
}

TEST(VertexStream, FindChannelTakesTheFirstMatchFromTheFirstElement) {
    const ChannelList channels{{kvl::CT_FLOAT1, kvl::CK_POINT_SIZE}, {kvl::CT_FLOAT3, kvl::CK_POINT_SIZE}};
    std::vector<unsigned char> memory(16 * 6);
    vertexstream stream(channels, memory.data(), 6);
    EXPECT_EQ(stream.find_channel(kvl::CK_POINT_SIZE).type, kvl::CT_FLOAT1);

    stream.set_first_element(2);
    const auto moved = stream.find_channel(kvl::CK_POINT_SIZE);
    EXPECT_EQ(moved.offset, 32);
    EXPECT_EQ(moved.count, 4u);
    stream.set_first_element(6);
    EXPECT_EQ(stream.find_channel(kvl::CK_POINT_SIZE).count, 0u);

    try {
        stream.find_channel(kvl::CK_NORMAL);
        FAIL() << "a missing key was found";
    } catch (const kvl::ErrorWithCStack& e) {
        EXPECT_NE(std::string(e.what()).find("false [vertexstream::channel_base] failed finding vertexchannel 2"),
                  std::string::npos)
            << e.what();
    }
}

TEST(VertexStream, CopyChannelWithAndWithoutRepeat) {
    struct Case {
        const char* name;
        uint32_t source_count;
        uint32_t destination_count;
        bool repeat;
        std::vector<float> expected; // the destination's 8 floats, -1 untouched
    };
    const Case cases[] = {
        {"repeat 3 into 7", 3, 7, true, {0, 1, 2, 0, 1, 2, 0, -1}},
        {"once 3 into 7", 3, 7, false, {0, 1, 2, -1, -1, -1, -1, -1}},
        {"equal counts", 5, 5, true, {0, 1, 2, 3, 4, -1, -1, -1}},
        // Never past the destination's count.
        {"once 7 into 3", 7, 3, false, {0, 1, 2, -1, -1, -1, -1, -1}},
        {"repeat 7 into 3", 7, 3, true, {0, 1, 2, -1, -1, -1, -1, -1}},
        {"repeat from nothing", 0, 4, true, {-1, -1, -1, -1, -1, -1, -1, -1}},
    };
    for (const Case& c : cases) {
        std::vector<float> source{0, 1, 2, 3, 4, 5, 6, 7};
        for (int sized = 0; sized < 2; ++sized) {
            std::vector<float> destination(8, -1.0f);
            auto to = float_view(destination, c.destination_count);
            const auto from = float_view(source, c.source_count);
            if (sized)
                to.copy_channel_sized<4>(from, c.repeat);
            else
                to.copy_channel(from, c.repeat);
            EXPECT_EQ(destination, c.expected) << c.name << (sized ? " (sized)" : "");
        }
    }
}

TEST(VertexStream, StridedCopyBetweenPlanarAndInterleaved) {
    kvl::Geometry geometry({{kvl::CT_FLOAT3, kvl::CK_POSITION}, {kvl::CT_FLOAT2, kvl::CK_UV0}}, 3);
    auto* positions = reinterpret_cast<float*>(geometry.vertex_memory());
    for (int i = 0; i < 9; ++i)
        positions[i] = static_cast<float>(i);
    const ChannelList layout{{kvl::CT_FLOAT2, kvl::CK_UV0}, {kvl::CT_FLOAT3, kvl::CK_POSITION}};
    std::vector<float> interleaved(15, -1.0f);
    const vertexstream destination(layout, interleaved.data(), 3);
    destination.find_channel(kvl::CK_POSITION).copy_channel_sized<12>(vertexstream(geometry).find_channel(kvl::CK_POSITION), false);
    const std::vector<float> expected{-1, -1, 0, 1, 2, -1, -1, 3, 4, 5, -1, -1, 6, 7, 8};
    EXPECT_EQ(interleaved, expected);
}

TEST(VertexStream, GenericCopySkipsExcludedAndMissingKeys) {
    kvl::Geometry geometry({{kvl::CT_FLOAT3, kvl::CK_POSITION},
                            {kvl::CT_FLOAT2, kvl::CK_UV0},
                            {kvl::CT_COLOR32, kvl::CK_COLOR0},
                            {kvl::CT_FLOAT4, kvl::CK_BONE_WEIGHTS}},
                           2);
    std::memset(geometry.vertex_memory(), 0x11, 2 * 40);
    const ChannelList layout{{kvl::CT_FLOAT3, kvl::CK_POSITION},
                             {kvl::CT_FLOAT2, kvl::CK_UV0},
                             {kvl::CT_COLOR32, kvl::CK_COLOR0},
                             {kvl::CT_FLOAT3, kvl::CK_NORMAL}};
    std::vector<unsigned char> memory(2 * 36, 0);
    const vertexstream destination(layout, memory.data(), 2);
    kvl::copy_channels(destination, vertexstream(geometry), {kvl::CK_UV0}, false);
    for (uint32_t v = 0; v < 2; ++v) {
        const unsigned char* vertex = memory.data() + 36 * v;
        for (int b = 0; b < 36; ++b) {
            const bool copied = b < 12 || (b >= 20 && b < 24); // position and colour
            EXPECT_EQ(vertex[b], copied ? 0x11 : 0) << "vertex " << v << " byte " << b;
        }
    }
}

} // namespace
