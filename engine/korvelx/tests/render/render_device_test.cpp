#include "failure_text.h"
#include "../geometry/geometry_test_support.h"

#include "korvelx/config/node.h"
#include "korvelx/geometry/geometry_accessor_impl.h"
#include "korvelx/render/nil_render_device.h"
#include "korvelx/render/render_device_resource_interface.h"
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
using kvl_test::failure_of;
using kvl::test::AccessorRelease;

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

// Setters are accepted and forgotten: every getter keeps the nil answer.
TEST(NilRenderDevice, EveryOperationAnswersNothing) {
    NilRenderDevice device;
    kvl::RenderLayers layers(1);
    kvl::RenderDevice::NamedTextures textures{{kvl::idstring("scene_target"), nullptr}};
    // The nil device never looks at the mode it is given.
    alignas(16) unsigned char mode_storage[64] = {};
    EXPECT_FALSE(device.set_up_mode(*reinterpret_cast<kvl::RenderDeviceParameters*>(mode_storage)));
    device.set_viewport({0.25f, 0.25f, 0.5f, 0.5f});
    device.set_user_word(96);
    device.set_layers(&layers);
    device.set_skip_layer_callbacks(true);
    device.set_immediate_mode(true);
    device.set_wireframe(true);
    device.set_named_textures(textures);
    device.set_gamma_ramp(kvl::GammaRamp{});
    device.reserved_a(1);
    device.reserved_c(2);
    device.reserved_d(3);
    device.begin_scene();
    device.clear(kvl::CLEAR_TARGET | kvl::CLEAR_DEPTH);
    device.render_layers();
    device.log_texture_memory();
    device.close();
    EXPECT_FALSE(device.present());

    uint32_t pixel = 0;
    kvl::RenderDevice& any = device;
    const struct {
        const char* operation;
        bool nothing;
    } answers[] = {
        {"viewport", any.viewport() == nullptr},
        {"reserved_b", any.reserved_b() == nullptr},
        {"reserved_e", any.reserved_e() == nullptr},
        {"back_buffer", any.back_buffer() == nullptr},
        {"depth_buffer", any.depth_buffer() == nullptr},
        {"read_texture", !any.read_texture(&pixel, nullptr)},
        {"named_textures", any.named_textures().empty()},
        {"user_word", any.user_word() == 0},
        {"layers", any.layers() == nullptr},
        {"skip_layer_callbacks", !any.skip_layer_callbacks()},
        {"immediate_mode", !any.immediate_mode()},
        {"wireframe", !any.wireframe()},
        {"world_viewport_count", any.world_viewport_count() == 0},
        {"statistic_a", any.statistic_a() == 0},
        {"statistic_b", any.statistic_b() == 0},
        {"texture_count", any.texture_count() == 0},
        {"texture_memory", any.texture_memory() == 0},
        {"buffer_memory", any.buffer_memory() == 0},
        {"render_target_memory", any.render_target_memory() == 0},
    };
    for (const auto& answer : answers)
        EXPECT_TRUE(answer.nothing) << answer.operation;

    // The frame description stays unset until it is asked for.
    EXPECT_EQ(device.description().pixel_format, kvl::UNKNOWN);
    EXPECT_EQ(device.frame_format().pixel_format, kvl::A8R8G8B8);
}

// Layer parameters are the device's own: a device without any adds none.
TEST(NilRenderDevice, ReadsNoLayerParameters) {
    NilRenderDevice device;
    kvl::Node layer;
    layer.set_parameter("win32_max_resolves", "4");
    kvl::RenderLayer::Parameters parameters;
    device.read_layer_parameters(parameters, layer);
    EXPECT_TRUE(parameters.empty());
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
