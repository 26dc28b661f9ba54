#include "pc_d3d9_device/resources/d3d_dynamic_ring.h"

#include "pc_d3d9_device/device/d3d_exceptions.h"

#include "korvelx/geometry/geometry_producer.h"
#include "korvelx/geometry/index_producer.h"
#include "korvelx/utility/log.h"

#include <algorithm>
#include <ostream>
#include <stdexcept>

namespace kvl::wd3d {

using namespace d3d9;

namespace {

constexpr uint32_t dynamic_ring_max_vertices = 0xFFFF;

} // namespace

D3DDynamicVertexRing::~D3DDynamicVertexRing() {
    if (_buffer)
        _buffer->Release();
}

D3DDynamicVertexRing::Written D3DDynamicVertexRing::write(uint64_t frame, GeometryProducer& producer, uint32_t first,
                                                          uint32_t count) {
    bool discard = false;
    if (_frame != int64_t(frame)) {
        _offset = 0;
        _frame = int64_t(frame);
        discard = true;
    }
    ChannelList channels;
    uint32_t vertices = 0;
    producer.describe(channels, vertices);
    // Nothing to draw: no device call, nothing moves.
    if (vertices == 0 || count == 0)
        return {};
    _declarations = channels;
    const uint32_t stride = vertex_size(channels);
    if (stride == 0)
        return {};
    if (count > dynamic_ring_max_vertices) {
        log_err << "[D3DGeometry] Dynamic atom cannot contain more than 0xffff vertices. Geometry: " << producer.name()
                << std::endl;
        throw std::runtime_error("Dynamic atom cannot contain more than 0xffff vertices.");
    }
    _offset = (_offset + stride - 1) / stride * stride;
    const uint64_t end = uint64_t(_offset) + uint64_t(count) * stride;
    if (end > _capacity || _offset / stride + uint64_t(count) + 1 > dynamic_ring_max_vertices || !_buffer) {
        const uint64_t doubled = end > _capacity ? uint64_t(_capacity) * 2 : 0;
        const uint64_t size = std::min<uint64_t>(std::max(doubled, end), uint64_t(stride) * dynamic_ring_max_vertices);
        _capacity = std::max(_capacity, uint32_t(size));
        if (_buffer) {
            _buffer->Release();
            _buffer = nullptr;
        }
        const HRESULT result =
            _device.CreateVertexBuffer(_capacity, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &_buffer,
                                       nullptr);
        if (FAILED(result) || !_buffer) {
            _buffer = nullptr;
            _capacity = 0;
            throw D3DCallFailedException("Could not load dynamic geometry because IDirect3D9::CreateVertexBuffer failed.",
                                         result);
        }
        _offset = 0;
        discard = true;
    }
    void* data = nullptr;
    const HRESULT result =
        _buffer->Lock(_offset, count * stride, &data, discard ? D3DLOCK_DISCARD : D3DLOCK_NOOVERWRITE);
    if (FAILED(result) || !data)
        throw D3DCallFailedException("Could not load dynamic geometry because IDirect3DVertexBuffer9::Lock failed.",
                                     result);
    producer.produce(data, first, count);
    _buffer->Unlock();
    const Written written{_offset / stride, stride};
    _offset += count * stride;
    return written;
}

D3DDynamicIndexRing::~D3DDynamicIndexRing() {
    if (_buffer)
        _buffer->Release();
}

uint32_t D3DDynamicIndexRing::write(uint64_t frame, IndexProducer& producer, uint32_t first, uint32_t count) {
    bool discard = false;
    if (_frame != int64_t(frame)) {
        _offset = 0;
        _frame = int64_t(frame);
        discard = true;
    }
    // A lock of 0 bytes would lock the whole buffer.
    if (count == 0)
        return _offset / 2;
    const uint64_t end = uint64_t(_offset) + uint64_t(count) * 2;
    if (end > _capacity) {
        _capacity = uint32_t(std::max(uint64_t(_capacity) * 2, end));
        if (_buffer) {
            _buffer->Release();
            _buffer = nullptr;
        }
        const HRESULT result = _device.CreateIndexBuffer(_capacity, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                                         D3DFMT_INDEX16, D3DPOOL_DEFAULT, &_buffer, nullptr);
        if (FAILED(result) || !_buffer) {
            _buffer = nullptr;
            _capacity = 0;
            throw D3DCallFailedException("Could not load dynamic indices because IDirect3D9::CreateIndexBuffer failed.",
                                         result);
        }
        _offset = 0;
        discard = true;
    }
    void* data = nullptr;
    const HRESULT result = _buffer->Lock(_offset, count * 2, &data, discard ? D3DLOCK_DISCARD : D3DLOCK_NOOVERWRITE);
    if (FAILED(result) || !data)
        throw D3DCallFailedException("Could not load dynamic indices because IDirect3DIndexBuffer9::Lock failed.",
                                     result);
    producer.produce(static_cast<uint16_t*>(data), first, count);
    _buffer->Unlock();
    const uint32_t start = _offset / 2;
    _offset += count * 2;
    return start;
}

} // namespace kvl::wd3d
