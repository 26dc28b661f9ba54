// A pooled video texture on llvmpipe: what a decoder writes into its pixels
// reaches the device copy when its version changes, and not before.
#include "../../korvelx/tests/files/temp_folder.h"
#include "d3d_device_fixture.h"

#include "pc_d3d9_device/d3d_image_textures.h"
#include "pc_d3d9_device/d3d_resource_manager.h"
#include "pc_d3d9_device/d3d_texture_format.h"

#include "korvelx/video_manager.h"
#include "korvelx/video_texture.h"

#include <cstring>
#include <vector>

namespace kvl::wd3d::testing {
namespace {

using namespace d3d9;

const char* const video_pixels_vertex_code = R"(#version 330 core
in vec3 in_POSITION0;
in vec2 in_TEXCOORD0;
out vec2 uv;
void main() {
    gl_Position = vec4(in_POSITION0, 1.0);
    uv = in_TEXCOORD0;
}
)";

const char* const video_pixels_pixel_code = R"(#version 330 core
layout(binding = 0) uniform sampler2D image;
in vec2 uv;
void main() { out_COLOR0 = texture(image, uv); }
)";

class D3DVideoTexturePixelsTest : public D3DDeviceTest {
protected:
    void SetUp() override {
        make_device(false);
        reset_texture_format_table_for_tests();
        ASSERT_TRUE(device->set_up_mode(windowed(64, 64)));
    }
    IDirect3DDevice9& d3d() { return *device->device(); }

    // Each pixel of a width x height target samples the texture at its own centre;
    // the pixels as 0xRRGGBB, rows top first.
    std::vector<uint32_t> draw(IDirect3DBaseTexture9* texture, uint32_t width, uint32_t height) {
        D3DReference<IDirect3DTexture9> target;
        EXPECT_EQ(d3d().CreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                      target.out(), nullptr),
                  D3D_OK);
        D3DReference<IDirect3DSurface9> surface;
        target.get()->GetSurfaceLevel(0, surface.out());
        d3d().SetRenderTarget(0, surface.get());
        const D3DVIEWPORT9 viewport{0, 0, width, height, 0.0f, 1.0f};
        d3d().SetViewport(&viewport);
        d3d().SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        d3d().SetRenderState(D3DRS_ZENABLE, 0);
        d3d().SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
        d3d().SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        d3d().SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        d3d().SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
        D3DReference<IDirect3DVertexShader9> vertex_shader;
        EXPECT_EQ(d3d().CreateVertexShader(reinterpret_cast<const DWORD*>(video_pixels_vertex_code),
                                           vertex_shader.out()),
                  D3D_OK);
        D3DReference<IDirect3DPixelShader9> pixel_shader;
        EXPECT_EQ(d3d().CreatePixelShader(reinterpret_cast<const DWORD*>(video_pixels_pixel_code), pixel_shader.out()),
                  D3D_OK);
        const D3DVERTEXELEMENT9 elements[] = {
            {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
            {0, 12, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
            D3DDECL_END(),
        };
        D3DReference<IDirect3DVertexDeclaration9> declaration;
        EXPECT_EQ(d3d().CreateVertexDeclaration(elements, declaration.out()), D3D_OK);
        const float quad[] = {-1, 1, 0.5f, 0, 0, 1, 1, 0.5f, 1, 0, -1, -1, 0.5f, 0, 1,
                              1,  1, 0.5f, 1, 0, 1, -1, 0.5f, 1, 1, -1, -1, 0.5f, 0, 1};
        D3DReference<IDirect3DVertexBuffer9> buffer;
        EXPECT_EQ(d3d().CreateVertexBuffer(sizeof quad, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, buffer.out(), nullptr),
                  D3D_OK);
        void* data = nullptr;
        buffer.get()->Lock(0, sizeof quad, &data, 0);
        std::memcpy(data, quad, sizeof quad);
        buffer.get()->Unlock();

        d3d().BeginScene();
        d3d().Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_ARGB(0, 0, 0, 0), 1.0f, 0);
        d3d().SetVertexShader(vertex_shader.get());
        d3d().SetPixelShader(pixel_shader.get());
        d3d().SetVertexDeclaration(declaration.get());
        d3d().SetStreamSource(0, buffer.get(), 0, 20);
        d3d().SetTexture(0, texture);
        EXPECT_EQ(d3d().DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3D_OK);
        d3d().EndScene();
        d3d().SetTexture(0, nullptr);
        d3d().SetVertexShader(nullptr);
        d3d().SetPixelShader(nullptr);
        d3d().SetRenderTarget(0, device->back_buffer_surface());

        D3DReference<IDirect3DSurface9> copy;
        EXPECT_EQ(d3d().CreateOffscreenPlainSurface(width, height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, copy.out(),
                                                    nullptr),
                  D3D_OK);
        EXPECT_EQ(d3d().GetRenderTargetData(surface.get(), copy.get()), D3D_OK);
        std::vector<uint32_t> pixels(size_t(width) * height);
        D3DLOCKED_RECT locked{};
        if (copy.get()->LockRect(&locked, nullptr, D3DLOCK_READONLY) == D3D_OK) {
            for (uint32_t y = 0; y < height; ++y)
                std::memcpy(&pixels[size_t(y) * width], static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch,
                            size_t(width) * 4);
            copy.get()->UnlockRect();
        }
        for (uint32_t& pixel : pixels)
            pixel &= 0xFFFFFF;
        return pixels;
    }
};

TEST_F(D3DVideoTexturePixelsTest, DecodedPixelsReachTheDeviceCopyWhenTheVersionChanges) {
    kvl_test::TempFolder folder;
    folder.write("video_texture_pool.xml", R"(<pool><texture size_x="4" size_y="2"/></pool>)");
    VideoManager manager(device.get(), true);
    manager.load_texture_pool(folder.path() + "video_texture_pool.xml");
    ASSERT_EQ(manager.pool().size(), 1u);
    VideoTexture& video = **manager.pool().begin();

    device->update_texture(&video);
    D3DKvlTexture* copy = device->resource_manager().get_texture(&video);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(draw(copy->d3d_texture(), 4, 2), std::vector<uint32_t>(8, 0)) << "the zeroed buffer";

    // A frame as a decoder writes it: blue, green, red, unused a texel, rows top first.
    std::vector<uint32_t> frame(8);
    for (size_t i = 0; i < frame.size(); ++i) {
        frame[i] = uint32_t(0x102030 * (i + 1)) & 0xFFFFFF;
        std::memcpy(&video.pixels()[i * 4], &frame[i], 4);
    }
    device->update_texture(&video);
    EXPECT_EQ(draw(copy->d3d_texture(), 4, 2), std::vector<uint32_t>(8, 0)) << "unseen under the old version";

    video.increment_version();
    device->update_texture(&video);
    EXPECT_EQ(draw(copy->d3d_texture(), 4, 2), frame);
}

} // namespace
} // namespace kvl::wd3d::testing
