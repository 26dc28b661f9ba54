// What a stage samples is the texture set on it, whatever the device did with
// other textures since: making, filling and viewing textures leave every stage's
// binding alone.
#include "sampling_fixture.h"

#include <deque>
#include <functional>

namespace d3d9::testing {
namespace {

// The stages the draw reads, and the colour each one's texture holds.
constexpr DWORD bound_stages[] = {0, 1, 15};
constexpr D3DCOLOR stage_colours[] = {D3DCOLOR_ARGB(255, 255, 0, 0), D3DCOLOR_ARGB(255, 0, 255, 0),
                                      D3DCOLOR_ARGB(255, 0, 0, 255)};

// Pixel i of the target shows stage bound_stages[i]'s texel.
const char* const stage_reader = R"(#version 330 core
layout(binding = 0) uniform sampler2D stage0;
layout(binding = 1) uniform sampler2D stage1;
layout(binding = 15) uniform sampler2D stage15;
void main() {
    int pixel = int(gl_FragCoord.x);
    out_COLOR0 = pixel == 0 ? texture(stage0, vec2(0.5)) : pixel == 1 ? texture(stage1, vec2(0.5))
                                                                       : texture(stage15, vec2(0.5));
}
)";

class TextureBindingTest : public SamplingTest {
protected:
    void SetUp() override {
        SamplingTest::SetUp();
        target.p = float_target(3, 1);
        device->SetRenderState(D3DRS_ZENABLE, 0);
        reader.p = pixel_shader(stage_reader);
        for (size_t i = 0; i < std::size(bound_stages); ++i)
            stage_textures[i].p = one_colour(stage_colours[i]);
    }
    void TearDown() override {
        for (auto& texture : stage_textures)
            texture.reset();
        reader.reset();
        target.reset();
        SamplingTest::TearDown();
    }

    // A 2 x 2 A8R8G8B8 texture of one colour.
    IDirect3DTexture9* one_colour(D3DCOLOR colour, D3DPOOL pool = D3DPOOL_MANAGED) {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, pool, &texture, nullptr), D3D_OK);
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
        for (UINT y = 0; y < 2; ++y)
            for (UINT x = 0; x < 2; ++x)
                reinterpret_cast<D3DCOLOR*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] = colour;
        EXPECT_EQ(texture->UnlockRect(0), D3D_OK);
        return texture;
    }

    void bind_stage_textures() {
        for (size_t i = 0; i < std::size(bound_stages); ++i)
            ASSERT_EQ(device->SetTexture(bound_stages[i], stage_textures[i].get()), D3D_OK);
    }

    // Draws and checks that each stage shows its own texture's colour.
    void expect_stage_colours() {
        draw_full(reader.get());
        const Floats read = read_floats(target.get());
        for (size_t i = 0; i < std::size(bound_stages); ++i) {
            const D3DCOLOR c = stage_colours[i];
            const float expected[4] = {((c >> 16) & 0xFF) / 255.f, ((c >> 8) & 0xFF) / 255.f, (c & 0xFF) / 255.f,
                                       1.0f};
            EXPECT_TRUE(near_floats(read.at(UINT(i), 0), expected, 1e-3f)) << "stage " << bound_stages[i];
        }
    }

    Ref<IDirect3DTexture9> target;
    Ref<IDirect3DPixelShader9> reader;
    Ref<IDirect3DTexture9> stage_textures[std::size(bound_stages)];
};

TEST_F(TextureBindingTest, MakingFillingAndViewingTexturesLeavesEveryStagesTexture) {
    struct Case {
        const char* name;
        std::function<void()> work;
    };
    // What each case makes lives until the draw after it.
    std::deque<Ref<IDirect3DBaseTexture9>> made;
    std::deque<Ref<IDirect3DSurface9>> surfaces;
    auto keep = [&](IDirect3DBaseTexture9* texture) { made.emplace_back(texture); };
    const Case cases[] = {
        {"a texture with views made and filled",
         [&] { keep(one_colour(D3DCOLOR_ARGB(255, 9, 9, 9))); }},
        {"a texture without views made and filled",
         [&] {
             IDirect3DTexture9* texture = nullptr;
             ASSERT_EQ(device->CreateTexture(2, 2, 1, 0, D3DFMT_L8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
             keep(texture);
             D3DLOCKED_RECT locked{};
             ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
             for (UINT y = 0; y < 2; ++y)
                 std::memset(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, 9, 2);
             ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
         }},
        {"a level filled again",
         [&] {
             D3DLOCKED_RECT locked{};
             ASSERT_EQ(stage_textures[0]->LockRect(0, &locked, nullptr, 0), D3D_OK);
             ASSERT_EQ(stage_textures[0]->UnlockRect(0), D3D_OK);
         }},
        {"a cube face filled",
         [&] {
             IDirect3DCubeTexture9* cube = nullptr;
             ASSERT_EQ(device->CreateCubeTexture(2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
             keep(cube);
             D3DLOCKED_RECT locked{};
             ASSERT_EQ(cube->LockRect(D3DCUBEMAP_FACE_POSITIVE_Z, 0, &locked, nullptr, 0), D3D_OK);
             ASSERT_EQ(cube->UnlockRect(D3DCUBEMAP_FACE_POSITIVE_Z, 0), D3D_OK);
         }},
        {"a volume filled",
         [&] {
             IDirect3DVolumeTexture9* volume = nullptr;
             ASSERT_EQ(device->CreateVolumeTexture(2, 2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &volume, nullptr),
                       D3D_OK);
             keep(volume);
             D3DLOCKED_BOX locked{};
             ASSERT_EQ(volume->LockBox(0, &locked, nullptr, 0), D3D_OK);
             ASSERT_EQ(volume->UnlockBox(0), D3D_OK);
         }},
        {"a render target made",
         [&] {
             surfaces.emplace_back();
             ASSERT_EQ(device->CreateRenderTarget(4, 4, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0,
                                                  surfaces.back().out(), nullptr),
                       D3D_OK);
         }},
        {"a texture filled from system memory",
         [&] {
             IDirect3DTexture9* source = one_colour(D3DCOLOR_ARGB(255, 1, 2, 3), D3DPOOL_SYSTEMMEM);
             IDirect3DTexture9* destination = nullptr;
             ASSERT_EQ(device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &destination, nullptr),
                       D3D_OK);
             keep(source);
             keep(destination);
             ASSERT_EQ(device->UpdateTexture(source, destination), D3D_OK);
         }},
        // Stage 2's first sRGB read makes the texture's view.
        {"a sampled texture's sRGB view",
         [&] {
             IDirect3DTexture9* texture = one_colour(D3DCOLOR_ARGB(255, 7, 7, 7));
             keep(texture);
             ASSERT_EQ(device->SetTexture(2, texture), D3D_OK);
             ASSERT_EQ(device->SetSamplerState(2, D3DSAMP_SRGBTEXTURE, 1), D3D_OK);
             ASSERT_EQ(device->SetSamplerState(2, D3DSAMP_SRGBTEXTURE, 0), D3D_OK);
             ASSERT_EQ(device->SetTexture(2, nullptr), D3D_OK);
         }},
        // The target's view is made when sRGB writing attaches it.
        {"a target's sRGB view",
         [&] {
             IDirect3DTexture9* texture = nullptr;
             ASSERT_EQ(device->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                             &texture, nullptr),
                       D3D_OK);
             keep(texture);
             Ref<IDirect3DSurface9> surface, previous;
             texture->GetSurfaceLevel(0, surface.out());
             device->GetRenderTarget(0, previous.out());
             ASSERT_EQ(device->SetRenderTarget(0, surface.get()), D3D_OK);
             ASSERT_EQ(device->SetRenderState(D3DRS_SRGBWRITEENABLE, 1), D3D_OK);
             ASSERT_EQ(device->SetRenderState(D3DRS_SRGBWRITEENABLE, 0), D3D_OK);
             ASSERT_EQ(device->SetRenderTarget(0, previous.get()), D3D_OK);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bind_stage_textures();
        expect_stage_colours();
        c.work();
        expect_stage_colours();
        made.clear();
        surfaces.clear();
    }
}

} // namespace
} // namespace d3d9::testing
