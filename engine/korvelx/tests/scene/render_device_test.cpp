#include "geometry_test_support.h"

#include "korvelx/geometry_accessor_impl.h"
#include "korvelx/nil_render_device.h"
#include "korvelx/render_device_resource_interface.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using kvl::ChannelList;
using kvl::GeometryAccessor;
using kvl::NilRenderDevice;
using kvl::RenderDeviceResourceInterface;

std::string failure_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const kvl::ErrorWithCStack& e) {
        return e.what();
    }
    return "no failure";
}

// Releases the caller's reference of an accessor.
struct AccessorRelease {
    void operator()(GeometryAccessor* accessor) const {
        kvl::AutoPtr::release(dynamic_cast<kvl::GeometryAccessorImpl*>(accessor));
    }
};
using AccessorHandle = std::unique_ptr<GeometryAccessor, AccessorRelease>;

// An index producer with no Topology behind it.
class CountingIndices : public kvl::IndexProducer {
public:
    void describe(uint32_t& type, uint32_t& count) override {
        type = kvl::LINE_LIST;
        count = 4;
    }
    void produce(uint16_t* destination, uint32_t first, uint32_t count) override {
        for (uint32_t i = 0; i < count; ++i)
            destination[i] = static_cast<uint16_t>(10 + first + i);
    }
};

struct ShotLog {
    int calls = 0;
    bool success = true;
};

bool note_shot(void* user_data, bool success) {
    auto* log = static_cast<ShotLog*>(user_data);
    ++log->calls;
    log->success = success;
    return true;
}

TEST(NilRenderDevice, AnswersAsTheDeviceWithoutRendering) {
    RenderDeviceResourceInterface resources;
    NilRenderDevice other;
    NilRenderDevice device;
    EXPECT_EQ(resources._device, &device);
    EXPECT_EQ(device.description().pixel_format, kvl::UNKNOWN);

    const kvl::ImageFormat& format = device.frame_format();
    EXPECT_EQ(format.pixel_format, 11u);
    EXPECT_EQ(format.width, 0u);
    EXPECT_EQ(format.height, 0u);

    const auto& named = device.named_textures();
    EXPECT_TRUE(named.empty());
    EXPECT_EQ(&named, &other.named_textures());

    ShotLog shots;
    EXPECT_TRUE(device.request_screenshot(note_shot, nullptr, &shots));
    EXPECT_EQ(shots.calls, 1);
    EXPECT_FALSE(shots.success);

    kvl::PassThroughGP producer;
    AccessorHandle first(device.geometry_accessor(&producer, nullptr));
    AccessorHandle second(device.geometry_accessor(&producer, nullptr));
    EXPECT_NE(first.get(), second.get());
    EXPECT_FALSE(first->has_indices());
    EXPECT_EQ(dynamic_cast<kvl::GeometryAccessorImpl&>(*first).reference_count(), 1);
}

TEST(NilRenderDevice, OnlyTheCurrentDeviceIsForgotten) {
    RenderDeviceResourceInterface resources;
    auto older = std::make_unique<NilRenderDevice>();
    NilRenderDevice newer;
    older.reset();
    EXPECT_EQ(resources._device, &newer);
}

TEST(RenderDeviceResources, TheInterfaceExistsWhileItLives) {
    EXPECT_FALSE(RenderDeviceResourceInterface::exists());
    {
        RenderDeviceResourceInterface resources;
        EXPECT_EQ(RenderDeviceResourceInterface::instance(), &resources);
        EXPECT_TRUE(RenderDeviceResourceInterface::exists());
    }
    EXPECT_FALSE(RenderDeviceResourceInterface::exists());
    // Without an interface a device registers nowhere.
    NilRenderDevice alone;
    EXPECT_EQ(RenderDeviceResourceInterface::instance(), nullptr);
}

TEST(RenderDeviceResources, WithoutADeviceReleasesFailAndQueriesAnswerNothing) {
    RenderDeviceResourceInterface resources;
    EXPECT_EQ(resources.geometry_accessor(nullptr, nullptr), nullptr);
    resources.update_texture(nullptr);
    kvl::PassThroughGP geometry;
    kvl::TopologyIP indices;
    const std::string expected = "engine/korvelx/korvelx/RenderDevice:";
    for (const std::string& text :
         {failure_of([&] { resources.release_geometry_producer(&geometry); }),
          failure_of([&] { resources.release_index_producer(&indices); }),
          failure_of([&] { resources.release_texture(nullptr); })}) {
        EXPECT_EQ(text.rfind(expected, 0), 0u) << text;
        EXPECT_NE(text.find(" _device destruction might cause memory leak"), std::string::npos) << text;
    }
}

TEST(RenderDeviceResources, ProducersDestroyedWithoutADeviceLogAndGoOn) {
    kvl::LogCapture capture;
    {
        RenderDeviceResourceInterface resources;
        {
            NilRenderDevice device;
            kvl::PassThroughGP released_by_the_device;
        }
        EXPECT_FALSE(capture.contains("ERR", "destruction might cause memory leak"));
        auto geometry = std::make_unique<kvl::NormalManagingGP>();
        auto indices = std::make_unique<kvl::TopologyIP>();
        EXPECT_NO_THROW(geometry.reset());
        EXPECT_NO_THROW(indices.reset());
    }
    int lines = 0;
    for (const auto& line : capture.lines())
        lines += line.channel == "ERR" && line.text.find("_device destruction might cause memory leak") != std::string::npos;
    EXPECT_EQ(lines, 2);
    // With no interface at all there is nothing to tell.
    capture.clear();
    { kvl::PassThroughGP alone; }
    EXPECT_TRUE(capture.lines().empty());
}

TEST(GeometryAccessor, IndicesComeFromTheTopologyOrAreProduced) {
    RenderDeviceResourceInterface resources;
    NilRenderDevice device;
    kvl::Topology topology(kvl::TRIANGLE_LIST, {0, 1, 2, 2, 1, 3}, {});
    kvl::TopologyIP stored;
    stored.set_topology(&topology);
    {
        AccessorHandle accessor(resources.geometry_accessor(nullptr, &stored));
        ASSERT_TRUE(accessor->has_indices());
        EXPECT_FALSE(accessor->has_vertices());
        EXPECT_EQ(accessor->indices().indices, topology.indices().data());
        EXPECT_EQ(accessor->indices().count, 6u);
        EXPECT_EQ(accessor->indices().primitive_type, kvl::TRIANGLE_LIST);
        // Uploading the topology meanwhile frees nothing under the view.
        EXPECT_EQ(topology.use_count(), 1u);
    }
    EXPECT_EQ(topology.use_count(), 0u);

    CountingIndices produced;
    AccessorHandle accessor(resources.geometry_accessor(nullptr, &produced));
    EXPECT_EQ(accessor->indices().primitive_type, kvl::LINE_LIST);
    ASSERT_EQ(accessor->indices().count, 4u);
    const uint16_t* view = accessor->indices().indices;
    EXPECT_EQ(std::vector<uint16_t>(view, view + 4), (std::vector<uint16_t>{10, 11, 12, 13}));
}

TEST(GeometryAccessor, AChannelNoProducerMakesIsLoggedAndRefused) {
    RenderDeviceResourceInterface resources;
    NilRenderDevice device;
    kvl::Geometry geometry({{kvl::CT_FLOAT3, kvl::CK_POSITION}}, 2);
    kvl::PassThroughGP producer;
    producer.set_geometry(&geometry);
    AccessorHandle accessor(resources.geometry_accessor(&producer, nullptr));
    auto& impl = dynamic_cast<kvl::GeometryAccessorImpl&>(*accessor);
    EXPECT_FALSE(impl.produced());

    kvl::LogCapture capture;
    EXPECT_TRUE(accessor->require_channel(kvl::CK_POSITION));
    EXPECT_FALSE(impl.produced());
    EXPECT_FALSE(accessor->require_channel(kvl::CK_TANGENT));
    EXPECT_TRUE(capture.contains("ERR", "[D3DGeometryAccessor] Cant find geometry vertex channel after force producing."));
    EXPECT_TRUE(impl.produced());

    AccessorHandle other(resources.geometry_accessor(&producer, nullptr));
    other->ensure_produced();
    EXPECT_TRUE(dynamic_cast<kvl::GeometryAccessorImpl&>(*other).produced());
    EXPECT_NE(other->vertices().channels()[0].base, geometry.vertex_memory());
}

} // namespace
