#pragma once
// A texture drawn over a whole render target of its own, each pixel sampling
// the texture at its own centre, and the target read back: how device tests
// see a texture's texels.
#include "pc_d3d9_device/resources/d3d_texture.h"

#include "platform/d3d9/d3d9.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace kvl::wd3d::testing {

inline const char* const textured_quad_vertex_code = R"(#version 330 core
in vec3 in_POSITION0;
in vec2 in_TEXCOORD0;
out vec2 uv;
void main() {
    gl_Position = vec4(in_POSITION0, 1.0);
    uv = in_TEXCOORD0;
}
)";

inline const char* const textured_quad_pixel_code = R"(#version 330 core
layout(binding = 0) uniform sampler2D image;
in vec2 uv;
void main() { out_COLOR0 = texture(image, uv); }
)";

// Draws the texture with the pixel code over a new width x height target
// (its top left is texture coordinate (0, 0)) and answers the target's
// surface; target 0, the shaders and the texture stage are put back.
inline D3DReference<d3d9::IDirect3DSurface9>
draw_textured_quad(d3d9::IDirect3DDevice9& d3d, d3d9::IDirect3DBaseTexture9* texture, uint32_t width, uint32_t height,
                   const char* pixel_code = textured_quad_pixel_code) {
    using namespace d3d9;
    D3DReference<IDirect3DTexture9> target;
    EXPECT_EQ(d3d.CreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                target.out(), nullptr),
              D3D_OK);
    D3DReference<IDirect3DSurface9> surface;
    target.get()->GetSurfaceLevel(0, surface.out());
    D3DReference<IDirect3DSurface9> previous;
    d3d.GetRenderTarget(0, previous.out());
    d3d.SetRenderTarget(0, surface.get());
    const D3DVIEWPORT9 viewport{0, 0, width, height, 0.0f, 1.0f};
    d3d.SetViewport(&viewport);
    d3d.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d3d.SetRenderState(D3DRS_ZENABLE, 0);
    d3d.SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    d3d.SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    d3d.SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    d3d.SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);

    D3DReference<IDirect3DVertexShader9> vertex_shader;
    EXPECT_EQ(d3d.CreateVertexShader(reinterpret_cast<const DWORD*>(textured_quad_vertex_code), vertex_shader.out()),
              D3D_OK);
    D3DReference<IDirect3DPixelShader9> pixel_shader;
    EXPECT_EQ(d3d.CreatePixelShader(reinterpret_cast<const DWORD*>(pixel_code), pixel_shader.out()), D3D_OK);
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {0, 12, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
        D3DDECL_END(),
    };
    D3DReference<IDirect3DVertexDeclaration9> declaration;
    EXPECT_EQ(d3d.CreateVertexDeclaration(elements, declaration.out()), D3D_OK);
    const float quad[] = {-1, 1, 0.5f, 0, 0, 1, 1, 0.5f, 1, 0, -1, -1, 0.5f, 0, 1,
                          1,  1, 0.5f, 1, 0, 1, -1, 0.5f, 1, 1, -1, -1, 0.5f, 0, 1};
    D3DReference<IDirect3DVertexBuffer9> buffer;
    EXPECT_EQ(d3d.CreateVertexBuffer(sizeof quad, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, buffer.out(), nullptr),
              D3D_OK);
    void* data = nullptr;
    if (buffer.get()->Lock(0, sizeof quad, &data, 0) == D3D_OK) {
        std::memcpy(data, quad, sizeof quad);
        buffer.get()->Unlock();
    }

    d3d.BeginScene();
    d3d.Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_ARGB(0, 0, 0, 0), 1.0f, 0);
    d3d.SetVertexShader(vertex_shader.get());
    d3d.SetPixelShader(pixel_shader.get());
    d3d.SetVertexDeclaration(declaration.get());
    d3d.SetStreamSource(0, buffer.get(), 0, 20);
    d3d.SetTexture(0, texture);
    EXPECT_EQ(d3d.DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3D_OK);
    d3d.EndScene();
    d3d.SetTexture(0, nullptr);
    d3d.SetVertexShader(nullptr);
    d3d.SetPixelShader(nullptr);
    d3d.SetRenderTarget(0, previous.get());
    return surface;
}

// The target's pixels as 0xAARRGGBB, rows top first, through a system-memory copy.
inline std::vector<uint32_t> read_target_pixels(d3d9::IDirect3DDevice9& d3d, d3d9::IDirect3DSurface9* surface,
                                                uint32_t width, uint32_t height) {
    using namespace d3d9;
    D3DReference<IDirect3DSurface9> copy;
    EXPECT_EQ(d3d.CreateOffscreenPlainSurface(width, height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, copy.out(), nullptr),
              D3D_OK);
    EXPECT_EQ(d3d.GetRenderTargetData(surface, copy.get()), D3D_OK);
    std::vector<uint32_t> pixels(size_t(width) * height);
    D3DLOCKED_RECT locked{};
    if (copy.get()->LockRect(&locked, nullptr, D3DLOCK_READONLY) == D3D_OK) {
        for (uint32_t y = 0; y < height; ++y)
            std::memcpy(&pixels[size_t(y) * width], static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch,
                        size_t(width) * 4);
        copy.get()->UnlockRect();
    }
    return pixels;
}

} // namespace kvl::wd3d::testing
