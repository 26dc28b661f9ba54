#pragma once
// NilRenderDevice: the device of a game that renders nothing. It only keeps
// the frame description, unknown until asked.
#include "korvelx/render/empty_render_device.h"

namespace kvl {

class NilRenderDevice : public EmptyRenderDevice {
public:
    // Becomes the resource interface's device.
    NilRenderDevice();
    // Stops being the resource interface's device.
    ~NilRenderDevice() override;

    // A frame of 32-bit colour and no size.
    const ImageFormat& frame_format() override;
    // The record as it stands, without asking.
    const ImageFormat& description() const { return _description; }

private:
    ImageFormat _description;
};

} // namespace kvl
