#include "pc_d3d9_device/resources/d3d_index_buffer.h"

#include "pc_d3d9_device/device/d3d_exceptions.h"

#include "korvelx/geometry/index_producer.h"

namespace kvl::wd3d {

using namespace d3d9;

D3DIndexBuffer::~D3DIndexBuffer() {
    if (_buffer)
        _buffer->Release();
}

void D3DIndexBuffer::fill(IDirect3DDevice9& device, IndexProducer& producer) {
    if (producer.version() == _filled_version)
        return;
    uint32_t primitive_type = 0;
    uint32_t count = 0;
    producer.describe(primitive_type, count);
    if (count == 0)
        return;
    if (count != _capacity) {
        if (_buffer) {
            _buffer->Release();
            _buffer = nullptr;
        }
        _capacity = 0;
        const HRESULT result =
            device.CreateIndexBuffer(count * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &_buffer, nullptr);
        if (FAILED(result) || !_buffer) {
            _buffer = nullptr;
            throw D3DCallFailedException("Could not load indices because IDirect3D9::CreateIndexBuffer failed.", result);
        }
        _capacity = count;
    }
    void* data = nullptr;
    const HRESULT result = _buffer->Lock(0, 0, &data, 0);
    if (FAILED(result) || !data)
        throw D3DCallFailedException("Could not load indices because IDirect3DIndexBuffer9::Lock failed.", result);
    producer.produce(static_cast<uint16_t*>(data), 0, count);
    _buffer->Unlock();
    _filled_version = producer.version();
    producer.release_upload_hold();
}

} // namespace kvl::wd3d
