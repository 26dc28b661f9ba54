// Cube and volume textures, render targets 0-3, StretchRect and the updates from system memory.
#include "sampling_fixture.h"

#include <algorithm>
#include <cstring>

namespace d3d9::testing {
namespace {

class ResourceTest : public SamplingTest {
protected:
    // Draws the pixel shader over a new float target of w x h with texture in
    // stage 0 and no depth test, and reads the target back.
    Floats sample_into_floats(IDirect3DBaseTexture9* texture, UINT w, UINT h, const char* shader_code) {
        Ref<IDirect3DTexture9> target(float_target(w, h));
        device->SetRenderState(D3DRS_ZENABLE, 0);
        device->SetTexture(0, texture);
        const Ref<IDirect3DPixelShader9> shader(pixel_shader(shader_code));
        draw_full(shader.get());
        return read_floats(target.get());
    }
};

constexpr D3DCOLOR face_colours[6][2] = {
    {0xFF800000u, 0xFFFF0000u}, {0xFF008000u, 0xFF00FF00u}, {0xFF000080u, 0xFF0000FFu},
    {0xFF808000u, 0xFFFFFF00u}, {0xFF008080u, 0xFF00FFFFu}, {0xFF800080u, 0xFFFF00FFu},
};

float unit(D3DCOLOR c, int shift) { return ((c >> shift) & 0xFF) / 255.f; }

void expect_colour(const float* read, D3DCOLOR c) {
    const float expected[4] = {unit(c, 16), unit(c, 8), unit(c, 0), unit(c, 24)};
    EXPECT_TRUE(near_floats(read, expected, 1e-3f));
}

// Each face's top-left 2x2 texels hold its first colour, the rest its second: a
// direction into the top-left quarter of a face and one into its bottom-right quarter.
TEST_F(ResourceTest, CubeFacesShowTheirOwnTexelsTheRightWayUp) {
    Ref<IDirect3DCubeTexture9> cube;
    ASSERT_EQ(device->CreateCubeTexture(4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, cube.out(), nullptr), D3D_OK);
    for (UINT face = 0; face < 6; ++face) {
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(cube->LockRect(D3DCUBEMAP_FACES(face), 0, &locked, nullptr, 0), D3D_OK);
        for (UINT y = 0; y < 4; ++y)
            for (UINT x = 0; x < 4; ++x)
                reinterpret_cast<D3DCOLOR*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] =
                    face_colours[face][x < 2 && y < 2 ? 0 : 1];
        ASSERT_EQ(cube->UnlockRect(D3DCUBEMAP_FACES(face), 0), D3D_OK);
    }
    Ref<IDirect3DSurface9> face_surface;
    ASSERT_EQ(cube->GetCubeMapSurface(D3DCUBEMAP_FACE_NEGATIVE_Y, 0, face_surface.out()), D3D_OK);
    D3DSURFACE_DESC desc{};
    face_surface->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 4u);
    EXPECT_EQ(cube->GetCubeMapSurface(D3DCUBEMAP_FACES(6), 0, face_surface.out()), D3DERR_INVALIDCALL);

    // Pixel 2f looks into face f's top-left quarter, pixel 2f+1 into its bottom-right one.
    const Floats read = sample_into_floats(cube.get(), 12, 1, R"(#version 330 core
layout(binding = 0) uniform samplerCube cube;
const vec3 top_left[6] = vec3[6](vec3(1, 0.5, 0.5), vec3(-1, 0.5, -0.5), vec3(-0.5, 1, -0.5),
                                 vec3(-0.5, -1, 0.5), vec3(-0.5, 0.5, 1), vec3(0.5, 0.5, -1));
void main() {
    int pixel = int(gl_FragCoord.x);
    vec3 direction = top_left[pixel / 2];
    if (pixel % 2 == 1) {
        // The opposite quarter: the two smaller components change sign.
        vec3 major = step(vec3(0.99), abs(direction));
        direction = mix(-direction, direction, major);
    }
    out_COLOR0 = texture(cube, direction);
}
)");
    for (UINT face = 0; face < 6; ++face) {
        SCOPED_TRACE(face);
        expect_colour(read.at(face * 2, 0), face_colours[face][0]);
        expect_colour(read.at(face * 2 + 1, 0), face_colours[face][1]);
    }
}

TEST_F(ResourceTest, VolumeSlicesShowTheirOwnTexels) {
    Ref<IDirect3DVolumeTexture9> volume;
    ASSERT_EQ(device->CreateVolumeTexture(2, 2, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, volume.out(), nullptr),
              D3D_OK);
    D3DVOLUME_DESC desc{};
    ASSERT_EQ(volume->GetLevelDesc(0, &desc), D3D_OK);
    EXPECT_EQ(desc.Depth, 4u);
    // Slice z, texel (x, y): red = z, green = x, blue = y (in steps of 64).
    D3DLOCKED_BOX locked{};
    ASSERT_EQ(volume->LockBox(0, &locked, nullptr, 0), D3D_OK);
    EXPECT_EQ(locked.RowPitch, 8);
    EXPECT_EQ(locked.SlicePitch, 16);
    for (UINT z = 0; z < 4; ++z)
        for (UINT y = 0; y < 2; ++y)
            for (UINT x = 0; x < 2; ++x)
                reinterpret_cast<D3DCOLOR*>(static_cast<uint8_t*>(locked.pBits) + z * locked.SlicePitch +
                                            y * locked.RowPitch)[x] = D3DCOLOR_XRGB(z * 64, x * 64, y * 64);
    ASSERT_EQ(volume->UnlockBox(0), D3D_OK);
    // A box lock writes only its part: slice 2, texel (1, 0).
    const D3DBOX box = {1, 0, 2, 1, 2, 3};
    ASSERT_EQ(volume->LockBox(0, &locked, &box, 0), D3D_OK);
    *static_cast<D3DCOLOR*>(locked.pBits) = D3DCOLOR_XRGB(255, 255, 255);
    ASSERT_EQ(volume->UnlockBox(0), D3D_OK);

    // Pixel (2z + x, y) samples texel (x, y) of slice z.
    const Floats read = sample_into_floats(volume.get(), 8, 2, R"(#version 330 core
layout(binding = 0) uniform sampler3D volume;
void main() {
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    vec3 at = (vec3(pixel.x % 2, pixel.y, pixel.x / 2) + 0.5) / vec3(2, 2, 4);
    out_COLOR0 = texture(volume, at);
}
)");
    for (UINT z = 0; z < 4; ++z)
        for (UINT y = 0; y < 2; ++y)
            for (UINT x = 0; x < 2; ++x) {
                SCOPED_TRACE(::testing::Message() << x << ", " << y << ", " << z);
                const D3DCOLOR expected = z == 2 && x == 1 && y == 0 ? D3DCOLOR_XRGB(255, 255, 255)
                                                                     : D3DCOLOR_XRGB(z * 64, x * 64, y * 64);
                expect_colour(read.at(z * 2 + x, y), expected);
            }
}

TEST_F(ResourceTest, FourTargetsWrittenInOneDrawEachHoldTheirColour) {
    Ref<IDirect3DTexture9> targets[4];
    for (DWORD i = 0; i < 4; ++i)
        targets[i].p = float_target(8, 8, i);
    device->SetRenderState(D3DRS_ZENABLE, 0);
    const Ref<IDirect3DPixelShader9> four(pixel_shader(R"(#version 330 core
void main() {
    out_COLOR0 = vec4(1, 0, 0, 1);
    out_COLOR1 = vec4(0, 1, 0, 1);
    out_COLOR2 = vec4(0, 0, 1, 1);
    out_COLOR3 = vec4(0.25, 0.5, 0.75, 1);
}
)"));
    draw_full(four.get());
    const D3DCOLOR expected[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, D3DCOLOR_ARGB(255, 64, 128, 191)};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const Floats read = read_floats(targets[i].get());
        const float* pixel = read.at(5, 3);
        EXPECT_NEAR(pixel[0], unit(expected[i], 16), 0.01f);
        EXPECT_NEAR(pixel[1], unit(expected[i], 8), 0.01f);
        EXPECT_NEAR(pixel[2], unit(expected[i], 0), 0.01f);
    }
    // Target 0 cannot be taken away; the others can, and then answer NOTFOUND.
    EXPECT_EQ(device->SetRenderTarget(0, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetRenderTarget(4, nullptr), D3DERR_INVALIDCALL);
    ASSERT_EQ(device->SetRenderTarget(2, nullptr), D3D_OK);
    Ref<IDirect3DSurface9> none;
    EXPECT_EQ(device->GetRenderTarget(2, none.out()), D3DERR_NOTFOUND);
}

// The back buffer gets four coloured quarters around (16, 16); StretchRect takes the
// 16x16 square centred there.
class StretchTest : public ResourceTest {
protected:
    void paint_source() {
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_XRGB(0, 0, 0), 1.0f, 0);
        const RECT quarters[4] = {{8, 8, 16, 16}, {16, 8, 24, 16}, {8, 16, 16, 24}, {16, 16, 24, 24}};
        for (int i = 0; i < 4; ++i)
            device->Clear(1, &quarters[i], D3DCLEAR_TARGET, colours[i], 1.0f, 0);
    }
    static constexpr D3DCOLOR colours[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
};

TEST_F(StretchTest, CopiesAndScalesARectangle) {
    paint_source();
    Ref<IDirect3DSurface9> back;
    device->GetRenderTarget(0, back.out());
    Ref<IDirect3DSurface9> target;
    ASSERT_EQ(device->CreateRenderTarget(40, 40, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, target.out(), nullptr),
              D3D_OK);
    const RECT from = {8, 8, 24, 24}, to = {4, 4, 36, 36};
    ASSERT_EQ(device->StretchRect(back.get(), &from, target.get(), &to, D3DTEXF_POINT), D3D_OK);
    const Image copy = read_back(target.get());
    // Twice the size: each source pixel covers 2x2.
    EXPECT_EQ(copy.at(4, 4), colours[0]);
    EXPECT_EQ(copy.at(19, 19), colours[0]);
    EXPECT_EQ(copy.at(20, 19), colours[1]);
    EXPECT_EQ(copy.at(19, 20), colours[2]);
    EXPECT_EQ(copy.at(35, 35), colours[3]);
    EXPECT_EQ(copy.at(3, 3), 0u);  // outside the rectangle: untouched
    EXPECT_EQ(copy.at(36, 36), 0u);

    // A linear filter blends across the edge between red and green.
    ASSERT_EQ(device->StretchRect(back.get(), &from, target.get(), &to, D3DTEXF_LINEAR), D3D_OK);
    const D3DCOLOR edge = read_back(target.get()).at(20, 6);
    EXPECT_GT(channel(edge, 16), 20);
    EXPECT_GT(channel(edge, 8), 20);
    EXPECT_LT(channel(edge, 16), 235);

    // Rectangles outside either surface, and a surface onto itself, are refused.
    const RECT outside = {30, 30, 70, 70};
    EXPECT_EQ(device->StretchRect(back.get(), &outside, target.get(), nullptr, D3DTEXF_POINT), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->StretchRect(back.get(), nullptr, target.get(), &outside, D3DTEXF_POINT), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->StretchRect(back.get(), nullptr, back.get(), nullptr, D3DTEXF_POINT), D3DERR_INVALIDCALL);
}

TEST_F(StretchTest, CopyIgnoresTheScissorAndColourMask) {
    paint_source();
    Ref<IDirect3DSurface9> back;
    device->GetRenderTarget(0, back.out());
    Ref<IDirect3DSurface9> target;
    ASSERT_EQ(device->CreateRenderTarget(16, 16, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, target.out(), nullptr),
              D3D_OK);
    const RECT scissor = {0, 0, 1, 1};
    device->SetScissorRect(&scissor);
    device->SetRenderState(D3DRS_SCISSORTESTENABLE, 1);
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
    const RECT from = {8, 8, 24, 24};
    ASSERT_EQ(device->StretchRect(back.get(), &from, target.get(), nullptr, D3DTEXF_NONE), D3D_OK);
    EXPECT_EQ(read_back(target.get()).at(12, 12), colours[3]);
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
}

TEST_F(ResourceTest, UpdateSurfaceAndUpdateTextureCopyFromSystemMemory) {
    // UpdateSurface: a 4x4 block of a system-memory surface into a target at (10, 6).
    Ref<IDirect3DSurface9> source;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, source.out(), nullptr),
              D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(source->LockRect(&locked, nullptr, 0), D3D_OK);
    for (UINT y = 0; y < 8; ++y)
        for (UINT x = 0; x < 8; ++x)
            reinterpret_cast<D3DCOLOR*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] =
                D3DCOLOR_XRGB(x * 30, y * 30, 7);
    source->UnlockRect();
    Ref<IDirect3DSurface9> target;
    ASSERT_EQ(device->CreateRenderTarget(16, 16, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, target.out(), nullptr),
              D3D_OK);
    device->SetRenderTarget(0, target.get());
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    const RECT block = {2, 3, 6, 7};
    const POINT at = {10, 6};
    ASSERT_EQ(device->UpdateSurface(source.get(), &block, target.get(), &at), D3D_OK);
    const Image image = read_back(target.get());
    EXPECT_EQ(image.at(10, 6), D3DCOLOR_XRGB(60, 90, 7));
    EXPECT_EQ(image.at(13, 9), D3DCOLOR_XRGB(150, 180, 7));
    EXPECT_EQ(image.at(9, 6), 0u);
    EXPECT_EQ(image.at(14, 9), 0u);
    const POINT too_far = {14, 14};
    EXPECT_EQ(device->UpdateSurface(source.get(), &block, target.get(), &too_far), D3DERR_INVALIDCALL);
    // The source must be in system memory.
    EXPECT_EQ(device->UpdateSurface(target.get(), nullptr, source.get(), nullptr), D3DERR_INVALIDCALL);

    // UpdateTexture: both levels of a system-memory texture into a default-pool one.
    Ref<IDirect3DTexture9> staged, sampled;
    ASSERT_EQ(device->CreateTexture(4, 4, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, staged.out(), nullptr), D3D_OK);
    ASSERT_EQ(device->CreateTexture(4, 4, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, sampled.out(), nullptr), D3D_OK);
    for (UINT level = 0; level < 2; ++level) {
        ASSERT_EQ(staged->LockRect(level, &locked, nullptr, 0), D3D_OK);
        for (UINT y = 0; y < (4u >> level); ++y)
            for (UINT x = 0; x < (4u >> level); ++x)
                reinterpret_cast<D3DCOLOR*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] =
                    level == 0 ? D3DCOLOR_XRGB(200, x * 50, y * 50) : D3DCOLOR_XRGB(20, 40, 60);
        staged->UnlockRect(level);
    }
    EXPECT_EQ(device->UpdateTexture(sampled.get(), staged.get()), D3DERR_INVALIDCALL);
    ASSERT_EQ(device->UpdateTexture(staged.get(), sampled.get()), D3D_OK);
    // Columns 0-3: level 0; columns 4-5: level 1.
    const Floats read = sample_into_floats(sampled.get(), 6, 4, R"(#version 330 core
layout(binding = 0) uniform sampler2D image;
void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    out_COLOR0 = p.x < 4 ? texelFetch(image, p, 0) : texelFetch(image, ivec2(p.x - 4, p.y % 2), 1);
}
)");
    expect_colour(read.at(3, 2), D3DCOLOR_XRGB(200, 150, 100));
    expect_colour(read.at(5, 1), D3DCOLOR_XRGB(20, 40, 60));
}

// A level never written locks as zeros, also where the bytes of a texture just released
// (all 0xAB) are handed out again: small levels and ones large enough for their own pages.
TEST_F(ResourceTest, AnUnwrittenLevelLocksAsZerosAfterAnotherTexturesBytesWereFreed) {
    for (const UINT edge : {4u, 1024u})
        for (const D3DPOOL pool : {D3DPOOL_MANAGED, D3DPOOL_SYSTEMMEM}) {
            const size_t bytes = size_t(edge) * edge * 4;
            {
                Ref<IDirect3DTexture9> used;
                ASSERT_EQ(device->CreateTexture(edge, edge, 1, 0, D3DFMT_A8R8G8B8, pool, used.out(), nullptr),
                          D3D_OK);
                D3DLOCKED_RECT locked{};
                ASSERT_EQ(used->LockRect(0, &locked, nullptr, 0), D3D_OK);
                ASSERT_EQ(UINT(locked.Pitch), edge * 4);
                std::memset(locked.pBits, 0xAB, bytes);
                ASSERT_EQ(used->UnlockRect(0), D3D_OK);
            }
            Ref<IDirect3DTexture9> fresh;
            ASSERT_EQ(device->CreateTexture(edge, edge, 1, 0, D3DFMT_A8R8G8B8, pool, fresh.out(), nullptr), D3D_OK);
            D3DLOCKED_RECT locked{};
            ASSERT_EQ(fresh->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
            const auto* first = static_cast<const uint8_t*>(locked.pBits);
            EXPECT_EQ(std::count(first, first + bytes, uint8_t(0)), std::ptrdiff_t(bytes))
                << "edge " << edge << ", pool " << pool;
            ASSERT_EQ(fresh->UnlockRect(0), D3D_OK);
        }
}

} // namespace
} // namespace d3d9::testing
