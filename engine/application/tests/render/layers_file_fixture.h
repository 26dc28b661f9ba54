#pragma once
// A layer manager over the recording device, reading layers files written into
// a folder of their own; the device's back buffer has a size the test sets.
// The rendering environment holds render settings and capabilities the
// criteria and settings-sized targets read.
#include "render/layer_manager.h"
#include "recording_render_device.h"

#include "pc_d3d9_device/device/d3d_back_buffer_wrapper.h"
#include "pc_d3d9_device/device/d3d_depth_buffer_wrapper.h"

#include "korvelx/render/rendering_environment.h"
#include "korvelx/script/binding/variant_map.h"
#include "korvelx/utility/log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace kvl_test {

class LayersDevice : public RecordingRenderDevice {
public:
    LayersDevice() {
        back.set_description({kvl::A8R8G8B8, 1280, 720, 5120, 0});
        depth.set_description({kvl::D24S8, 1280, 720, 5120, 0});
    }
    kvl::BackBufferTexture* back_buffer() override { return &back; }
    kvl::DepthStencilTexture* depth_buffer() override { return &depth; }
    kvl::BackBufferTexture back;
    kvl::DepthStencilTexture depth;
};

class LayersFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() / ("kvl_layers_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        environment.capabilities = &capabilities;
        manager = std::make_unique<LayerManager>(&device);
    }
    void TearDown() override {
        manager.reset();
        environment.capabilities = nullptr;
        std::filesystem::remove_all(folder);
    }
    // Loads the text as the layers file.
    void load(const std::string& text) {
        const std::filesystem::path path = folder / "layers.xml";
        std::ofstream(path) << text;
        manager->load(path.string());
    }
    // How many captured lines of the channel hold the text.
    size_t count(const std::string& channel, const std::string& text) const {
        size_t found = 0;
        for (const kvl::LogCapture::Line& line : log.lines())
            if (line.channel == channel && line.text.find(text) != std::string::npos)
                ++found;
        return found;
    }
    const LayerManager::LayerSetup& setup(const char* name) {
        const LayerManager::LayerSetup* found = manager->find_setup(kvl::idstring(name));
        EXPECT_NE(found, nullptr) << name;
        static const LayerManager::LayerSetup none;
        return found ? *found : none;
    }
    kvl::Texture* target(const char* name) { return manager->find_render_target(kvl::idstring(name)); }

    std::filesystem::path folder;
    kvl::VariantMap capabilities;
    kvl::RenderingEnvironment environment{false};
    // The environment's own render settings.
    kvl::VariantMap& settings = *environment.render_settings;
    LayersDevice device;
    kvl::LogCapture log;
    std::unique_ptr<LayerManager> manager;
};

} // namespace kvl_test
