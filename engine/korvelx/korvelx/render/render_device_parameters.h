#pragma once
// The mode a render device is set up with, as the device reads it.
#include <cstdint>

namespace kvl {

class RenderDeviceParameters {
public:
    RenderDeviceParameters() = default;
    RenderDeviceParameters(const RenderDeviceParameters&) = default;
    RenderDeviceParameters& operator=(const RenderDeviceParameters&) = default;

    // Width and height in pixels.
    virtual const float* resolution() const = 0;
    virtual bool windowed() const = 0;
    // Hz; meaningful in full screen only.
    virtual int32_t refresh_rate() const = 0;
    virtual ~RenderDeviceParameters() = default;
};

} // namespace kvl
