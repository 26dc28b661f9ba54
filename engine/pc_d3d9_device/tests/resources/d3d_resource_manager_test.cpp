// The resource manager as a whole on the recording twin: release of everything at
// close and copies made again on next use, the statistics the device reports, the
// geometry unloads, and the texture memory report.
#include "d3d_geometry_producers.h"
#include "d3d_texture_test_support.h"

#include "pc_d3d9_device/resources/d3d_geometry_cache.h"

#include "korvelx/image/general_image_parser.h"
#include "korvelx/render/render_target.h"

#include <algorithm>
#include <memory>

namespace kvl::wd3d::testing {
namespace {

using namespace d3d9;

const ChannelList resource_manager_stride_32 = {{CT_FLOAT4, CK_POSITION}, {CT_FLOAT4, CK_COLOR0}};

std::unique_ptr<SimpleTexture> resource_manager_texture(ImageProducer& producer) {
    auto texture = std::make_unique<SimpleTexture>();
    texture->set_producer(&producer);
    return texture;
}

class D3DResourceManagerTest : public D3DTextureTest {
protected:
    void SetUp() override { set_up(); }
    // The bytes of the Direct3D buffers the manager holds for these producers.
    uint32_t buffer_bytes(std::initializer_list<GeometryProducer*> geometry, std::initializer_list<IndexProducer*> indices) {
        uint32_t bytes = 0;
        for (GeometryProducer* producer : geometry)
            if (const D3DVertexBuffer* buffer = manager().geometry().vertex_buffer(*producer))
                bytes += buffer->capacity();
        for (IndexProducer* producer : indices)
            if (const D3DIndexBuffer* buffer = manager().geometry().index_buffer(*producer))
                bytes += buffer->capacity() * 2;
        return bytes;
    }
};

TEST_F(D3DResourceManagerTest, CloseReleasesEveryCopyAndTheNextUseMakesThemAgain) {
    LogCapture capture; // the missing file stands in a checker and says so
    GeneralImageParser file(16, 16);
    file.set_name("textures\\wall.tga");
    auto file_texture = resource_manager_texture(file);
    RequestRecordingProducer memory(A8R8G8B8, 8, 8, 1);
    auto memory_texture = resource_manager_texture(memory);
    SimpleRenderTarget target;
    target.set_description({A8R8G8B8, 32, 16, 128, 0});
    TableGeometryProducer still(resource_manager_stride_32, 10);
    TableGeometryProducer moving(resource_manager_stride_32, 4, UPDATE_REFRESHED);
    TableIndexProducer indices(6);

    // The device's own back and depth buffers are render targets from the start.
    EXPECT_EQ(device->texture_count(), 0u);
    EXPECT_EQ(device->buffer_memory(), 0u);
    const uint32_t own_targets = device->render_target_memory();
    EXPECT_GE(own_targets, 64u * 64 * 4);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_NE(manager().get_texture(file_texture.get()), nullptr);
        ASSERT_NE(manager().get_texture(memory_texture.get()), nullptr);
        ASSERT_NE(manager().get_texture(&target), nullptr);
        device->load_geometry(&still);
        device->load_geometry(&moving);
        device->load_indices(&indices);
        for (const DeviceResource* resource : std::initializer_list<const DeviceResource*>{
                 file_texture.get(), memory_texture.get(), &target, &still, &moving, &indices})
            EXPECT_NE(resource->device_handle(), nullptr);

        EXPECT_EQ(device->texture_count(), 2u);
        EXPECT_GE(device->texture_memory(), 8u * 8 * 4 + 16 * 16);
        EXPECT_EQ(device->render_target_memory(), own_targets + 32 * 16 * 4);
        EXPECT_EQ(device->buffer_memory(), buffer_bytes({&still, &moving}, {&indices}));
        EXPECT_EQ(device->buffer_memory(), 10u * 32 + 4 * 32 + 6 * 2);

        device->close();
        for (const DeviceResource* resource : std::initializer_list<const DeviceResource*>{
                 file_texture.get(), memory_texture.get(), &target, &still, &moving, &indices})
            EXPECT_EQ(resource->device_handle(), nullptr);
        EXPECT_EQ(device->texture_count(), 0u);
        EXPECT_EQ(device->texture_memory(), 0u);
        EXPECT_EQ(device->render_target_memory(), 0u);
        EXPECT_EQ(device->buffer_memory(), 0u);
        EXPECT_EQ(manager().texture_entry_count(), 0u);
        ASSERT_TRUE(device->set_up_mode(windowed(64, 64)));
    }
    device->forget_texture(file_texture.get());
    device->forget_texture(memory_texture.get());
    device->forget_texture(&target);
}

TEST_F(D3DResourceManagerTest, UnloadsLowerTheCountersOfTheirOwnBuffersOnly) {
    TableGeometryProducer still(resource_manager_stride_32, 10);
    TableGeometryProducer moving(resource_manager_stride_32, 4, UPDATE_REFRESHED);
    TableIndexProducer indices(6);
    TableGeometryProducer never_loaded(resource_manager_stride_32, 3);
    TableIndexProducer never_loaded_indices(3);
    device->load_geometry(&still);
    device->load_geometry(&moving);
    device->load_indices(&indices);
    const D3DResourceManager::Statistics& statistics = manager().statistics();
    EXPECT_EQ(statistics.static_geometry_bytes, 10u * 32 + 6 * 2);
    EXPECT_EQ(statistics.updatable_geometry_bytes, 4u * 32);

    // (what is unloaded, static bytes after, updatable bytes after)
    const struct {
        const char* name;
        void (*unload)(D3DRenderDevice&, DeviceResource&);
        DeviceResource* resource;
        uint32_t static_bytes;
        uint32_t updatable_bytes;
    } steps[] = {
        {"unknown geometry", [](D3DRenderDevice& d, DeviceResource& r) { d.unload_geometry(static_cast<GeometryProducer*>(&r)); },
         &never_loaded, 332, 128},
        {"unknown indices", [](D3DRenderDevice& d, DeviceResource& r) { d.unload_indices(static_cast<IndexProducer*>(&r)); },
         &never_loaded_indices, 332, 128},
        {"updatable", [](D3DRenderDevice& d, DeviceResource& r) { d.unload_geometry(static_cast<GeometryProducer*>(&r)); },
         &moving, 332, 0},
        {"indices", [](D3DRenderDevice& d, DeviceResource& r) { d.unload_indices(static_cast<IndexProducer*>(&r)); },
         &indices, 320, 0},
        {"static", [](D3DRenderDevice& d, DeviceResource& r) { d.unload_geometry(static_cast<GeometryProducer*>(&r)); },
         &still, 0, 0},
    };
    for (const auto& step : steps) {
        step.unload(*device, *step.resource);
        EXPECT_EQ(step.resource->device_handle(), nullptr) << step.name;
        EXPECT_EQ(statistics.static_geometry_bytes, step.static_bytes) << step.name;
        EXPECT_EQ(statistics.updatable_geometry_bytes, step.updatable_bytes) << step.name;
        EXPECT_EQ(device->buffer_memory(), step.static_bytes + step.updatable_bytes) << step.name;
    }
    // Loading again makes a new buffer and counts it again.
    device->load_geometry(&still);
    EXPECT_NE(still.device_handle(), nullptr);
    EXPECT_EQ(statistics.static_geometry_bytes, 320u);
}

TEST_F(D3DResourceManagerTest, TheMemoryReportListsOnlyTexturesReadFromFiles) {
    LogCapture capture;
    GeneralImageParser big(64, 64), small(8, 8);
    big.set_name("textures\\big.tga");
    small.set_name("textures\\small.tga");
    RequestRecordingProducer memory(A8R8G8B8, 32, 32, 1);
    auto big_texture = resource_manager_texture(big);
    auto small_texture = resource_manager_texture(small);
    auto memory_texture = resource_manager_texture(memory);
    for (SimpleTexture* texture : {big_texture.get(), memory_texture.get(), small_texture.get()})
        ASSERT_NE(manager().get_texture(texture), nullptr);
    const uint32_t file_bytes = device->texture_memory() - 32 * 32 * 4;

    capture.clear();
    device->log_texture_memory();
    std::vector<std::string> lines;
    for (const LogCapture::Line& line : capture.lines())
        if (line.channel == "INF")
            lines.push_back(line.text.substr(0, line.text.find('\n')));
    ASSERT_EQ(lines.size(), 3u);
    // One line per file texture, the size in KB right-aligned in seven characters, then
    // the key, smallest first (the missing files stand in checkers alike in size).
    std::vector<std::string> keys;
    uint32_t previous_kb = 0;
    for (size_t i = 0; i < 2; ++i) {
        ASSERT_EQ(lines[i].find(" KB    "), 7u) << lines[i];
        const uint32_t kb = uint32_t(std::stoul(lines[i].substr(0, 7)));
        EXPECT_GE(kb, previous_kb);
        previous_kb = kb;
        keys.push_back(lines[i].substr(14));
    }
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"textures\\big.tga", "textures\\small.tga"}));
    EXPECT_NE(lines[2].find("Total memory usage for loaded textures: " + std::to_string(file_bytes / 1000) + "K"),
              std::string::npos)
        << lines[2];
    for (SimpleTexture* texture : {big_texture.get(), memory_texture.get(), small_texture.get()})
        device->forget_texture(texture);
}

} // namespace
} // namespace kvl::wd3d::testing
