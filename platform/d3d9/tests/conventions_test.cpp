// Direct3D's conventions as the layer keeps them over GL: pixel centres and origin,
// clip-space depth, cull winding and the row order of locks.
#include "device_fixture.h"

namespace d3d9::testing {
namespace {

using ConventionsTest = DeviceTest;

std::vector<std::pair<UINT, UINT>> lit_pixels(const Image& image) {
    std::vector<std::pair<UINT, UINT>> lit;
    for (UINT y = 0; y < image.height; ++y)
        for (UINT x = 0; x < image.width; ++x)
            if (image.at(x, y) != black)
                lit.emplace_back(x, y);
    return lit;
}

TEST_F(ConventionsTest, PixelCentresAreOnIntegerScreenPositions) {
    struct Case {
        const char* what;
        float left, top, right, bottom; // screen coordinates; empty for the point case
        std::vector<std::pair<UINT, UINT>> lit;
    };
    const Case cases[] = {
        // Direct3D's pixel (0, 0) has its centre at screen (0, 0): a sliver from -1 to
        // 0.25 covers it, where GL's centre (0.5, 0.5) would stay outside.
        {"sliver over the first centre", -1.0f, -1.0f, 0.25f, 0.25f, {{0, 0}}},
        {"sliver over centre (1, 1)", 0.75f, 0.75f, 1.25f, 1.25f, {{1, 1}}},
        // Edges through centres: the top and left edges take the pixel, the others not.
        {"rectangle on centres", 2.0f, 3.0f, 5.0f, 5.0f, {{2, 3}, {3, 3}, {4, 3}, {2, 4}, {3, 4}, {4, 4}}},
    };
    for (const Case& c : cases) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, black, 1.0f, 0);
        device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        ASSERT_EQ(draw_screen_rect(c.left, c.top, c.right, c.bottom, white), D3D_OK);
        EXPECT_EQ(lit_pixels(read_back()), c.lit) << c.what;
    }
}

TEST_F(ConventionsTest, AVertexAtClipMinusOneOneLandsOnPixelZeroZero) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, black, 1.0f, 0);
    ASSERT_EQ(draw_triangles({-1.0f, 1.0f, 0.5f}, white, D3DPT_POINTLIST), D3D_OK);
    const std::vector<std::pair<UINT, UINT>> expected = {{0, 0}};
    EXPECT_EQ(lit_pixels(read_back()), expected);
}

TEST_F(ConventionsTest, ClipDepthZeroAndOneAreTheNearAndFarPlanes) {
    struct Case {
        const char* what;
        float cleared;
        D3DCMPFUNC function;
        float z;
        bool drawn;
    };
    const Case cases[] = {
        // GL's own mapping would put clip z 0 at depth 0.5.
        {"z 0 is in front of depth 0.001", 0.001f, D3DCMP_LESS, 0.0f, true},
        {"z 0 is depth 0 exactly", 0.0f, D3DCMP_EQUAL, 0.0f, true},
        {"z 1 is not in front of depth 1", 1.0f, D3DCMP_LESS, 1.0f, false},
        {"z 1 is depth 1", 1.0f, D3DCMP_LESSEQUAL, 1.0f, true},
        {"z 1 is behind depth 0.999", 0.999f, D3DCMP_LESSEQUAL, 1.0f, false},
        {"z 0.25 is in front of depth 0.3", 0.3f, D3DCMP_LESS, 0.25f, true},
        {"z 0.25 is behind depth 0.2", 0.2f, D3DCMP_LESS, 0.25f, false},
    };
    for (const Case& c : cases) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, black, c.cleared, 0);
        device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        device->SetRenderState(D3DRS_ZFUNC, c.function);
        ASSERT_EQ(draw_screen_rect(0, 0, width, height, white, c.z), D3D_OK);
        EXPECT_EQ(read_back().at(width / 2, height / 2), c.drawn ? white : black) << c.what;
    }
}

TEST_F(ConventionsTest, CullModesKeepTheWindingsDirect3DKeeps) {
    // On screen (y down): top-left, top-right, bottom-left runs clockwise.
    const std::vector<float> clockwise = {-1, 1, 0.5f, 1, 1, 0.5f, -1, -1, 0.5f};
    const std::vector<float> counter_clockwise = {-1, 1, 0.5f, -1, -1, 0.5f, 1, 1, 0.5f};
    struct Case {
        const char* what;
        DWORD cull; // 0: the device's default
        const std::vector<float>* triangle;
        bool drawn;
    };
    const Case cases[] = {
        {"default keeps clockwise", 0, &clockwise, true},
        {"default culls counter-clockwise", 0, &counter_clockwise, false},
        {"CCW culls counter-clockwise", D3DCULL_CCW, &counter_clockwise, false},
        {"CW culls clockwise", D3DCULL_CW, &clockwise, false},
        {"CW keeps counter-clockwise", D3DCULL_CW, &counter_clockwise, true},
        {"NONE keeps clockwise", D3DCULL_NONE, &clockwise, true},
        {"NONE keeps counter-clockwise", D3DCULL_NONE, &counter_clockwise, true},
    };
    DWORD initial = 0;
    ASSERT_EQ(device->GetRenderState(D3DRS_CULLMODE, &initial), D3D_OK);
    EXPECT_EQ(initial, DWORD(D3DCULL_CCW));
    for (const Case& c : cases) {
        device->SetRenderState(D3DRS_CULLMODE, c.cull ? c.cull : initial);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, black, 1.0f, 0);
        ASSERT_EQ(draw_triangles(*c.triangle, white), D3D_OK);
        EXPECT_EQ(read_back().at(4, 4), c.drawn ? white : black) << c.what;
    }
}

TEST_F(ConventionsTest, LockedRowsComeTopFirst) {
    // A 4x4 texture: the first locked row white, the rest black; then a rectangle lock
    // of row 2, column 1 alone turns that texel white.
    Ref<IDirect3DTexture9> texture;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, texture.out(), nullptr), D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            reinterpret_cast<D3DCOLOR*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] =
                y == 0 ? white : black;
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
    const RECT rect{1, 2, 2, 3};
    ASSERT_EQ(texture->LockRect(0, &locked, &rect, 0), D3D_OK);
    *static_cast<D3DCOLOR*>(locked.pBits) = white;
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);

    // Copy it out through a render target texture by drawing it over the whole target.
    static const char* const vs_code = R"(#version 330 core
in vec3 in_POSITION0;
out vec2 uv;
void main() {
    gl_Position = vec4(in_POSITION0, 1.0);
    uv = vec2(in_POSITION0.x * 0.5 + 0.5, 0.5 - in_POSITION0.y * 0.5);
}
)";
    static const char* const ps_code = R"(#version 330 core
layout(binding = 3) uniform sampler2D image;
in vec2 uv;
void main() { out_COLOR0 = texture(image, uv); }
)";
    Ref<IDirect3DVertexShader9> vs(vertex_shader(vs_code));
    Ref<IDirect3DPixelShader9> ps(pixel_shader(ps_code));
    Ref<IDirect3DTexture9> target;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, target.out(),
                                    nullptr),
              D3D_OK);
    Ref<IDirect3DSurface9> surface;
    ASSERT_EQ(target->GetSurfaceLevel(0, surface.out()), D3D_OK);
    ASSERT_EQ(device->SetRenderTarget(0, surface.get()), D3D_OK);
    device->SetDepthStencilSurface(nullptr);
    use_coloured_pass();
    device->SetVertexShader(vs.get());
    device->SetPixelShader(ps.get());
    device->SetTexture(3, texture.get());
    const std::vector<ColouredVertex> quad = {
        {-1, 1, 0.5f, 0}, {1, 1, 0.5f, 0}, {-1, -1, 0.5f, 0}, {1, -1, 0.5f, 0}};
    Ref<IDirect3DVertexBuffer9> buffer(vertex_buffer(quad));
    device->SetStreamSource(0, buffer.get(), 0, sizeof(ColouredVertex));
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);

    const Image image = read_back(surface.get());
    for (UINT y = 0; y < 4; ++y)
        for (UINT x = 0; x < 4; ++x)
            EXPECT_EQ(image.at(x, y), (y == 0 || (x == 1 && y == 2)) ? white : black) << x << "," << y;
}

} // namespace
} // namespace d3d9::testing
