#include "korvelx/render/empty_render_device.h"

#include "korvelx/geometry/geometry_accessor_impl.h"

namespace kvl {

GeometryAccessor* EmptyRenderDevice::geometry_accessor(GeometryProducer* geometry, IndexProducer* indices) {
    return new GeometryAccessorImpl(geometry, indices);
}

const RenderDevice::NamedTextures& EmptyRenderDevice::named_textures() {
    static const NamedTextures none;
    return none;
}

bool EmptyRenderDevice::request_screenshot(ScreenshotCallback callback, void*, void* user_data) {
    return callback(user_data, false);
}

} // namespace kvl
