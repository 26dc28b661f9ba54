// The resource device of the threaded interface: main-thread uploads and
// releases of engine resources become render-thread messages; everything
// else keeps the empty device's answers.
#include "threaded_render_interface.h"

void ThreadedRenderInterface::ResourceIO::load_indices(kvl::IndexProducer* producer) {
    _owner.update_index_producer(producer);
}

void ThreadedRenderInterface::ResourceIO::load_geometry(kvl::GeometryProducer* producer) {
    _owner.update_geometry_producer(producer);
}

void ThreadedRenderInterface::ResourceIO::update_texture(kvl::Texture* texture) { _owner.preload_texture(texture); }

void ThreadedRenderInterface::ResourceIO::unload_indices(kvl::IndexProducer* producer) {
    _owner.release_index_producer(producer);
}

void ThreadedRenderInterface::ResourceIO::unload_geometry(kvl::GeometryProducer* producer) {
    _owner.release_geometry_producer(producer);
}

void ThreadedRenderInterface::ResourceIO::forget_texture(kvl::Texture* texture) { _owner.release_texture(texture); }

void ThreadedRenderInterface::ResourceIO::resolve_render_templates(kvl::RenderTemplateDatabase&) {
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
