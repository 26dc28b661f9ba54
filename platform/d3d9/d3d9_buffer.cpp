#include "platform/d3d9/d3d9_buffer.h"

#include "platform/d3d9/d3d9_gl_objects.h"

#include <cstring>
#include <new>
#include <vector>

namespace d3d9 {

namespace {

class Buffer final : public gl::RefCounted<ID3DXBuffer> {
public:
    explicit Buffer(size_t bytes) : _bytes(bytes, 0) {}
    void* GetBufferPointer() override { return _bytes.data(); }
    DWORD GetBufferSize() override { return DWORD(_bytes.size()); }

private:
    std::vector<uint8_t> _bytes;
};

} // namespace

HRESULT D3DXCreateBuffer(DWORD bytes, ID3DXBuffer** buffer) {
    if (!buffer)
        return D3DERR_INVALIDCALL;
    try {
        *buffer = new Buffer(bytes);
    } catch (const std::bad_alloc&) {
        *buffer = nullptr;
        return E_OUTOFMEMORY;
    }
    return D3D_OK;
}

ID3DXBuffer* make_text_buffer(const std::string& text) {
    auto* buffer = new Buffer(text.size() + 1);
    std::memcpy(buffer->GetBufferPointer(), text.c_str(), text.size() + 1);
    return buffer;
}

} // namespace d3d9
