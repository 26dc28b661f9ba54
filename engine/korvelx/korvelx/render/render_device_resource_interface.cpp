#include "korvelx/render/render_device_resource_interface.h"

#include "korvelx/render/render_device.h"
#include "korvelx/utility/error.h"

namespace kvl {

RenderDeviceResourceInterface::RenderDeviceResourceInterface() { register_instance(this); }

RenderDeviceResourceInterface::~RenderDeviceResourceInterface() = default;

void RenderDeviceResourceInterface::register_device(RenderDevice* device) {
    if (RenderDeviceResourceInterface* resources = instance())
        resources->_device = device;
}

void RenderDeviceResourceInterface::unregister_device(RenderDevice* device) {
    RenderDeviceResourceInterface* resources = instance();
    if (resources && resources->_device == device)
        resources->_device = nullptr;
}

void RenderDeviceResourceInterface::check_device(int line) const {
    if (!_device)
        throw_check_failure("engine/korvelx/korvelx/RenderDevice", line, "_device",
                            "destruction might cause memory leak");
}

void RenderDeviceResourceInterface::update_texture(Texture* texture) {
    if (_device)
        _device->update_texture(texture);
}

void RenderDeviceResourceInterface::load_geometry(GeometryProducer* producer) {
    if (_device)
        _device->load_geometry(producer);
}

GeometryAccessor* RenderDeviceResourceInterface::geometry_accessor(GeometryProducer* geometry, IndexProducer* indices) {
    return _device ? _device->geometry_accessor(geometry, indices) : nullptr;
}

void RenderDeviceResourceInterface::release_texture(Texture* texture) {
    check_device(__LINE__);
    _device->forget_texture(texture);
}

void RenderDeviceResourceInterface::release_geometry_producer(GeometryProducer* producer) {
    check_device(__LINE__);
    _device->unload_geometry(producer);
}

void RenderDeviceResourceInterface::release_index_producer(IndexProducer* producer) {
    check_device(__LINE__);
    _device->unload_indices(producer);
}

} // namespace kvl
