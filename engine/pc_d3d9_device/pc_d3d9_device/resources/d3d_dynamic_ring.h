#pragma once
// The per-device rings of dynamic vertices and indices: dynamic producers are written
// at every draw behind the previous writes of the frame (no-overwrite locks, so the
// GPU is never waited for); the first write of a frame, and a write that does not fit,
// start the ring over with a discarding lock. Default pool: the device deletes the
// rings before a reset and makes them anew at start-up.
#include "korvelx/geometry/vertex_channel.h"
#include "platform/d3d9/d3d9.h"

#include <cstdint>

namespace kvl {
class GeometryProducer;
class IndexProducer;
} // namespace kvl

namespace kvl::wd3d {

class D3DDynamicVertexRing {
public:
    struct Written {
        uint32_t base_vertex = 0;
        uint32_t stride = 0;
    };

    explicit D3DDynamicVertexRing(d3d9::IDirect3DDevice9& device) : _device(device) {}
    ~D3DDynamicVertexRing();
    D3DDynamicVertexRing(const D3DDynamicVertexRing&) = delete;
    D3DDynamicVertexRing& operator=(const D3DDynamicVertexRing&) = delete;

    // Writes count vertices of the producer from first; frame is the device's count of
    // presented frames. More than 0xFFFF vertices is logged on "ERR" and thrown as a
    // runtime error; a producer without vertices writes nothing and answers 0.
    Written write(uint64_t frame, GeometryProducer& producer, uint32_t first, uint32_t count);

    d3d9::IDirect3DVertexBuffer9* buffer() const { return _buffer; }
    uint32_t capacity() const { return _capacity; }
    uint32_t offset() const { return _offset; }
    // The declarations of the last producer written.
    const ChannelList& declarations() const { return _declarations; }

private:
    d3d9::IDirect3DDevice9& _device;
    d3d9::IDirect3DVertexBuffer9* _buffer = nullptr;
    uint32_t _capacity = 0;
    uint32_t _offset = 0;
    int64_t _frame = -1;
    ChannelList _declarations;
};

class D3DDynamicIndexRing {
public:
    explicit D3DDynamicIndexRing(d3d9::IDirect3DDevice9& device) : _device(device) {}
    ~D3DDynamicIndexRing();
    D3DDynamicIndexRing(const D3DDynamicIndexRing&) = delete;
    D3DDynamicIndexRing& operator=(const D3DDynamicIndexRing&) = delete;

    // Writes count indices of the producer from first; answers the start index.
    uint32_t write(uint64_t frame, IndexProducer& producer, uint32_t first, uint32_t count);

    d3d9::IDirect3DIndexBuffer9* buffer() const { return _buffer; }
    // In bytes.
    uint32_t capacity() const { return _capacity; }
    uint32_t offset() const { return _offset; }

private:
    d3d9::IDirect3DDevice9& _device;
    d3d9::IDirect3DIndexBuffer9* _buffer = nullptr;
    uint32_t _capacity = 0;
    uint32_t _offset = 0;
    int64_t _frame = -1;
};

} // namespace kvl::wd3d
