#pragma once
// The device copy of a static or updatable geometry producer: a managed-pool vertex
// buffer laid out by the channel declarations taken at the first fill, stored
// compressed where the device's compressor takes a channel. It doubles when it must
// grow and shrinks to fit only after 300 fills in a row that needed less than half.
#include "korvelx/geometry/vertex_channel.h"
#include "platform/d3d9/d3d9.h"

#include <cstdint>

namespace kvl {
class GeometryProducer;
}

namespace kvl::wd3d {

class D3DGeometryCache;

class D3DVertexBuffer {
public:
    // No buffer holds more vertices than 16-bit indices reach.
    static constexpr uint32_t max_vertices = 0xFFFF;
    // Fills in a row that needed less than half the capacity before it shrinks.
    static constexpr uint32_t shrink_after = 300;

    D3DVertexBuffer() = default;
    ~D3DVertexBuffer();
    D3DVertexBuffer(const D3DVertexBuffer&) = delete;
    D3DVertexBuffer& operator=(const D3DVertexBuffer&) = delete;

    // Lays the producer's vertices out by the stored declarations and writes them,
    // compressed unless no_compression is set, the producer is dynamic or the cache has
    // no compressor. Throws D3DCallFailedException when the buffer cannot be made and a
    // failed check when it would hold more than 0xFFFF vertices.
    void fill(D3DGeometryCache& cache, GeometryProducer& producer, bool no_compression);

    // The vertex declaration's builder replaces the stored declarations with the
    // producer's current ones.
    void set_declarations(const ChannelList& declarations);
    const ChannelList& declarations() const { return _declarations; }
    bool has_declarations() const { return _has_declarations; }

    uint32_t stride() const { return _stride; }
    d3d9::IDirect3DVertexBuffer9* buffer() const { return _buffer; }
    uint32_t capacity() const { return _capacity; }
    uint32_t shrink_counter() const { return _shrink_counter; }
    uint32_t filled_version() const { return _filled_version; }
    uint32_t kind() const { return _kind; }

    // Set by the vertex-declaration builder of the streams this producer leads; owned.
    d3d9::IDirect3DVertexDeclaration9* vertex_declaration = nullptr;
    uint32_t declaration_version = 0;

private:
    void ensure_capacity(d3d9::IDirect3DDevice9& device, uint32_t stride, uint32_t count);
    void create(d3d9::IDirect3DDevice9& device);
    void release_buffer();

    ChannelList _declarations;
    bool _has_declarations = false;
    uint32_t _stride = 0;
    d3d9::IDirect3DVertexBuffer9* _buffer = nullptr;
    uint32_t _capacity = 0;
    uint32_t _shrink_counter = 0;
    uint32_t _filled_version = 0;
    uint32_t _kind = 0;
};

} // namespace kvl::wd3d
