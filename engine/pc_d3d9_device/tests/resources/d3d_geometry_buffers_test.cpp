// Geometry buffers on the recording twin: when static, updatable and index buffers are
// made, filled, grown and shrunk, the 0xFFFF limit, and the dynamic rings' discard,
// no-overwrite and alignment.
#include "../device/d3d_device_fixture.h"
#include "d3d_geometry_producers.h"
#include "vertex_fill_reference.h"

#include "pc_d3d9_device/shaders/d3d_declaration_usage.h"
#include "pc_d3d9_device/device/d3d_exceptions.h"
#include "pc_d3d9_device/resources/d3d_geometry_cache.h"

#include <algorithm>
#include <cstring>

namespace {

using namespace d3d9;
using namespace kvl;
using namespace kvl::wd3d;
using kvl::wd3d::testing::D3DDeviceTest;
using kvl::wd3d::testing::TableGeometryProducer;
using kvl::wd3d::testing::TableIndexProducer;

class GeometryBufferTest : public D3DDeviceTest {
protected:
    void SetUp() override {
        make_device(true);
        ASSERT_TRUE(device->set_up_mode(windowed(64, 48)));
        cache.start_up(*device->device(), device->caps());
        recording->clear_calls();
    }
    void TearDown() override {
        cache.release_all();
        D3DDeviceTest::TearDown();
    }

    D3DGeometryCache cache;
};

// 32 bytes a vertex, none of them compressed.
const ChannelList stride_32 = {{CT_FLOAT4, CK_POSITION}, {CT_FLOAT4, CK_COLOR0}};
const ChannelList stride_12 = {{CT_FLOAT3, CK_POSITION}};

TEST(DeclarationUsage, KeysMapToTheirUsageAndIndex) {
    const struct {
        uint32_t key;
        bool declared;
        D3DDECLUSAGE usage;
        int index;
    } cases[] = {
        {CK_POSITION, true, D3DDECLUSAGE_POSITION, 0},   {CK_NORMAL1, true, D3DDECLUSAGE_NORMAL, 1},
        {CK_COLOR1, true, D3DDECLUSAGE_COLOR, 1},        {CK_UV0, true, D3DDECLUSAGE_TEXCOORD, 0},
        {CK_UV7, true, D3DDECLUSAGE_TEXCOORD, 7},        {CK_BONE_INDICES1, true, D3DDECLUSAGE_BLENDINDICES, 1},
        {CK_BONE_WEIGHTS, true, D3DDECLUSAGE_BLENDWEIGHT, 0}, {CK_POINT_SIZE, true, D3DDECLUSAGE_PSIZE, 0},
        {CK_BINORMAL, true, D3DDECLUSAGE_BINORMAL, 0},   {CK_TANGENT, true, D3DDECLUSAGE_TANGENT, 0},
        {CK_POSITION2, true, D3DDECLUSAGE_POSITION, 2},  {CK_NORMAL2, true, D3DDECLUSAGE_NORMAL, 2},
        {CK_BINORMAL1, true, D3DDECLUSAGE_BINORMAL, 1},  {CK_TANGENT2, true, D3DDECLUSAGE_TANGENT, 2},
        {0, false, D3DDECLUSAGE_POSITION, 0},            {22, false, D3DDECLUSAGE_POSITION, 0},
        {32, false, D3DDECLUSAGE_POSITION, 0},           {39, false, D3DDECLUSAGE_POSITION, 0},
    };
    for (const auto& row : cases) {
        const D3DDeclarationUsage usage = declaration_usage(row.key);
        EXPECT_EQ(usage.declared, row.declared) << row.key;
        if (row.declared) {
            EXPECT_EQ(usage.usage, row.usage) << row.key;
            EXPECT_EQ(int(usage.usage_index), row.index) << row.key;
        }
    }
    EXPECT_EQ(default_declaration_type(CT_FLOAT3_ALT), D3DDECLTYPE_FLOAT3);
    EXPECT_EQ(default_declaration_type(CT_COLOR32), D3DDECLTYPE_D3DCOLOR);
    EXPECT_EQ(default_declaration_type(CT_SHORT4), D3DDECLTYPE_SHORT4);
}

TEST_F(GeometryBufferTest, AStaticProducerIsFilledOnceAndAnUpdatableOneAtEachNewVersion) {
    TableGeometryProducer still(stride_32, 4, UPDATE_STATIC);
    TableGeometryProducer updated(stride_32, 4, UPDATE_REFRESHED);
    for (TableGeometryProducer* producer : {&still, &updated}) {
        D3DVertexBuffer& buffer = cache.load_geometry(*producer);
        EXPECT_EQ(producer->device_handle(), &buffer);
        cache.load_geometry(*producer);
        producer->bump();
        cache.load_geometry(*producer);
        cache.load_geometry(*producer);
    }
    EXPECT_EQ(still.produced, 1);
    EXPECT_EQ(still.finished, 1);
    EXPECT_EQ(updated.produced, 2);
    EXPECT_EQ(updated.finished, 2);
    // One managed, write-only buffer each, never made again.
    const std::vector<std::string> made = sent("CreateVertexBuffer");
    ASSERT_EQ(made.size(), 2u);
    for (const std::string& line : made)
        EXPECT_EQ(line.rfind("CreateVertexBuffer(128, 0x8, 0x0, 1)", 0), 0u) << line;
    EXPECT_EQ(sent("Lock"), (std::vector<std::string>{"Lock(0, 0, 0x0)", "Lock(0, 0, 0x0)", "Lock(0, 0, 0x0)"}));

    cache.unload_geometry(still);
    EXPECT_EQ(still.device_handle(), nullptr);
    EXPECT_EQ(cache.vertex_buffer(still), nullptr);
    // The buffers go before this test's producers.
    cache.release_all();
}

TEST_F(GeometryBufferTest, TheBufferDoublesToGrowAndShrinksOnlyAfterThreeHundredSmallFills) {
    // 25 vertices of 40 bytes fill 1000 bytes; then 100-byte fills.
    const ChannelList stride_4 = {{CT_FLOAT1, CK_POSITION}};
    TableGeometryProducer producer(stride_4, 250, UPDATE_REFRESHED);
    D3DVertexBuffer& buffer = cache.load_geometry(producer);
    ASSERT_EQ(buffer.capacity(), 1000u);
    producer.count = 25;
    for (int fill = 1; fill <= 299; ++fill) {
        producer.bump();
        cache.load_geometry(producer);
    }
    EXPECT_EQ(buffer.capacity(), 1000u);
    EXPECT_EQ(buffer.shrink_counter(), 299u);
    producer.bump();
    cache.load_geometry(producer);
    EXPECT_EQ(buffer.capacity(), 100u);
    EXPECT_EQ(buffer.shrink_counter(), 0u);
    ASSERT_EQ(sent("CreateVertexBuffer").size(), 2u);
    EXPECT_EQ(sent("CreateVertexBuffer")[1].rfind("CreateVertexBuffer(100, 0x8, 0x0, 1)", 0), 0u);

    // Growing by a little doubles; a fill of at least half the capacity keeps the count at 0.
    producer.count = 26;
    producer.bump();
    cache.load_geometry(producer);
    EXPECT_EQ(buffer.capacity(), 200u);
    producer.count = 25;
    producer.bump();
    cache.load_geometry(producer);
    EXPECT_EQ(buffer.shrink_counter(), 0u);
    producer.count = 24;
    producer.bump();
    cache.load_geometry(producer);
    EXPECT_EQ(buffer.shrink_counter(), 1u);
    // The buffers go before this test's producers.
    cache.release_all();
}

TEST_F(GeometryBufferTest, AProducerWhoseLayoutGrewIsStillWrittenByTheStoredLayout) {
    TableGeometryProducer producer(stride_12, 4, UPDATE_REFRESHED);
    D3DVertexBuffer& buffer = cache.load_geometry(producer);
    ASSERT_EQ(buffer.capacity(), 48u);
    // Now 28 bytes a vertex, the position last: the buffer keeps its layout until the
    // declarations are rebuilt, and nothing is written past it.
    producer.channels = {{CT_FLOAT4, CK_COLOR0}, {CT_FLOAT3, CK_POSITION}};
    producer.bump();
    cache.load_geometry(producer);
    EXPECT_EQ(buffer.stride(), 12u);
    EXPECT_EQ(buffer.capacity(), 48u);
    void* data = nullptr;
    ASSERT_EQ(buffer.buffer()->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // Byte k of vertex i is i + k of the producer's own layout: the position starts at 16.
    for (uint32_t i = 0; i < 4; ++i)
        for (uint32_t k = 0; k < 12; ++k)
            ASSERT_EQ(bytes[i * 12 + k], uint8_t(i + 16 + k)) << i << " " << k;
    buffer.buffer()->Unlock();
    // The buffers go before this test's producers.
    cache.release_all();
}

TEST_F(GeometryBufferTest, NoBufferHoldsMoreThan0xFFFFVertices) {
    TableGeometryProducer fits(stride_32, 65535);
    EXPECT_EQ(cache.load_geometry(fits).capacity(), 65535u * 32);

    TableGeometryProducer too_many(stride_32, 70000);
    try {
        cache.load_geometry(too_many);
        FAIL() << "70000 vertices were taken";
    } catch (const ErrorWithCStack& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("D3DGeometry"), std::string::npos) << text;
        EXPECT_NE(text.find("wanted_size >= req_size"), std::string::npos) << text;
        EXPECT_NE(text.find("Could not resize buffer to desired size (max 0xffff vertices)."), std::string::npos)
            << text;
    }
    EXPECT_EQ(too_many.produced, 0);
    // The buffers go before this test's producers.
    cache.release_all();
}

TEST_F(GeometryBufferTest, AFailedCreationThrowsTheDeviceFailure) {
    TableGeometryProducer producer(stride_32, 4);
    recording->script("CreateVertexBuffer", D3DERR_OUTOFVIDEOMEMORY);
    try {
        cache.load_geometry(producer);
        FAIL() << "no failure";
    } catch (const D3DCallFailedException& e) {
        EXPECT_EQ(e.result(), D3DERR_OUTOFVIDEOMEMORY);
        EXPECT_NE(std::string(e.what()).find("Could not load geometry because IDirect3D9::CreateVertexBuffer failed."),
                  std::string::npos);
    }
    // The next load tries again.
    cache.load_geometry(producer);
    EXPECT_EQ(producer.produced, 1);

    TableIndexProducer indices(6);
    recording->script("CreateIndexBuffer", D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_THROW(cache.load_indices(indices), D3DCallFailedException);
    // The buffers go before this test's producers.
    cache.release_all();
}

TEST_F(GeometryBufferTest, IndexBuffersAreMadeAnewOnlyWhenTheCountChanges) {
    TableIndexProducer indices(300, UPDATE_REFRESHED);
    D3DIndexBuffer& buffer = cache.load_indices(indices);
    EXPECT_EQ(indices.device_handle(), &buffer);
    IDirect3DIndexBuffer9* first = buffer.buffer();
    // Same version: nothing happens.
    cache.load_indices(indices);
    EXPECT_EQ(indices.produced, 1);

    indices.bump();
    cache.load_indices(indices);
    EXPECT_EQ(buffer.buffer(), first);
    EXPECT_EQ(indices.produced, 2);

    indices.count = 200;
    indices.bump();
    cache.load_indices(indices);
    EXPECT_EQ(buffer.capacity(), 200u);
    EXPECT_EQ(indices.produced, 3);
    EXPECT_EQ(indices.finished, 3);
    const std::vector<std::string> made = sent("CreateIndexBuffer");
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0].rfind("CreateIndexBuffer(600, 0x8, 101, 1)", 0), 0u) << made[0];
    EXPECT_EQ(made[1].rfind("CreateIndexBuffer(400, 0x8, 101, 1)", 0), 0u) << made[1];

    // A static producer is not refilled; an empty one makes no buffer.
    TableIndexProducer still(6);
    cache.load_indices(still);
    still.bump();
    cache.load_indices(still);
    EXPECT_EQ(still.produced, 1);
    TableIndexProducer empty(0);
    EXPECT_EQ(cache.load_indices(empty).buffer(), nullptr);
    // The buffers go before this test's producers.
    cache.release_all();
}

TEST_F(GeometryBufferTest, TheVertexRingDiscardsAtTheFramesFirstWriteAndAppendsAfter) {
    D3DDynamicVertexRing& ring = *device->dynamic_vertex_ring();
    TableGeometryProducer small(stride_12, 10, UPDATE_DYNAMIC);
    TableGeometryProducer wide(stride_32, 3, UPDATE_DYNAMIC);

    const auto first = ring.write(7, small, 0, 10);
    EXPECT_EQ(first.base_vertex, 0u);
    EXPECT_EQ(first.stride, 12u);
    // 120 bytes written: the next write of stride 32 starts at 128, vertex 4.
    const auto second = ring.write(7, wide, 0, 3);
    EXPECT_EQ(second.stride, 32u);
    EXPECT_EQ(second.base_vertex * second.stride % 32, 0u);
    // Without room the ring doubles and starts over.
    EXPECT_EQ(second.base_vertex, 0u);
    const auto third = ring.write(7, small, 2, 4);
    EXPECT_EQ(third.base_vertex, 8u); // 96 bytes in, a multiple of 12
    const auto next_frame = ring.write(8, wide, 0, 2);
    EXPECT_EQ(next_frame.base_vertex, 0u);

    EXPECT_EQ(sent("Lock"), (std::vector<std::string>{"Lock(0, 120, 0x2000)", "Lock(0, 96, 0x2000)",
                                                      "Lock(96, 48, 0x1000)", "Lock(0, 64, 0x2000)"}));
    const std::vector<std::string> made = sent("CreateVertexBuffer");
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0].rfind("CreateVertexBuffer(120, 0x208, 0x0, 0)", 0), 0u) << made[0];
    EXPECT_EQ(made[1].rfind("CreateVertexBuffer(240, 0x208, 0x0, 0)", 0), 0u) << made[1];
    EXPECT_EQ(ring.declarations(), stride_32);
    // The buffers go before this test's producers.
    cache.release_all();
}

TEST_F(GeometryBufferTest, WritesOfMixedStridesAlignTheLaterOne) {
    D3DDynamicVertexRing& ring = *device->dynamic_vertex_ring();
    TableGeometryProducer big(stride_32, 100, UPDATE_DYNAMIC);
    TableGeometryProducer small(stride_12, 10, UPDATE_DYNAMIC);
    TableGeometryProducer wide(stride_32, 3, UPDATE_DYNAMIC);
    ring.write(1, big, 0, 100); // 3200 bytes of room
    recording->clear_calls();
    ring.write(2, small, 0, 10);
    const auto aligned = ring.write(2, wide, 0, 3);
    EXPECT_EQ(aligned.base_vertex, 4u); // 120 bytes in, moved up to 128
    EXPECT_EQ(sent("Lock"), (std::vector<std::string>{"Lock(0, 120, 0x2000)", "Lock(128, 96, 0x1000)"}));
    EXPECT_TRUE(sent("CreateVertexBuffer").empty());
    // The buffers go before this test's producers.
    cache.release_all();
}

TEST_F(GeometryBufferTest, AnEmptyDynamicProducerLeavesTheRingAlone) {
    D3DDynamicVertexRing& ring = *device->dynamic_vertex_ring();
    TableGeometryProducer empty(stride_12, 0, UPDATE_DYNAMIC);
    const auto written = ring.write(1, empty, 0, 0);
    EXPECT_EQ(written.base_vertex, 0u);
    EXPECT_EQ(empty.produced, 0);
    EXPECT_EQ(ring.buffer(), nullptr);
    EXPECT_TRUE(recording->calls().empty());
    // The buffers go before this test's producers.
    cache.release_all();
}

TEST_F(GeometryBufferTest, ADynamicAtomOfMoreThan0xFFFFVerticesIsLoggedAndThrown) {
    TableGeometryProducer huge(stride_12, 70000, UPDATE_DYNAMIC);
    huge.set_name(kvl::idstring("huge_strip"));
    kvl::LogCapture log;
    try {
        device->dynamic_vertex_ring()->write(1, huge, 0, 70000);
        FAIL() << "no failure";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Dynamic atom cannot contain more than 0xffff vertices.");
    }
    EXPECT_TRUE(log.contains(
        "ERR", "[D3DGeometry] Dynamic atom cannot contain more than 0xffff vertices. Geometry: huge_strip"));
    EXPECT_EQ(huge.produced, 0);
    // The buffers go before this test's producers.
    cache.release_all();
}

TEST_F(GeometryBufferTest, TheIndexRingAppendsWithinAFrameAndGrowsByDoubling) {
    D3DDynamicIndexRing& ring = *device->dynamic_index_ring();
    TableIndexProducer indices(100, UPDATE_DYNAMIC);
    EXPECT_EQ(ring.write(1, indices, 0, 6), 0u);
    EXPECT_EQ(ring.write(1, indices, 6, 3), 0u); // no room in 12 bytes: made anew at 24
    EXPECT_EQ(ring.write(1, indices, 9, 6), 3u);
    EXPECT_EQ(ring.write(2, indices, 0, 6), 0u);
    EXPECT_EQ(sent("Lock"), (std::vector<std::string>{"Lock(0, 12, 0x2000)", "Lock(0, 6, 0x2000)",
                                                      "Lock(6, 12, 0x1000)", "Lock(0, 12, 0x2000)"}));
    const std::vector<std::string> made = sent("CreateIndexBuffer");
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0].rfind("CreateIndexBuffer(12, 0x208, 101, 0)", 0), 0u) << made[0];
    EXPECT_EQ(made[1].rfind("CreateIndexBuffer(24, 0x208, 101, 0)", 0), 0u) << made[1];
    // The buffers go before this test's producers.
    cache.release_all();
}

TEST_F(GeometryBufferTest, CompressedFillsStoreTheSmallerVertex) {
    const ChannelList channels = {{CT_FLOAT3, CK_POSITION}, {CT_FLOAT3, CK_NORMAL}, {CT_FLOAT2, CK_UV0}};
    TableGeometryProducer producer(channels, 2);
    producer.set_table(std::vector<float>{0, 0, 0, 0, 0, 1, 1, -2, 1, 1, 1, 0, 1, 0, 0.5f, 0.5f});
    D3DVertexBuffer& buffer = cache.load_geometry(producer);
    EXPECT_EQ(buffer.stride(), 20u);
    EXPECT_EQ(buffer.capacity(), 40u);
    void* data = nullptr;
    ASSERT_EQ(buffer.buffer()->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    const uint8_t normal[4] = {0xFF, 0x80, 0x80, 0x00};
    EXPECT_EQ(std::memcmp(bytes + 12, normal, 4), 0);
    const uint16_t uv[2] = {0x3C00, 0xC000};
    EXPECT_EQ(std::memcmp(bytes + 16, uv, 4), 0);
    buffer.buffer()->Unlock();

    // Without half floats the coordinate keeps its eight bytes; the normal still shrinks.
    recording->caps.DeclTypes = 0;
    cache.start_up(*device->device(), recording->caps);
    TableGeometryProducer other(channels, 2);
    EXPECT_EQ(cache.load_geometry(other).stride(), 24u);
    // The buffers go before this test's producers.
    cache.release_all();
}

} // namespace

namespace {

TEST_F(GeometryBufferTest, CompressedFillsWriteWhatAPlainVertexLoopWrites) {
    // Counts around the fill's runs of vertices, up to the largest buffer.
    const ChannelList channels = {{CT_FLOAT3, CK_POSITION}, {CT_FLOAT3, CK_NORMAL}, {CT_FLOAT4, CK_TANGENT},
                                  {CT_FLOAT2, CK_UV0},      {CT_FLOAT2, CK_UV1},    {CT_FLOAT3, CK_BINORMAL}};
    for (const uint32_t count : {1u, 511u, 512u, 513u, 0xFFFFu}) {
        TableGeometryProducer producer(channels, count);
        producer.table = kvl::wd3d::testing::vertex_fill_source(channels, count);
        const std::vector<uint8_t> expected =
            kvl::wd3d::testing::reference_compressed_vertices(channels, producer.table.data(), count, true);
        D3DVertexBuffer& buffer = cache.load_geometry(producer);
        ASSERT_EQ(size_t(buffer.stride()) * count, expected.size());
        void* data = nullptr;
        ASSERT_EQ(buffer.buffer()->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        const auto wrong = std::mismatch(expected.begin(), expected.end(), bytes);
        EXPECT_TRUE(wrong.first == expected.end())
            << count << " vertices: byte " << (wrong.first - expected.begin()) << " is " << int(*wrong.second)
            << ", the plain loop writes " << int(*wrong.first);
        buffer.buffer()->Unlock();
        EXPECT_EQ(producer.produced, 1) << count;
        cache.unload_geometry(producer);
    }
}

TEST_F(GeometryBufferTest, TheDeviceKeepsGeometryOverAResetAndMakesItsRingsAnew) {
    D3DGeometryCache& geometry = device->resource_manager().geometry();
    TableGeometryProducer dynamic(stride_12, 3, UPDATE_DYNAMIC);
    device->dynamic_vertex_ring()->write(device->frame_number(), dynamic, 0, 3);
    ASSERT_NE(device->dynamic_vertex_ring()->buffer(), nullptr);
    IDirect3DVertexBuffer9* kept = nullptr;
    {
        TableGeometryProducer producer(stride_32, 4);
        TableIndexProducer indices(6);
        // Through the resource interface, as scene objects reach the device.
        device->load_geometry(&producer);
        device->load_indices(&indices);
        ASSERT_NE(producer.device_handle(), nullptr);
        ASSERT_NE(indices.device_handle(), nullptr);
        kept = geometry.vertex_buffer(producer)->buffer();

        ASSERT_TRUE(device->set_up_mode(windowed(64, 48)));
        EXPECT_EQ(sent("Reset").size(), 1u);
        EXPECT_EQ(geometry.vertex_buffer(producer)->buffer(), kept);
        EXPECT_EQ(device->dynamic_vertex_ring()->buffer(), nullptr);
        EXPECT_EQ(device->dynamic_index_ring()->buffer(), nullptr);
        recording->clear_calls();
    }
    // The producers' destruction released their copies.
    EXPECT_EQ(sent("Release").size(), 2u);

    TableGeometryProducer later(stride_32, 4);
    device->load_geometry(&later);
    device->close();
    EXPECT_EQ(later.device_handle(), nullptr);
    EXPECT_EQ(geometry.vertex_buffer(later), nullptr);
    // The buffers go before this test's producers.
    cache.release_all();
}

} // namespace
