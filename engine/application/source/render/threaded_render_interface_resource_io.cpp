// The resource device of the threaded interface: main-thread uploads and
// releases of engine resources become render-thread messages; everything
// else keeps the empty device's answers. On the render thread itself (the
// renderer's own resources, released as it closes) the real device serves
// them at once: a message posted there would wait for its own thread. While
// the device itself goes, it frees what it holds on its own.
#include "threaded_render_interface.h"

namespace {

bool resource_call_on_render_thread(const ThreadedRenderInterface& owner) {
    return kvl::ThreadManager::get_cur_id() == owner.render_thread();
}

} // namespace

void ThreadedRenderInterface::ResourceIO::load_indices(kvl::IndexProducer* producer) {
    if (resource_call_on_render_thread(_owner)) {
        if (kvl::RenderDevice* device = _owner.device()) device->load_indices(producer);
        return;
    }
    _owner.update_index_producer(producer);
}

void ThreadedRenderInterface::ResourceIO::load_geometry(kvl::GeometryProducer* producer) {
    if (resource_call_on_render_thread(_owner)) {
        if (kvl::RenderDevice* device = _owner.device()) device->load_geometry(producer);
        return;
    }
    _owner.update_geometry_producer(producer);
}

void ThreadedRenderInterface::ResourceIO::update_texture(kvl::Texture* texture) {
    if (resource_call_on_render_thread(_owner)) {
        if (kvl::RenderDevice* device = _owner.device()) device->update_texture(texture);
        return;
    }
    _owner.preload_texture(texture);
}

void ThreadedRenderInterface::ResourceIO::unload_indices(kvl::IndexProducer* producer) {
    if (resource_call_on_render_thread(_owner)) {
        if (kvl::RenderDevice* device = _owner.device()) device->unload_indices(producer);
        return;
    }
    _owner.release_index_producer(producer);
}

void ThreadedRenderInterface::ResourceIO::unload_geometry(kvl::GeometryProducer* producer) {
    if (resource_call_on_render_thread(_owner)) {
        if (kvl::RenderDevice* device = _owner.device()) device->unload_geometry(producer);
        return;
    }
    _owner.release_geometry_producer(producer);
}

void ThreadedRenderInterface::ResourceIO::forget_texture(kvl::Texture* texture) {
    if (resource_call_on_render_thread(_owner)) {
        if (kvl::RenderDevice* device = _owner.device()) device->forget_texture(texture);
        return;
    }
    _owner.release_texture(texture);
}

void ThreadedRenderInterface::ResourceIO::resolve_render_templates(kvl::RenderTemplateDatabase& database) {
    if (resource_call_on_render_thread(_owner)) {
        if (kvl::RenderDevice* device = _owner.device()) device->resolve_render_templates(database);
        return;
    }
    _owner.rebind_render_templates();
}

// The real device's accessor, made on the calling thread.
kvl::GeometryAccessor* ThreadedRenderInterface::ResourceIO::geometry_accessor(kvl::GeometryProducer* geometry,
                                                                              kvl::IndexProducer* indices) {
    kvl::RenderDevice* device = _owner.device();
    return device ? device->geometry_accessor(geometry, indices) : nullptr;
}

const kvl::ImageFormat& ThreadedRenderInterface::ResourceIO::frame_format() {
    _frame_format = kvl::ImageFormat{};
    _frame_format.pixel_format = kvl::A8R8G8B8;
    return _frame_format;
}
