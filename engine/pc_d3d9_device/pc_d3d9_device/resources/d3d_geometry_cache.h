#pragma once
// The geometry side of the device's resources: the device copies of static and
// updatable geometry and index producers (entered in the producers' device-copy
// pointers), the scratch buffer of compressed fills and the vertex compressor chosen
// at every device start-up. Device thread only.
#include "pc_d3d9_device/resources/d3d_index_buffer.h"
#include "pc_d3d9_device/resources/d3d_vertex_buffer.h"
#include "pc_d3d9_device/resources/d3d_vertex_compressor.h"

#include "platform/d3d9/d3d9.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace kvl {
class GeometryProducer;
class IndexProducer;
} // namespace kvl

namespace kvl::wd3d {

class D3DGeometryCache {
public:
    D3DGeometryCache() = default;
    ~D3DGeometryCache();
    D3DGeometryCache(const D3DGeometryCache&) = delete;
    D3DGeometryCache& operator=(const D3DGeometryCache&) = delete;

    // At every device start-up: the device to make buffers on and a new compressor for
    // its capabilities (the previous one destroyed).
    void start_up(d3d9::IDirect3DDevice9& device, const d3d9::D3DCAPS9& caps);

    // Makes the producer's vertex buffer on first use and fills it when it has no
    // buffer yet, or when the producer is updatable and its version moved on.
    D3DVertexBuffer& load_geometry(GeometryProducer& producer);
    // The producer's vertex buffer, made empty and entered when missing.
    D3DVertexBuffer& vertex_buffer_entry(GeometryProducer& producer);
    // Makes and fills the producer's index buffer on first use; refills an existing
    // one only for an updatable producer.
    D3DIndexBuffer& load_indices(IndexProducer& producer);
    // The producer's copy (if any) released and its device-copy pointer cleared.
    void unload_geometry(GeometryProducer& producer);
    void unload_indices(IndexProducer& producer);
    // Every copy released (device close).
    void release_all();

    D3DVertexBuffer* vertex_buffer(const GeometryProducer& producer) const;
    D3DIndexBuffer* index_buffer(const IndexProducer& producer) const;

    // Where the bytes of the Direct3D buffers are counted: static producers' vertex
    // buffers and every index buffer, updatable producers' vertex buffers.
    void set_byte_counters(uint32_t& static_bytes, uint32_t& updatable_bytes) {
        _static_bytes = &static_bytes;
        _updatable_bytes = &updatable_bytes;
    }

    d3d9::IDirect3DDevice9& device() const;
    const D3DVertexCompressor* compressor() const { return _compressor.get(); }
    std::vector<unsigned char>& scratch() { return _scratch; }

private:
    d3d9::IDirect3DDevice9* _device = nullptr;
    std::unique_ptr<D3DVertexCompressor> _compressor;
    std::unordered_map<GeometryProducer*, std::unique_ptr<D3DVertexBuffer>> _vertex_buffers;
    std::unordered_map<IndexProducer*, std::unique_ptr<D3DIndexBuffer>> _index_buffers;
    std::vector<unsigned char> _scratch;
    uint32_t _own_static_bytes = 0;
    uint32_t _own_updatable_bytes = 0;
    uint32_t* _static_bytes = &_own_static_bytes;
    uint32_t* _updatable_bytes = &_own_updatable_bytes;
};

} // namespace kvl::wd3d
