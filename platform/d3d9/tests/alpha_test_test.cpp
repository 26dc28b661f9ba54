// The alpha test: every compare function keeps the pixels whose alpha passes it against
// the reference and leaves the rest as cleared, and a pixel shader's uniforms, set before
// or after its first alpha-tested draw, are the same with the test on and off.
#include "device_fixture.h"

#include <array>
#include <vector>

namespace d3d9::testing {
namespace alpha_test {

constexpr D3DCOLOR cleared = D3DCOLOR_XRGB(20, 40, 60);
constexpr DWORD reference = 100;

// Three rectangles side by side, of alpha 99, 100 and 101 against the reference 100.
constexpr DWORD alphas[3] = {99, 100, 101};
D3DCOLOR rect_colour(int i) { return D3DCOLOR_ARGB(alphas[i], 200, 100 + 40 * i, 50); }

class AlphaTestTest : public DeviceTest {
protected:
    // Clears, draws the three rectangles and answers which of them were kept.
    std::array<bool, 3> draw_rects() {
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, cleared, 1.0f, 0);
        device->BeginScene();
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(draw_screen_rect(float(4 + 20 * i), 8, float(16 + 20 * i), 24, rect_colour(i)), D3D_OK);
        device->EndScene();
        const Image image = read_back();
        std::array<bool, 3> kept{};
        for (int i = 0; i < 3; ++i) {
            const D3DCOLOR pixel = image.at(UINT(10 + 20 * i), 16);
            kept[size_t(i)] = near_colour(pixel, rect_colour(i) | 0xFF000000);
            EXPECT_TRUE(kept[size_t(i)] || near_colour(pixel, cleared)) << "rectangle " << i;
        }
        return kept;
    }
};

TEST_F(AlphaTestTest, EveryCompareFunctionKeepsThePixelsThatPassIt) {
    // Which of alpha 99, 100 and 101 each function keeps against 100.
    const struct {
        const char* what;
        DWORD enabled, function;
        std::array<bool, 3> kept;
    } cases[] = {
        {"off, NEVER set", 0, D3DCMP_NEVER, {true, true, true}},
        {"NEVER", 1, D3DCMP_NEVER, {false, false, false}},
        {"LESS", 1, D3DCMP_LESS, {true, false, false}},
        {"EQUAL", 1, D3DCMP_EQUAL, {false, true, false}},
        {"LESSEQUAL", 1, D3DCMP_LESSEQUAL, {true, true, false}},
        {"GREATER", 1, D3DCMP_GREATER, {false, false, true}},
        {"NOTEQUAL", 1, D3DCMP_NOTEQUAL, {true, false, true}},
        {"GREATEREQUAL", 1, D3DCMP_GREATEREQUAL, {false, true, true}},
        {"ALWAYS", 1, D3DCMP_ALWAYS, {true, true, true}},
        {"off again after a test", 0, D3DCMP_GREATER, {true, true, true}},
    };
    device->SetRenderState(D3DRS_ALPHAREF, reference);
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        device->SetRenderState(D3DRS_ALPHATESTENABLE, row.enabled);
        device->SetRenderState(D3DRS_ALPHAFUNC, row.function);
        EXPECT_EQ(draw_rects(), row.kept);
    }
}

// The colour comes from a uniform array's second element.
const char* const uniform_pixel_code = R"(#version 330 core
uniform vec4 colours[2];
void main() {
    out_COLOR0 = colours[1];
}
)";

TEST_F(AlphaTestTest, UniformsSetBeforeAndAfterTheFirstTestedDrawHoldWithTheTestOnAndOff) {
    Ref<IDirect3DPixelShader9> shader(pixel_shader(uniform_pixel_code));
    Ref<ID3DXConstantTable> table;
    ASSERT_EQ(D3DXGetShaderConstantTable(reinterpret_cast<const DWORD*>(uniform_pixel_code), table.out()), D3D_OK);
    IDirect3DDevice9* d = device.get();
    auto set_colour = [&](float r, float g, float b, float a) {
        const float colours[8] = {0, 0, 0, 0, r, g, b, a};
        ASSERT_EQ(table->SetVectorArray(d, "colours", colours, 2), D3D_OK);
    };
    // One triangle over the whole target (the vertex colour is the coloured pass's, unused).
    const std::vector<ColouredVertex> triangle = {{-1, -1, 0.5f, 0}, {-1, 3, 0.5f, 0}, {3, -1, 0.5f, 0}};
    Ref<IDirect3DVertexBuffer9> buffer(vertex_buffer(triangle));
    auto centre_after_draw = [&] {
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, cleared, 1.0f, 0);
        device->BeginScene();
        use_coloured_pass();
        device->SetPixelShader(shader.get());
        device->SetStreamSource(0, buffer.get(), 0, sizeof(ColouredVertex));
        EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
        device->EndScene();
        return read_back().at(width / 2, height / 2);
    };
    device->SetRenderState(D3DRS_ALPHAREF, reference);
    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);

    // Set before the program's first tested draw: alpha 0.8 passes.
    set_colour(1.0f, 0.0f, 0.0f, 0.8f);
    EXPECT_TRUE(near_colour(centre_after_draw(), D3DCOLOR_XRGB(255, 0, 0)));
    device->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
    EXPECT_TRUE(near_colour(centre_after_draw(), D3DCOLOR_XRGB(255, 0, 0)));
    // Set after it: alpha 0.2 fails, 0.9 passes; the untested draw shows the same.
    set_colour(0.0f, 1.0f, 0.0f, 0.2f);
    EXPECT_TRUE(near_colour(centre_after_draw(), cleared));
    set_colour(0.0f, 0.0f, 1.0f, 0.9f);
    EXPECT_TRUE(near_colour(centre_after_draw(), D3DCOLOR_XRGB(0, 0, 255)));
    device->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    set_colour(1.0f, 1.0f, 0.0f, 0.2f);
    EXPECT_TRUE(near_colour(centre_after_draw(), D3DCOLOR_XRGB(255, 255, 0)));
    device->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
    EXPECT_TRUE(near_colour(centre_after_draw(), cleared));
}

} // namespace alpha_test
} // namespace d3d9::testing
