#pragma once
// The Direct3D device's mode record: what "renderer_settings.xml" holds, what the
// render interface sets up the device with, and what the script calls change.
#include "korvelx/render/render_device_parameters.h"

#include <cstdint>
#include <string>

namespace kvl {
class EngineWindow;
}

namespace kvl::wd3d {

class D3DRenderDeviceParameters : public RenderDeviceParameters {
public:
    const float* resolution() const override { return resolution_size; }
    bool windowed() const override { return windowed_mode; }
    int32_t refresh_rate() const override { return refresh_rate_hz; }

    // Full-screen refresh rate; in windowed mode replaced by the display's rate when the
    // renderer opens.
    int32_t refresh_rate_hz = 0;
    float resolution_size[2] = {0.0f, 0.0f};
    // The adapter's description as the hardware enumeration reports it, and its index there.
    std::string adapter;
    int32_t adapter_index = 0;
    std::string window_title;
    bool windowed_mode = false;
    // Stored by the render interface when it opens the renderer.
    EngineWindow* window = nullptr;
    // The device centres the window after a windowed mode change.
    bool center_window = true;
    // The device keeps the window's client size instead of resizing it to the resolution.
    bool keep_window_size = false;
};

} // namespace kvl::wd3d
