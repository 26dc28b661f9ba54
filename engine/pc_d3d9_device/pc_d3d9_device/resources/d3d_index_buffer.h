#pragma once
// The device copy of a static or updatable index producer: a managed-pool buffer of
// 16-bit indices, made anew only when the index count changes.
#include "platform/d3d9/d3d9.h"

#include <cstdint>

namespace kvl {
class IndexProducer;
}

namespace kvl::wd3d {

class D3DIndexBuffer {
public:
    D3DIndexBuffer() = default;
    ~D3DIndexBuffer();
    D3DIndexBuffer(const D3DIndexBuffer&) = delete;
    D3DIndexBuffer& operator=(const D3DIndexBuffer&) = delete;

    // Nothing when the producer's version is the one last filled or it has no indices;
    // throws D3DCallFailedException when the buffer cannot be made.
    void fill(d3d9::IDirect3DDevice9& device, IndexProducer& producer);

    d3d9::IDirect3DIndexBuffer9* buffer() const { return _buffer; }
    // In indices.
    uint32_t capacity() const { return _capacity; }
    uint32_t filled_version() const { return _filled_version; }

private:
    uint32_t _filled_version = 0xFFFFFFFFu;
    d3d9::IDirect3DIndexBuffer9* _buffer = nullptr;
    uint32_t _capacity = 0;
};

} // namespace kvl::wd3d
