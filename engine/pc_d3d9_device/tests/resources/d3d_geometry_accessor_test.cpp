// The device's geometry accessors: read over a model's stored geometry until a missing
// channel forces a produce, one per producer pair in a cache that serves other threads
// too, gone from the cache when the deferred release list is served.
#include "../device/d3d_device_fixture.h"
#include "d3d_geometry_producers.h"

#include "pc_d3d9_device/resources/d3d_geometry_accessor.h"

#include "korvelx/utility/memory/autoptr.h"

#include <atomic>
#include <thread>

namespace {

using namespace kvl;
using namespace kvl::wd3d;
using kvl::wd3d::testing::D3DDeviceTest;
using kvl::wd3d::testing::TableGeometryProducer;
using kvl::wd3d::testing::TableIndexProducer;

class GeometryAccessorTest : public D3DDeviceTest {
protected:
    void SetUp() override {
        release_all(deferred_release_list());
        make_device(true);
    }
    void TearDown() override {
        release_all(deferred_release_list());
        D3DDeviceTest::TearDown();
    }
};

TEST_F(GeometryAccessorTest, ReadsStoredGeometryInPlaceUntilAMissingChannelForcesAProduce) {
    Geometry stored({{CT_FLOAT3, CK_POSITION}}, 3);
    stored.set_discard(false);
    auto* positions = reinterpret_cast<float*>(stored.vertex_memory());
    for (int i = 0; i < 9; ++i)
        positions[i] = float(i);
    // The producer adds a normal the stored geometry lacks.
    TableGeometryProducer producer({{CT_FLOAT3, CK_POSITION}, {CT_FLOAT3, CK_NORMAL}}, 3);
    producer.stored = &stored;
    TableIndexProducer indices(6);

    GeometryAccessor* accessor = device->geometry_accessor(&producer, &indices);
    ASSERT_NE(accessor, nullptr);
    EXPECT_EQ(device->geometry_accessor(&producer, &indices), accessor);
    EXPECT_NE(device->geometry_accessor(&producer, nullptr), accessor);

    EXPECT_EQ(accessor->layout(), stored.channels());
    EXPECT_EQ(accessor->vertices().find_channel(CK_POSITION).element(0), stored.vertex_memory());
    EXPECT_EQ(producer.produced, 0);
    ASSERT_TRUE(accessor->has_indices());
    ASSERT_EQ(accessor->indices().count, 6u);
    EXPECT_EQ(accessor->indices().indices[5], 5);

    EXPECT_TRUE(accessor->require_channel(CK_POSITION));
    EXPECT_EQ(producer.produced, 0);
    EXPECT_TRUE(accessor->require_channel(CK_NORMAL));
    EXPECT_EQ(producer.produced, 1);
    const unsigned char* own = accessor->vertices().find_channel(CK_POSITION).element(0);
    EXPECT_NE(own, stored.vertex_memory());

    LogCapture log;
    EXPECT_FALSE(accessor->require_channel(CK_TANGENT));
    EXPECT_TRUE(log.contains("ERR", "[D3DGeometryAccessor] Cant find geometry vertex channel after force producing."));
    // The accessor holds uses of this test's producers: it goes before they do.
    release_all(deferred_release_list());
}

TEST_F(GeometryAccessorTest, ServingTheDeferredListRemovesAnUnretainedAccessor) {
    TableGeometryProducer first(ChannelList{{CT_FLOAT3, CK_POSITION}}, 2);
    TableGeometryProducer second(ChannelList{{CT_FLOAT3, CK_POSITION}}, 2);
    device->geometry_accessor(&first, nullptr);
    auto* kept = static_cast<D3DGeometryAccessor*>(device->geometry_accessor(&second, nullptr));
    AutoPtr::retain(kept);
    EXPECT_TRUE(D3DGeometryAccessor::cached(&first, nullptr));

    release_all(deferred_release_list());
    EXPECT_FALSE(D3DGeometryAccessor::cached(&first, nullptr));
    EXPECT_TRUE(D3DGeometryAccessor::cached(&second, nullptr));
    EXPECT_EQ(device->geometry_accessor(&second, nullptr), kept);
    AutoPtr::release(kept);
    EXPECT_FALSE(D3DGeometryAccessor::cached(&second, nullptr));
}

using GeometryAccessorThreadsTest = GeometryAccessorTest;

TEST_F(GeometryAccessorThreadsTest, TheMainThreadAndTheDeviceThreadShareOneAccessorPerPair) {
    constexpr int pairs = 64;
    std::vector<std::unique_ptr<TableGeometryProducer>> producers;
    for (int i = 0; i < pairs; ++i)
        producers.push_back(std::make_unique<TableGeometryProducer>(ChannelList{{CT_FLOAT3, CK_POSITION}}, 4));
    std::vector<GeometryAccessor*> seen_here(pairs), seen_there(pairs);
    std::thread other([&] {
        for (int i = pairs - 1; i >= 0; --i)
            seen_there[i] = device->geometry_accessor(producers[i].get(), nullptr);
    });
    for (int i = 0; i < pairs; ++i)
        seen_here[i] = device->geometry_accessor(producers[i].get(), nullptr);
    other.join();
    for (int i = 0; i < pairs; ++i) {
        EXPECT_EQ(seen_here[i], seen_there[i]) << i;
        EXPECT_EQ(producers[i]->produced, 1) << i;
    }
}

} // namespace
