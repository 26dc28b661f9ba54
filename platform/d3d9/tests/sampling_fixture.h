#pragma once
// Draws that fill the whole target with one pixel shader, into float targets whose
// values read back exactly.
#include "device_fixture.h"

#include <epoxy/gl.h>

namespace d3d9::testing {

inline const char* const full_target_vertex_code = R"(#version 330 core
in vec3 in_POSITION0;
void main() { gl_Position = vec4(in_POSITION0, 1.0); }
)";

inline const D3DVERTEXELEMENT9 position_elements[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    D3DDECL_END(),
};

struct Floats {
    UINT width = 0, height = 0;
    std::vector<float> values; // four a pixel, rows top first
    const float* at(UINT x, UINT y) const { return &values[(size_t(y) * width + x) * 4]; }
};

class SamplingTest : public DeviceTest {
protected:
    // Fills the current render target 0 (and those beside it) with the pixel shader.
    void draw_full(IDirect3DPixelShader9* shader, float z = 0.5f) {
        if (!full_vs) {
            full_vs.p = vertex_shader(full_target_vertex_code);
            device->CreateVertexDeclaration(position_elements, full_declaration.out());
        }
        const std::vector<float> corners = {-1, 1, z, 1, 1, z, -1, -1, z, 1, 1, z, 1, -1, z, -1, -1, z};
        Ref<IDirect3DVertexBuffer9> buffer(vertex_buffer(corners));
        device->SetVertexShader(full_vs.get());
        device->SetPixelShader(shader);
        device->SetVertexDeclaration(full_declaration.get());
        device->SetStreamSource(0, buffer.get(), 0, 12);
        ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3D_OK);
    }

    // A four-float render target texture, set as target 0.
    IDirect3DTexture9* float_target(UINT w, UINT h, DWORD index = 0) {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(device->CreateTexture(w, h, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A32B32G32R32F, D3DPOOL_DEFAULT,
                                        &texture, nullptr),
                  D3D_OK);
        Ref<IDirect3DSurface9> surface;
        texture->GetSurfaceLevel(0, surface.out());
        EXPECT_EQ(device->SetRenderTarget(index, surface.get()), D3D_OK);
        return texture;
    }

    Floats read_floats(IDirect3DTexture9* texture) {
        Ref<IDirect3DSurface9> surface;
        texture->GetSurfaceLevel(0, surface.out());
        D3DSURFACE_DESC desc{};
        surface->GetDesc(&desc);
        Ref<IDirect3DSurface9> copy;
        EXPECT_EQ(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, D3DFMT_A32B32G32R32F,
                                                      D3DPOOL_SYSTEMMEM, copy.out(), nullptr),
                  D3D_OK);
        EXPECT_EQ(device->GetRenderTargetData(surface.get(), copy.get()), D3D_OK);
        Floats floats;
        floats.width = desc.Width;
        floats.height = desc.Height;
        floats.values.resize(size_t(desc.Width) * desc.Height * 4);
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        for (UINT y = 0; y < desc.Height; ++y)
            std::memcpy(&floats.values[size_t(y) * desc.Width * 4],
                        static_cast<uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch, desc.Width * 16);
        copy->UnlockRect();
        return floats;
    }

    Ref<IDirect3DVertexShader9> full_vs;
    Ref<IDirect3DVertexDeclaration9> full_declaration;
};

inline ::testing::AssertionResult near_floats(const float* actual, const float* expected, float tolerance) {
    for (int i = 0; i < 4; ++i)
        if (std::abs(actual[i] - expected[i]) > tolerance)
            return ::testing::AssertionFailure() << "(" << actual[0] << ", " << actual[1] << ", " << actual[2] << ", "
                                                 << actual[3] << "), expected (" << expected[0] << ", " << expected[1]
                                                 << ", " << expected[2] << ", " << expected[3] << ")";
    return ::testing::AssertionSuccess();
}

} // namespace d3d9::testing
