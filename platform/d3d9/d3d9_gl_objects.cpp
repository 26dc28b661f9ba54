// Textures, surfaces, buffers and declarations over GL objects.
#include "platform/d3d9/d3d9_gl_device.h"

#include <epoxy/gl.h>

#include <cstring>

namespace d3d9::gl {

namespace {

const FormatInfo formats[] = {
    {D3DFMT_A8R8G8B8, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, false, false, false},
    {D3DFMT_X8R8G8B8, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, false, false, true},
    {D3DFMT_DXT1, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, 8, true, false, false},
    {D3DFMT_DXT3, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, 16, true, false, false},
    {D3DFMT_DXT5, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, 16, true, false, false},
    {D3DFMT_D24S8, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4, false, true, false},
    {D3DFMT_D24X8, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, 4, false, true, false},
    {D3DFMT_D16, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 2, false, true, false},
};

void allocate_level(const FormatInfo& info, UINT level, UINT width, UINT height) {
    if (info.compressed)
        glCompressedTexImage2D(GL_TEXTURE_2D, level, info.internal_format, width, height, 0,
                               level_bytes(info, width, height), nullptr);
    else
        glTexImage2D(GL_TEXTURE_2D, level, info.internal_format, width, height, 0, info.pixel_format, info.pixel_type,
                     nullptr);
}

unsigned make_texture(const FormatInfo& info, UINT width, UINT height, UINT levels) {
    unsigned name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(levels - 1));
    if (info.opaque)
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ONE);
    for (UINT level = 0; level < levels; ++level)
        allocate_level(info, level, std::max(1u, width >> level), std::max(1u, height >> level));
    glBindTexture(GL_TEXTURE_2D, 0);
    return name;
}

// Offset of a rectangle's first byte in a locked level.
size_t rect_offset(const FormatInfo& info, UINT pitch, const RECT* rect) {
    if (!rect)
        return 0;
    if (info.compressed)
        return size_t(rect->top / 4) * pitch + size_t(rect->left / 4) * info.block_bytes;
    return size_t(rect->top) * pitch + size_t(rect->left) * info.block_bytes;
}

bool rect_inside(const RECT* rect, UINT width, UINT height) {
    return !rect || (rect->left >= 0 && rect->top >= 0 && rect->left <= rect->right && rect->top <= rect->bottom &&
                     UINT(rect->right) <= width && UINT(rect->bottom) <= height);
}

} // namespace

const FormatInfo* find_format(D3DFORMAT format) {
    for (const FormatInfo& info : formats)
        if (info.format == format)
            return &info;
    return nullptr;
}

UINT row_pitch(const FormatInfo& info, UINT width) {
    return info.compressed ? std::max(1u, (width + 3) / 4) * info.block_bytes : width * info.block_bytes;
}

UINT level_bytes(const FormatInfo& info, UINT width, UINT height) {
    const UINT rows = info.compressed ? std::max(1u, (height + 3) / 4) : height;
    return row_pitch(info, width) * rows;
}

// Surfaces.

GlSurface::GlSurface(GlTexture* container, UINT level)
    : _device(container->device()), _container(container), _format(&container->format()),
      _width(container->level_width(level)), _height(container->level_height(level)), _level(level),
      _usage(container->usage()), _pool(container->pool()) {}

GlSurface::GlSurface(GlDevice* device, const FormatInfo& format, UINT width, UINT height, DWORD usage, D3DPOOL pool,
                     bool in_memory, bool holds_device)
    : _device(device), _format(&format), _width(width), _height(height), _usage(usage), _pool(pool),
      _holds_device(holds_device) {
    if (in_memory)
        _memory.assign(level_bytes(format, width, height), 0);
    else
        _texture = make_texture(format, width, height, 1);
    if (_holds_device)
        _device->AddRef();
}

GlSurface::~GlSurface() {
    if (_container)
        return;
    _device->unbind(this);
    if (_texture && _device->on_device_thread())
        glDeleteTextures(1, &_texture);
    if (_holds_device)
        _device->Release();
}

DWORD GlSurface::AddRef() {
    if (_container)
        return _container->AddRef();
    return ++_references;
}

DWORD GlSurface::Release() {
    if (_container)
        return _container->Release();
    const DWORD left = --_references;
    if (left == 0)
        delete this;
    return left;
}

HRESULT GlSurface::GetDevice(IDirect3DDevice9** device) {
    if (!device)
        return D3DERR_INVALIDCALL;
    _device->AddRef();
    *device = _device;
    return D3D_OK;
}

HRESULT GlSurface::GetDesc(D3DSURFACE_DESC* desc) {
    if (!desc)
        return D3DERR_INVALIDCALL;
    *desc = {_format->format, D3DRTYPE_SURFACE, _usage, _pool, D3DMULTISAMPLE_NONE, 0, _width, _height};
    return D3D_OK;
}

HRESULT GlSurface::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
    if (_container)
        return _container->LockRect(_level, locked, rect, flags);
    if (!locked || _memory.empty() || _locked || !rect_inside(rect, _width, _height))
        return D3DERR_INVALIDCALL;
    const UINT pitch = row_pitch(*_format, _width);
    locked->Pitch = INT(pitch);
    locked->pBits = _memory.data() + rect_offset(*_format, pitch, rect);
    _locked = true;
    return D3D_OK;
}

HRESULT GlSurface::UnlockRect() {
    if (_container)
        return _container->UnlockRect(_level);
    if (!_locked)
        return D3DERR_INVALIDCALL;
    _locked = false;
    return D3D_OK;
}

unsigned GlSurface::gl_texture() const { return _container ? _container->gl_name() : _texture; }

// Textures.

GlTexture::GlTexture(GlDevice* device, const FormatInfo& format, UINT width, UINT height, UINT levels, DWORD usage,
                     D3DPOOL pool)
    : _device(device), _format(&format), _width(width), _height(height), _levels(levels), _usage(usage), _pool(pool) {
    _name = make_texture(format, width, height, levels);
    _level_state.resize(levels);
    for (UINT level = 0; level < levels; ++level)
        _surfaces.push_back(std::make_unique<GlSurface>(this, level));
    _device->AddRef();
}

GlTexture::~GlTexture() {
    _device->unbind(this);
    for (auto& surface : _surfaces)
        _device->unbind(surface.get());
    if (_device->on_device_thread())
        glDeleteTextures(1, &_name);
    _device->Release();
}

HRESULT GlTexture::GetDevice(IDirect3DDevice9** device) {
    if (!device)
        return D3DERR_INVALIDCALL;
    _device->AddRef();
    *device = _device;
    return D3D_OK;
}

HRESULT GlTexture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
    if (level >= _levels)
        return D3DERR_INVALIDCALL;
    return _surfaces[level]->GetDesc(desc);
}

HRESULT GlTexture::GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) {
    if (level >= _levels || !surface)
        return D3DERR_INVALIDCALL;
    AddRef();
    *surface = _surfaces[level].get();
    return D3D_OK;
}

HRESULT GlTexture::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
    _device->check_thread();
    const bool lockable = _pool != D3DPOOL_DEFAULT || (_usage & D3DUSAGE_DYNAMIC);
    if (level >= _levels || !locked || !lockable || (_usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)))
        return D3DERR_INVALIDCALL;
    Level& state = _level_state[level];
    const UINT width = level_width(level), height = level_height(level);
    if (state.locked || !rect_inside(rect, width, height))
        return D3DERR_INVALIDCALL;
    // The copy is what the application last wrote; a default-pool texture starts empty.
    if (state.shadow.empty())
        state.shadow.assign(level_bytes(*_format, width, height), 0);
    const UINT pitch = row_pitch(*_format, width);
    locked->Pitch = INT(pitch);
    locked->pBits = state.shadow.data() + rect_offset(*_format, pitch, rect);
    state.locked = true;
    state.read_only = (flags & D3DLOCK_READONLY) != 0;
    return D3D_OK;
}

HRESULT GlTexture::UnlockRect(UINT level) {
    _device->check_thread();
    if (level >= _levels || !_level_state[level].locked)
        return D3DERR_INVALIDCALL;
    Level& state = _level_state[level];
    state.locked = false;
    if (state.read_only)
        return D3D_OK;
    // Rows go up top first: the layer keeps GL's first row as the image's top.
    const UINT width = level_width(level), height = level_height(level);
    glBindTexture(GL_TEXTURE_2D, _name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (_format->compressed)
        glCompressedTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, width, height, _format->internal_format,
                                  GLsizei(state.shadow.size()), state.shadow.data());
    else
        glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, width, height, _format->pixel_format, _format->pixel_type,
                        state.shadow.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    if (_pool == D3DPOOL_DEFAULT)
        std::vector<uint8_t>().swap(state.shadow);
    return D3D_OK;
}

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
}

GlBuffer::~GlBuffer() { destroy(); }

void GlBuffer::destroy() {
    if (_name && _device->on_device_thread())
        glDeleteBuffers(1, &_name);
    _name = 0;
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
