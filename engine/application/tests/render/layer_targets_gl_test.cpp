// A layers file's target on llvmpipe: the manager makes its device copy, the
// layer drawing into it clears it with the file's colour text, the next layer
// clears the back buffer with the setup's colour, and a target without
// hint_needs_clearing keeps its pixels and its dirty flag across a present.
#include "render/layer_manager.h"

#include "pc_d3d9_device/device/d3d_render_device.h"

#include "korvelx/render/render_device_resource_interface.h"
#include "korvelx/render/rendering_environment.h"
#include "korvelx/utility/threads/threadmanager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const char* const layer_targets_file = R"(<korvel_layers>
    <render_target name="red" width="16" height="8" format="A8R8G8B8" clear_color="ff0000" hint_needs_clearing="false"/>
    <layer_setup name="s">
        <layer name="into_red" sort="independent" render_target="red" clear_flags="surface"/>
        <layer name="screen" sort="independent" clear_flags="surface"/>
    </layer_setup>
</korvel_layers>)";

TEST(LayerTargetsGl, AFileTargetIsClearedByItsLayerAndTheBackBufferByTheSetupsColour) {
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    setenv("LP_NUM_THREADS", "0", 1);
    const bool own_threads = !kvl::ThreadManager::instance();
    if (own_threads)
        new kvl::ThreadManager("Main");
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("kvl_layer_targets_" + std::to_string(getpid()) + ".xml");
    std::ofstream(file) << layer_targets_file;
    {
        kvl::RenderDeviceResourceInterface resources;
        kvl::RenderingEnvironment environment(false);
        kvl::wd3d::D3DRenderDevice device;
        kvl::wd3d::D3DRenderDeviceParameters parameters;
        parameters.resolution_size[0] = 32;
        parameters.resolution_size[1] = 16;
        parameters.windowed_mode = true;
        ASSERT_TRUE(device.set_up_mode(parameters));
        ASSERT_TRUE(device.present());
        {
            LayerManager manager(&device);
            manager.load(file.string());
            auto* red = dynamic_cast<kvl::RenderTarget*>(manager.find_render_target(kvl::idstring("red")));
            ASSERT_NE(red, nullptr);
            ASSERT_NE(red->device_handle(), nullptr) << "made on the device as the file is read";
            ASSERT_TRUE(manager.set_clear_color(kvl::idstring("s"), {0.0f, 0.0f, 1.0f, 1.0f}));
            manager.activate_layer_config(kvl::idstring("s"));
            device.begin_scene();
            device.render_layers();
            EXPECT_TRUE(red->dirty);

            std::vector<uint32_t> pixels(16 * 8, 0);
            ASSERT_TRUE(device.read_texture(pixels.data(), red));
            EXPECT_EQ(pixels, std::vector<uint32_t>(16 * 8, 0xFFFF0000u));
            std::vector<uint32_t> screen(32 * 16, 0);
            ASSERT_TRUE(device.read_texture(screen.data(), device.back_buffer()));
            EXPECT_EQ(screen, std::vector<uint32_t>(32 * 16, 0xFF0000FFu));

            // Without hint_needs_clearing the present leaves it drawn.
            ASSERT_TRUE(device.present());
            EXPECT_TRUE(red->dirty);
            ASSERT_TRUE(device.read_texture(pixels.data(), red));
            EXPECT_EQ(pixels, std::vector<uint32_t>(16 * 8, 0xFFFF0000u));
            manager.pop_layer_config();
        }
    }
    std::filesystem::remove(file);
    if (own_threads)
        delete kvl::ThreadManager::instance();
}

} // namespace
