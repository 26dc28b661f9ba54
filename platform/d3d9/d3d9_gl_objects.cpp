// Textures, surfaces, buffers and declarations over GL objects.
#include "platform/d3d9/d3d9_gl_device.h"

#include <epoxy/gl.h>

#include <cstring>

namespace d3d9::gl {

// Buffers.

GlBuffer::GlBuffer(GlDevice* device, UINT length, DWORD usage, D3DPOOL pool)
    : _device(device), _length(length), _usage(usage), _pool(pool) {
    glGenBuffers(1, &_name);
    glBindBuffer(GL_COPY_WRITE_BUFFER, _name);
    const GLenum hint = (usage & D3DUSAGE_DYNAMIC) ? GL_DYNAMIC_DRAW
                        : pool == D3DPOOL_SYSTEMMEM ? GL_STREAM_DRAW
                                                    : GL_STATIC_DRAW;
    glBufferData(GL_COPY_WRITE_BUFFER, length, nullptr, hint);
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    if (_pool == D3DPOOL_DEFAULT)
        _device->count_default_resource(+1);
}

GlBuffer::~GlBuffer() { destroy(); }

void GlBuffer::destroy() {
    if (!_name)
        return;
    if (_device->on_device_thread())
        glDeleteBuffers(1, &_name);
    _name = 0;
    if (_pool == D3DPOOL_DEFAULT)
        _device->count_default_resource(-1);
}

HRESULT GlBuffer::lock(UINT offset, UINT size, void** data, DWORD flags) {
    _device->check_thread();
    if (size == 0 && offset <= _length)
        size = _length - offset;
    if (!data || _locked || offset > _length || size > _length - offset || size == 0)
        return D3DERR_INVALIDCALL;
    GLbitfield access = GL_MAP_WRITE_BIT;
    if (flags & D3DLOCK_READONLY)
        access = GL_MAP_READ_BIT;
    else if (flags & D3DLOCK_DISCARD)
        access |= GL_MAP_INVALIDATE_BUFFER_BIT; // the old contents may go: a fresh store
    else if (flags & D3DLOCK_NOOVERWRITE)
        access |= GL_MAP_UNSYNCHRONIZED_BIT; // the caller promises not to touch what draws use
    else
        access |= GL_MAP_READ_BIT;
    glBindBuffer(GL_COPY_WRITE_BUFFER, _name);
    void* mapped = glMapBufferRange(GL_COPY_WRITE_BUFFER, offset, size, access);
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    if (!mapped)
        return D3DERR_INVALIDCALL;
    *data = mapped;
    _locked = true;
    return D3D_OK;
}

HRESULT GlBuffer::unlock() {
    _device->check_thread();
    if (!_locked)
        return D3DERR_INVALIDCALL;
    glBindBuffer(GL_COPY_WRITE_BUFFER, _name);
    glUnmapBuffer(GL_COPY_WRITE_BUFFER);
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    _locked = false;
    return D3D_OK;
}

GlVertexBuffer::GlVertexBuffer(GlDevice* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool)
    : _buffer(device, length, usage, pool), _fvf(fvf) {
    device->AddRef();
}

GlVertexBuffer::~GlVertexBuffer() {
    GlDevice* device = _buffer.device();
    device->unbind(this);
    _buffer.destroy();
    device->Release();
}

HRESULT GlVertexBuffer::GetDevice(IDirect3DDevice9** device) {
    if (!device)
        return D3DERR_INVALIDCALL;
    _buffer.device()->AddRef();
    *device = _buffer.device();
    return D3D_OK;
}

HRESULT GlVertexBuffer::GetDesc(D3DVERTEXBUFFER_DESC* desc) {
    if (!desc)
        return D3DERR_INVALIDCALL;
    *desc = {D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER, _buffer.usage(), _buffer.pool(), _buffer.length(), _fvf};
    return D3D_OK;
}

GlIndexBuffer::GlIndexBuffer(GlDevice* device, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : _buffer(device, length, usage, pool), _format(format) {
    device->AddRef();
}

GlIndexBuffer::~GlIndexBuffer() {
    GlDevice* device = _buffer.device();
    device->unbind(this);
    _buffer.destroy();
    device->Release();
}

HRESULT GlIndexBuffer::GetDevice(IDirect3DDevice9** device) {
    if (!device)
        return D3DERR_INVALIDCALL;
    _buffer.device()->AddRef();
    *device = _buffer.device();
    return D3D_OK;
}

HRESULT GlIndexBuffer::GetDesc(D3DINDEXBUFFER_DESC* desc) {
    if (!desc)
        return D3DERR_INVALIDCALL;
    *desc = {_format, D3DRTYPE_INDEXBUFFER, _buffer.usage(), _buffer.pool(), _buffer.length()};
    return D3D_OK;
}

// Declarations.

std::string attribute_name(BYTE usage, BYTE usage_index) {
    static const char* const names[] = {"POSITION", "BLENDWEIGHT", "BLENDINDICES", "NORMAL",   "PSIZE",
                                        "TEXCOORD", "TANGENT",     "BINORMAL",     "TESSFACTOR", "POSITIONT",
                                        "COLOR",    "FOG",         "DEPTH",        "SAMPLE"};
    const char* name = usage < std::size(names) ? names[usage] : "UNKNOWN";
    return "in_" + std::string(name) + std::to_string(usage_index);
}

namespace {

struct AttributeFormat {
    int components;
    GLenum type;
    bool normalized;
};

// How GL reads each declaration type. D3DCOLOR is bytes B, G, R, A: GL's BGRA size.
AttributeFormat attribute_format(BYTE type) {
    switch (type) {
    case D3DDECLTYPE_FLOAT1: return {1, GL_FLOAT, false};
    case D3DDECLTYPE_FLOAT2: return {2, GL_FLOAT, false};
    case D3DDECLTYPE_FLOAT3: return {3, GL_FLOAT, false};
    case D3DDECLTYPE_FLOAT4: return {4, GL_FLOAT, false};
    case D3DDECLTYPE_D3DCOLOR: return {GL_BGRA, GL_UNSIGNED_BYTE, true};
    case D3DDECLTYPE_UBYTE4: return {4, GL_UNSIGNED_BYTE, false};
    case D3DDECLTYPE_SHORT2: return {2, GL_SHORT, false};
    case D3DDECLTYPE_SHORT4: return {4, GL_SHORT, false};
    case D3DDECLTYPE_UBYTE4N: return {4, GL_UNSIGNED_BYTE, true};
    case D3DDECLTYPE_SHORT2N: return {2, GL_SHORT, true};
    case D3DDECLTYPE_SHORT4N: return {4, GL_SHORT, true};
    case D3DDECLTYPE_USHORT2N: return {2, GL_UNSIGNED_SHORT, true};
    case D3DDECLTYPE_USHORT4N: return {4, GL_UNSIGNED_SHORT, true};
    case D3DDECLTYPE_UDEC3: return {4, GL_UNSIGNED_INT_2_10_10_10_REV, false};
    case D3DDECLTYPE_DEC3N: return {4, GL_INT_2_10_10_10_REV, true};
    case D3DDECLTYPE_FLOAT16_2: return {2, GL_HALF_FLOAT, false};
    case D3DDECLTYPE_FLOAT16_4: return {4, GL_HALF_FLOAT, false};
    default: return {0, 0, false};
    }
}

} // namespace

GlVertexDeclaration::GlVertexDeclaration(GlDevice* device, const D3DVERTEXELEMENT9* elements) : _device(device) {
    for (const D3DVERTEXELEMENT9* element = elements; element->Stream != 0xFF; ++element) {
        const AttributeFormat format = attribute_format(element->Type);
        _attributes.push_back({*element, attribute_name(element->Usage, element->UsageIndex), format.components,
                               format.type, format.normalized});
    }
    _device->AddRef();
}

GlVertexDeclaration::~GlVertexDeclaration() {
    _device->unbind(this);
    _device->Release();
}

HRESULT GlVertexDeclaration::GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count) {
    if (!count)
        return D3DERR_INVALIDCALL;
    const UINT needed = UINT(_attributes.size()) + 1;
    if (elements) {
        if (*count < needed)
            return D3DERR_INVALIDCALL;
        for (size_t i = 0; i < _attributes.size(); ++i)
            elements[i] = _attributes[i].element;
        elements[_attributes.size()] = D3DDECL_END();
    }
    *count = needed;
    return D3D_OK;
}

} // namespace d3d9::gl
