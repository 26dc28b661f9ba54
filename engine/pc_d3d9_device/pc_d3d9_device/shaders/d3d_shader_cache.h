#pragma once
// The device's caches of Direct3D vertex and pixel shaders, keyed by the bytes of their
// code: passes (of one library or several) with identical code share one Direct3D
// shader, which lives while its use count is above 0.
#include "platform/d3d9/d3d9.h"

#include <cstdint>
#include <map>

namespace kvl::wd3d {

class D3DRenderDevice;

class D3DShaderCache {
public:
    // Byte order of the code, so buffers with equal bytes are one key.
    struct CodeLess {
        bool operator()(d3d9::ID3DXBuffer* a, d3d9::ID3DXBuffer* b) const;
    };
    template <class Shader>
    struct Entry {
        Shader* shader = nullptr;
        uint32_t use_count = 0;
    };
    using VertexShaders = std::map<d3d9::ID3DXBuffer*, Entry<d3d9::IDirect3DVertexShader9>, CodeLess>;
    using PixelShaders = std::map<d3d9::ID3DXBuffer*, Entry<d3d9::IDirect3DPixelShader9>, CodeLess>;

    explicit D3DShaderCache(D3DRenderDevice& device) : _device(device) {}
    // Every shader still held is released with its buffer.
    ~D3DShaderCache();
    D3DShaderCache(const D3DShaderCache&) = delete;
    D3DShaderCache& operator=(const D3DShaderCache&) = delete;

    // The cached shader of the code with one more use, or a new one (the cache keeps a
    // reference to the buffer). A refused code raises CapabilityViolationException
    // "[D3DResourceManager] Failed creating vertex shader." and adds nothing.
    d3d9::IDirect3DVertexShader9* create_vertex_shader(d3d9::ID3DXBuffer* code);
    d3d9::IDirect3DPixelShader9* create_pixel_shader(d3d9::ID3DXBuffer* code);
    // One use less; at 0 the shader and the buffer are released. A shader the cache
    // does not hold is left alone.
    void release_vertex_shader(d3d9::IDirect3DVertexShader9* shader);
    void release_pixel_shader(d3d9::IDirect3DPixelShader9* shader);

    const VertexShaders& vertex_shaders() const { return _vertex_shaders; }
    const PixelShaders& pixel_shaders() const { return _pixel_shaders; }

private:
    D3DRenderDevice& _device;
    VertexShaders _vertex_shaders;
    PixelShaders _pixel_shaders;
};

} // namespace kvl::wd3d
