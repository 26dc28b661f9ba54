#pragma once
// A render device over the recording twin or the real layer, with the services it
// needs: thread manager, resource interface and rendering environment.
#include "pc_d3d9_device/device/d3d_render_device.h"

#include "korvelx/render/render_device_resource_interface.h"
#include "korvelx/render/rendering_environment.h"
#include "korvelx/script/binding/variant_map.h"
#include "korvelx/utility/memory/autoptr.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/threads/threadmanager.h"
#include "platform/d3d9/d3d9_recording.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kvl::wd3d::testing {

inline void ensure_thread_manager() {
    // One per process, as main makes it; kept to the end of the test program.
    if (!ThreadManager::instance())
        new ThreadManager("Main");
}

// Waits for every thread the test started (the watchdog's) to end, so that none runs on
// while the test program exits.
inline void end_thread_manager() { delete ThreadManager::instance(); }

class D3DDeviceTest : public ::testing::Test {
protected:
    // With record, the device talks to the recording twin; else to llvmpipe.
    void make_device(bool record) {
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        // No shader disk cache and no rasterizer threads: tests leave the home folder
        // alone, and Mesa's threads still running at exit stop the leak checker.
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        setenv("LP_NUM_THREADS", "0", 1);
        ensure_thread_manager();
        if (record)
            recording.emplace();
        environment = std::make_unique<RenderingEnvironment>(false);
        device = std::make_unique<D3DRenderDevice>();
        device->set_capability_map(&capabilities);
    }
    void TearDown() override {
        // The frame's end: accessors queued by the test go while what they read lives.
        release_all(deferred_release_list());
        device.reset();
        environment.reset();
        recording.reset();
        if (!keep_thread_manager)
            end_thread_manager();
    }

    static D3DRenderDeviceParameters windowed(float width, float height) {
        D3DRenderDeviceParameters parameters;
        parameters.resolution_size[0] = width;
        parameters.resolution_size[1] = height;
        parameters.windowed_mode = true;
        parameters.adapter_index = 0;
        return parameters;
    }
    static D3DRenderDeviceParameters fullscreen(float width, float height) {
        D3DRenderDeviceParameters parameters = windowed(width, height);
        parameters.windowed_mode = false;
        parameters.refresh_rate_hz = 60;
        return parameters;
    }

    // The recorded calls of that name, without the object prefix.
    std::vector<std::string> sent(const std::string& name) const {
        std::vector<std::string> lines;
        for (const std::string& line : recording->calls()) {
            const size_t dot = line.find('.');
            const std::string call = dot == std::string::npos ? line : line.substr(dot + 1);
            if (call.rfind(name + "(", 0) == 0)
                lines.push_back(call);
        }
        return lines;
    }

    // The device's back buffer as A8R8G8B8 words, rows top first (llvmpipe only).
    std::vector<uint32_t> back_buffer_pixels() const {
        d3d9::IDirect3DDevice9& d3d = *device->device();
        d3d9::IDirect3DSurface9* back = device->back_buffer_surface();
        d3d9::D3DSURFACE_DESC desc{};
        back->GetDesc(&desc);
        d3d9::IDirect3DSurface9* copy = nullptr;
        EXPECT_EQ(d3d.CreateOffscreenPlainSurface(desc.Width, desc.Height, d3d9::D3DFMT_A8R8G8B8,
                                                  d3d9::D3DPOOL_SYSTEMMEM, &copy, nullptr),
                  d3d9::D3D_OK);
        std::vector<uint32_t> pixels(size_t(desc.Width) * desc.Height);
        if (!copy)
            return pixels;
        EXPECT_EQ(d3d.GetRenderTargetData(back, copy), d3d9::D3D_OK);
        d3d9::D3DLOCKED_RECT locked{};
        if (copy->LockRect(&locked, nullptr, d3d9::D3DLOCK_READONLY) == d3d9::D3D_OK) {
            for (uint32_t y = 0; y < desc.Height; ++y)
                std::memcpy(&pixels[size_t(y) * desc.Width], static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch,
                            size_t(desc.Width) * 4);
            copy->UnlockRect();
        }
        copy->Release();
        return pixels;
    }

    RenderDeviceResourceInterface resources;
    std::optional<d3d9::recording::Recording> recording;
    std::unique_ptr<RenderingEnvironment> environment;
    VariantMap capabilities;
    std::unique_ptr<D3DRenderDevice> device;
    // True for a thread manager that other tests of the program made and use:
    // the tear-down leaves it.
    bool keep_thread_manager = false;
};

} // namespace kvl::wd3d::testing
