#include "korvelx/render/nil_render_device.h"

#include "korvelx/render/render_device_resource_interface.h"

namespace kvl {

NilRenderDevice::NilRenderDevice() {
    _description.pixel_format = UNKNOWN;
    RenderDeviceResourceInterface::register_device(this);
}

NilRenderDevice::~NilRenderDevice() { RenderDeviceResourceInterface::unregister_device(this); }

const ImageFormat& NilRenderDevice::frame_format() {
    _description.pixel_format = A8R8G8B8;
    _description.width = 0;
    _description.height = 0;
    return _description;
}

} // namespace kvl
