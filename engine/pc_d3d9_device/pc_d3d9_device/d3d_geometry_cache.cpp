#include "pc_d3d9_device/d3d_geometry_cache.h"

#include "korvelx/geometry_producer.h"
#include "korvelx/index_producer.h"
#include "korvelx/utility/error.h"

namespace kvl::wd3d {

using namespace d3d9;

D3DGeometryCache::~D3DGeometryCache() { release_all(); }

void D3DGeometryCache::start_up(IDirect3DDevice9& device, const D3DCAPS9& caps) {
    _device = &device;
    _compressor.reset();
    _compressor = std::make_unique<D3DVertexCompressor>(caps);
}

IDirect3DDevice9& D3DGeometryCache::device() const {
    KVL_CHECK_MSG(_device, "device buffers are made after the device started up");
    return *_device;
}

D3DVertexBuffer& D3DGeometryCache::vertex_buffer_entry(GeometryProducer& producer) {
    std::unique_ptr<D3DVertexBuffer>& slot = _vertex_buffers[&producer];
    if (!slot) {
        slot = std::make_unique<D3DVertexBuffer>();
        producer.set_device_handle(slot.get());
    }
    return *slot;
}

D3DVertexBuffer& D3DGeometryCache::load_geometry(GeometryProducer& producer) {
    D3DVertexBuffer& buffer = vertex_buffer_entry(producer);
    if (!buffer.buffer() ||
        (producer.update_kind() == UPDATE_REFRESHED && producer.version() != buffer.filled_version()))
        buffer.fill(*this, producer, false);
    return buffer;
}

D3DIndexBuffer& D3DGeometryCache::load_indices(IndexProducer& producer) {
    std::unique_ptr<D3DIndexBuffer>& slot = _index_buffers[&producer];
    if (!slot) {
        slot = std::make_unique<D3DIndexBuffer>();
        producer.set_device_handle(slot.get());
        slot->fill(device(), producer);
    } else if (producer.update_kind() == UPDATE_REFRESHED) {
        slot->fill(device(), producer);
    }
    return *slot;
}

void D3DGeometryCache::unload_geometry(GeometryProducer& producer) {
    producer.set_device_handle(nullptr);
    _vertex_buffers.erase(&producer);
}

void D3DGeometryCache::unload_indices(IndexProducer& producer) {
    producer.set_device_handle(nullptr);
    _index_buffers.erase(&producer);
}

void D3DGeometryCache::release_all() {
    // Taken out first: a producer told that its handle is gone may unload itself,
    // which must not erase from the map being walked.
    auto vertex_buffers = std::move(_vertex_buffers);
    auto index_buffers = std::move(_index_buffers);
    _vertex_buffers.clear();
    _index_buffers.clear();
    for (auto& [producer, buffer] : vertex_buffers)
        producer->set_device_handle(nullptr);
    for (auto& [producer, buffer] : index_buffers)
        producer->set_device_handle(nullptr);
}

D3DVertexBuffer* D3DGeometryCache::vertex_buffer(const GeometryProducer& producer) const {
    const auto found = _vertex_buffers.find(const_cast<GeometryProducer*>(&producer));
    return found == _vertex_buffers.end() ? nullptr : found->second.get();
}

D3DIndexBuffer* D3DGeometryCache::index_buffer(const IndexProducer& producer) const {
    const auto found = _index_buffers.find(const_cast<IndexProducer*>(&producer));
    return found == _index_buffers.end() ? nullptr : found->second.get();
}

} // namespace kvl::wd3d
