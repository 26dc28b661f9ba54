#include "pc_d3d9_device/resources/d3d_geometry_cache.h"

#include "korvelx/geometry/geometry_producer.h"
#include "korvelx/geometry/index_producer.h"
#include "korvelx/utility/error.h"

#include <algorithm>

namespace kvl::wd3d {

using namespace d3d9;

namespace {

uint32_t geometry_cache_vertex_bytes(const D3DVertexBuffer& buffer) { return buffer.buffer() ? buffer.capacity() : 0; }
uint32_t geometry_cache_index_bytes(const D3DIndexBuffer& buffer) { return buffer.buffer() ? buffer.capacity() * 2 : 0; }

// Moves a counter from the old size to the new one, never below 0.
void geometry_cache_recount(uint32_t& counter, uint32_t before, uint32_t after) {
    counter -= std::min(counter, before);
    counter += after;
}

} // namespace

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
        (producer.update_kind() == UPDATE_REFRESHED && producer.version() != buffer.filled_version())) {
        const uint32_t before = geometry_cache_vertex_bytes(buffer);
        uint32_t* const before_counter = buffer.kind() == UPDATE_REFRESHED ? _updatable_bytes : _static_bytes;
        // Counted also when the fill throws: the buffer may be gone by then.
        auto recount = [&] {
            geometry_cache_recount(*before_counter, before, 0);
            uint32_t* const counter = buffer.kind() == UPDATE_REFRESHED ? _updatable_bytes : _static_bytes;
            *counter += geometry_cache_vertex_bytes(buffer);
        };
        try {
            buffer.fill(*this, producer, false);
        } catch (...) {
            recount();
            throw;
        }
        recount();
    }
    return buffer;
}

D3DIndexBuffer& D3DGeometryCache::load_indices(IndexProducer& producer) {
    std::unique_ptr<D3DIndexBuffer>& slot = _index_buffers[&producer];
    const bool fresh = !slot;
    if (fresh) {
        slot = std::make_unique<D3DIndexBuffer>();
        producer.set_device_handle(slot.get());
    }
    if (fresh || producer.update_kind() == UPDATE_REFRESHED) {
        D3DIndexBuffer& buffer = *slot;
        const uint32_t before = geometry_cache_index_bytes(buffer);
        try {
            buffer.fill(device(), producer);
        } catch (...) {
            geometry_cache_recount(*_static_bytes, before, geometry_cache_index_bytes(buffer));
            throw;
        }
        geometry_cache_recount(*_static_bytes, before, geometry_cache_index_bytes(buffer));
    }
    return *slot;
}

void D3DGeometryCache::unload_geometry(GeometryProducer& producer) {
    const auto found = _vertex_buffers.find(&producer);
    if (found == _vertex_buffers.end())
        return;
    const D3DVertexBuffer& buffer = *found->second;
    geometry_cache_recount(buffer.kind() == UPDATE_REFRESHED ? *_updatable_bytes : *_static_bytes,
                           geometry_cache_vertex_bytes(buffer), 0);
    producer.set_device_handle(nullptr);
    _vertex_buffers.erase(found);
}

void D3DGeometryCache::unload_indices(IndexProducer& producer) {
    const auto found = _index_buffers.find(&producer);
    if (found == _index_buffers.end())
        return;
    geometry_cache_recount(*_static_bytes, geometry_cache_index_bytes(*found->second), 0);
    producer.set_device_handle(nullptr);
    _index_buffers.erase(found);
}

void D3DGeometryCache::release_all() {
    // Taken out first: a producer told that its handle is gone may unload itself,
    // which must not erase from the map being walked.
    auto vertex_buffers = std::move(_vertex_buffers);
    auto index_buffers = std::move(_index_buffers);
    _vertex_buffers.clear();
    _index_buffers.clear();
    *_static_bytes = 0;
    *_updatable_bytes = 0;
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
