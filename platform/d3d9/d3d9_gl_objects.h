#pragma once
// The GL objects behind the layer's interfaces. Every resource holds a reference to its
// device, so the device (and its context) outlives what was made with it.
#include "platform/d3d9/d3d9.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace d3d9::gl {

class GlDevice;

template <class Interface>
class RefCounted : public Interface {
public:
    DWORD AddRef() override { return ++_references; }
    DWORD Release() override {
        const DWORD left = --_references;
        if (left == 0)
            delete this;
        return left;
    }

private:
    std::atomic<DWORD> _references{1};
};

// How a format is stored in GL and in locked memory.
struct FormatInfo {
    D3DFORMAT format = D3DFMT_UNKNOWN;
    unsigned internal_format = 0; // GL internal format; 0 for none
    unsigned pixel_format = 0;    // GL format for uploads and read-back; 0 when compressed
    unsigned pixel_type = 0;
    unsigned block_bytes = 0;     // bytes per texel, or per 4x4 block when compressed
    bool compressed = false;
    bool depth = false;
    bool opaque = false; // X8 formats: alpha reads as one
};
// Answers null for a format the layer cannot hold.
const FormatInfo* find_format(D3DFORMAT format);
// Bytes between rows of a level (block rows when compressed), and bytes of the level.
UINT row_pitch(const FormatInfo& info, UINT width);
UINT level_bytes(const FormatInfo& info, UINT width, UINT height);

class GlTexture;

class GlSurface final : public IDirect3DSurface9 {
public:
    // A level of a texture: its references are the texture's.
    GlSurface(GlTexture* container, UINT level);
    // A surface of its own: a GL texture (render target, depth-stencil) or memory.
    // A device's own surface (back buffer, automatic depth) holds no device reference.
    GlSurface(GlDevice* device, const FormatInfo& format, UINT width, UINT height, DWORD usage, D3DPOOL pool,
              bool in_memory, bool holds_device = true);
    ~GlSurface() override;

    DWORD AddRef() override;
    DWORD Release() override;
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
    HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect() override;

    const FormatInfo& format() const { return *_format; }
    UINT width() const { return _width; }
    UINT height() const { return _height; }
    // The GL texture and level holding the pixels, 0 for a memory surface.
    unsigned gl_texture() const;
    UINT level() const { return _level; }
    uint8_t* memory() { return _memory.data(); }
    bool in_memory() const { return !_memory.empty(); }

private:
    GlDevice* _device = nullptr;
    GlTexture* _container = nullptr;
    const FormatInfo* _format = nullptr;
    UINT _width = 0, _height = 0, _level = 0;
    DWORD _usage = 0;
    D3DPOOL _pool = D3DPOOL_DEFAULT;
    unsigned _texture = 0;
    std::vector<uint8_t> _memory;
    std::atomic<DWORD> _references{1};
    bool _locked = false;
    bool _holds_device = true;
};

class GlTexture final : public RefCounted<IDirect3DTexture9> {
public:
    GlTexture(GlDevice* device, const FormatInfo& format, UINT width, UINT height, UINT levels, DWORD usage,
              D3DPOOL pool);
    ~GlTexture() override;

    HRESULT GetDevice(IDirect3DDevice9** device) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD GetLevelCount() override { return _levels; }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override;
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect(UINT level) override;

    GlDevice* device() const { return _device; }
    unsigned gl_name() const { return _name; }
    const FormatInfo& format() const { return *_format; }
    UINT level_width(UINT level) const { return std::max(1u, _width >> level); }
    UINT level_height(UINT level) const { return std::max(1u, _height >> level); }
    DWORD usage() const { return _usage; }
    D3DPOOL pool() const { return _pool; }

private:
    struct Level {
        std::vector<uint8_t> shadow; // the locked copy, kept for managed textures
        bool locked = false;
        bool read_only = false;
    };
    GlDevice* _device;
    const FormatInfo* _format;
    UINT _width, _height, _levels;
    DWORD _usage;
    D3DPOOL _pool;
    unsigned _name = 0;
    std::vector<Level> _level_state;
    std::vector<std::unique_ptr<GlSurface>> _surfaces;
};

// Vertex and index buffers: one GL buffer, locked by mapping.
class GlBuffer {
public:
    GlBuffer(GlDevice* device, UINT length, DWORD usage, D3DPOOL pool);
    ~GlBuffer();
    // Deletes the GL buffer while the device is certainly alive.
    void destroy();
    HRESULT lock(UINT offset, UINT size, void** data, DWORD flags);
    HRESULT unlock();
    unsigned gl_name() const { return _name; }
    UINT length() const { return _length; }
    DWORD usage() const { return _usage; }
    D3DPOOL pool() const { return _pool; }
    GlDevice* device() const { return _device; }

private:
    GlDevice* _device;
    UINT _length;
    DWORD _usage;
    D3DPOOL _pool;
    unsigned _name = 0;
    bool _locked = false;
};

class GlVertexBuffer final : public RefCounted<IDirect3DVertexBuffer9> {
public:
    GlVertexBuffer(GlDevice* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool);
    ~GlVertexBuffer() override;
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
    HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) override;
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override { return _buffer.lock(offset, size, data, flags); }
    HRESULT Unlock() override { return _buffer.unlock(); }
    unsigned gl_name() const { return _buffer.gl_name(); }

private:
    GlBuffer _buffer;
    DWORD _fvf;
};

class GlIndexBuffer final : public RefCounted<IDirect3DIndexBuffer9> {
public:
    GlIndexBuffer(GlDevice* device, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool);
    ~GlIndexBuffer() override;
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_INDEXBUFFER; }
    HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc) override;
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override { return _buffer.lock(offset, size, data, flags); }
    HRESULT Unlock() override { return _buffer.unlock(); }
    unsigned gl_name() const { return _buffer.gl_name(); }
    D3DFORMAT format() const { return _format; }

private:
    GlBuffer _buffer;
    D3DFORMAT _format;
};

class GlVertexDeclaration final : public RefCounted<IDirect3DVertexDeclaration9> {
public:
    struct Attribute {
        D3DVERTEXELEMENT9 element;
        std::string name; // in_POSITION0, in_TEXCOORD3, ...
        int components;
        unsigned gl_type;
        bool normalized;
    };
    GlVertexDeclaration(GlDevice* device, const D3DVERTEXELEMENT9* elements);
    ~GlVertexDeclaration() override;
    HRESULT GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count) override;
    const std::vector<Attribute>& attributes() const { return _attributes; }

private:
    GlDevice* _device;
    std::vector<Attribute> _attributes;
};

// The attribute name a declaration element binds to: "in_" + usage + index.
std::string attribute_name(BYTE usage, BYTE usage_index);

enum class Stage { vertex, pixel };

// One separable program; the shader interfaces are views of it.
class GlProgram {
public:
    GlProgram(GlDevice* device, Stage stage, std::string code, unsigned program);
    ~GlProgram();
    void add_ref() { ++_references; }
    void release() {
        if (--_references == 0)
            delete this;
    }
    GlDevice* device() const { return _device; }
    Stage stage() const { return _stage; }
    unsigned gl_name() const { return _program; }
    const std::string& code() const { return _code; }
    // The attribute location of a declaration's name, or -1 (vertex programs).
    int attribute_location(const std::string& name) const;

    // The layer's own uniforms and their last values.
    int pixel_offset_location = -1;
    float pixel_offset[2] = {0, 0};
    int alpha_test_location = -1;
    int alpha_test[2] = {0, 0};

private:
    std::atomic<int> _references{1};
    GlDevice* _device;
    Stage _stage;
    std::string _code;
    unsigned _program;
    std::vector<std::pair<std::string, int>> _attributes;
};

template <class Interface>
class GlShader final : public RefCounted<Interface> {
public:
    explicit GlShader(GlProgram* program) : _program(program) {}
    ~GlShader() override;
    GlProgram* program() const { return _program; }

private:
    GlProgram* _program;
};
extern template class GlShader<IDirect3DVertexShader9>;
extern template class GlShader<IDirect3DPixelShader9>;
using GlVertexShader = GlShader<IDirect3DVertexShader9>;
using GlPixelShader = GlShader<IDirect3DPixelShader9>;

// Compiles GLSL code into a separable program with the layer's prelude. Answers 0 and
// the info log on failure.
unsigned compile_program(Stage stage, const std::string& code, std::string& log);

} // namespace d3d9::gl
