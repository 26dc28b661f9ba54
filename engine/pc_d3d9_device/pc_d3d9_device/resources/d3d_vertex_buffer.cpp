#include "pc_d3d9_device/resources/d3d_vertex_buffer.h"

#include "pc_d3d9_device/device/d3d_exceptions.h"
#include "pc_d3d9_device/resources/d3d_geometry_cache.h"
#include "pc_d3d9_device/resources/d3d_vertex_compressor.h"

#include "korvelx/geometry/geometry_producer.h"
#include "korvelx/utility/error.h"
#include "korvelx/geometry/vertex_stream.h"

#include <algorithm>

namespace kvl::wd3d {

using namespace d3d9;

namespace {

// Vertices written per run of a compressed or rearranged fill.
constexpr uint32_t vertex_buffer_run = 512;

} // namespace

D3DVertexBuffer::~D3DVertexBuffer() {
    release_buffer();
    if (vertex_declaration)
        vertex_declaration->Release();
}

void D3DVertexBuffer::release_buffer() {
    if (_buffer) {
        _buffer->Release();
        _buffer = nullptr;
    }
}

void D3DVertexBuffer::set_declarations(const ChannelList& declarations) {
    _declarations = declarations;
    _has_declarations = true;
}

void D3DVertexBuffer::fill(D3DGeometryCache& cache, GeometryProducer& producer, bool no_compression) {
    _kind = producer.update_kind();
    const D3DVertexCompressor* compressor = cache.compressor();
    const bool compress = !no_compression && _kind != UPDATE_DYNAMIC && compressor;

    ChannelList produced;
    uint32_t count = 0;
    producer.describe(produced, count);
    if (!_has_declarations)
        set_declarations(produced);

    const ChannelList stored = compress ? compressor->stored_layout(_declarations) : _declarations;
    const uint32_t stride = vertex_size(stored);

    IDirect3DDevice9& device = cache.device();
    ensure_capacity(device, stride, count);
    _stride = stride;
    _filled_version = producer.version();

    // Nothing to write into a buffer never made for an empty producer.
    if (_buffer && count != 0) {
        // A producer whose layout moved on since the declarations were stored still
        // writes its own layout: it goes through the scratch buffer and is copied by
        // channel key, never past the buffer.
        const bool direct = !compress && produced == _declarations;
        if (!direct) {
            std::vector<unsigned char>& scratch = cache.scratch();
            const size_t source_bytes = size_t(vertex_size(produced)) * count;
            if (scratch.size() < source_bytes)
                scratch.resize(source_bytes);
            producer.produce(scratch.data(), 0, count);
        }
        void* data = nullptr;
        const HRESULT result = _buffer->Lock(0, 0, &data, 0);
        if (FAILED(result) || !data)
            throw D3DCallFailedException("Could not load geometry because IDirect3DVertexBuffer9::Lock failed.", result);
        if (direct) {
            producer.produce(data, 0, count);
        } else {
            // A run of vertices at a time: all channels of a run are written while its
            // source vertices are still in the cache.
            const uint32_t source_stride = vertex_size(produced);
            for (uint32_t first = 0; first < count; first += vertex_buffer_run) {
                const uint32_t n = std::min(vertex_buffer_run, count - first);
                const vertexstream to(stored, static_cast<unsigned char*>(data) + size_t(first) * stride, n);
                const vertexstream from(produced, cache.scratch().data() + size_t(first) * source_stride, n);
                if (compress)
                    compressor->write(to, from, n);
                else
                    copy_channels(to, from, {}, false);
            }
        }
        _buffer->Unlock();
    }
    producer.release_upload_hold();
}

void D3DVertexBuffer::ensure_capacity(IDirect3DDevice9& device, uint32_t stride, uint32_t count) {
    const uint64_t req_size = uint64_t(stride) * count;
    if (req_size > _capacity) {
        const uint64_t wanted_size = std::min<uint64_t>(std::max<uint64_t>(uint64_t(_capacity) * 2, req_size),
                                                        uint64_t(stride) * max_vertices);
        if (wanted_size < req_size)
            throw_check_failure("D3DGeometry", __LINE__, "wanted_size >= req_size",
                                "Could not resize buffer to desired size (max 0xffff vertices).");
        _capacity = uint32_t(wanted_size);
        create(device);
    }
    if (req_size * 2 >= _capacity) {
        _shrink_counter = 0;
        return;
    }
    if (++_shrink_counter >= shrink_after) {
        _capacity = uint32_t(req_size);
        _shrink_counter = 0;
        if (_capacity != 0)
            create(device);
        else
            release_buffer();
    }
}

void D3DVertexBuffer::create(IDirect3DDevice9& device) {
    release_buffer();
    const HRESULT result = device.CreateVertexBuffer(_capacity, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &_buffer, nullptr);
    if (FAILED(result) || !_buffer) {
        _buffer = nullptr;
        _capacity = 0;
        throw D3DCallFailedException("Could not load geometry because IDirect3D9::CreateVertexBuffer failed.", result);
    }
}

} // namespace kvl::wd3d
