// Render, sampler and stage states: those that reach GL read back from GL, the others
// answer through Get only.
#include "sampling_fixture.h"

#include <functional>
#include <map>
#include <utility>

namespace d3d9::testing {
namespace {

using RenderStateTest = SamplingTest;

DWORD bits(float value) {
    DWORD result;
    std::memcpy(&result, &value, sizeof result);
    return result;
}

GLint gl_integer(GLenum name) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

float gl_float(GLenum name) {
    GLfloat value = 0;
    glGetFloatv(name, &value);
    return value;
}

TEST_F(RenderStateTest, MappedStatesReachGl) {
    struct Case {
        const char* name;
        std::vector<std::pair<D3DRENDERSTATETYPE, DWORD>> states;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"depth function", {{D3DRS_ZFUNC, D3DCMP_GREATEREQUAL}}, [] { EXPECT_EQ(gl_integer(GL_DEPTH_FUNC), GL_GEQUAL); }},
        {"separate alpha blending",
         {{D3DRS_SEPARATEALPHABLENDENABLE, 1},
          {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
          {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
          {D3DRS_SRCBLENDALPHA, D3DBLEND_ZERO},
          {D3DRS_DESTBLENDALPHA, D3DBLEND_DESTALPHA},
          {D3DRS_BLENDOP, D3DBLENDOP_REVSUBTRACT},
          {D3DRS_BLENDOPALPHA, D3DBLENDOP_MAX}},
         [] {
             EXPECT_EQ(gl_integer(GL_BLEND_SRC_RGB), GL_SRC_ALPHA);
             EXPECT_EQ(gl_integer(GL_BLEND_DST_RGB), GL_ONE_MINUS_SRC_ALPHA);
             EXPECT_EQ(gl_integer(GL_BLEND_SRC_ALPHA), GL_ZERO);
             EXPECT_EQ(gl_integer(GL_BLEND_DST_ALPHA), GL_DST_ALPHA);
             EXPECT_EQ(gl_integer(GL_BLEND_EQUATION_RGB), GL_FUNC_REVERSE_SUBTRACT);
             EXPECT_EQ(gl_integer(GL_BLEND_EQUATION_ALPHA), GL_MAX);
         }},
        // Switching separate alpha off makes alpha follow the colour factors and operation again.
        {"separate alpha blending switched off",
         {{D3DRS_SEPARATEALPHABLENDENABLE, 1},
          {D3DRS_SRCBLENDALPHA, D3DBLEND_ZERO},
          {D3DRS_BLENDOPALPHA, D3DBLENDOP_MIN},
          {D3DRS_SRCBLEND, D3DBLEND_DESTCOLOR},
          {D3DRS_BLENDOP, D3DBLENDOP_SUBTRACT},
          {D3DRS_SEPARATEALPHABLENDENABLE, 0}},
         [] {
             EXPECT_EQ(gl_integer(GL_BLEND_SRC_ALPHA), GL_DST_COLOR);
             EXPECT_EQ(gl_integer(GL_BLEND_EQUATION_ALPHA), GL_FUNC_SUBTRACT);
         }},
        {"two-sided stencil",
         {{D3DRS_STENCILENABLE, 1},
          {D3DRS_TWOSIDEDSTENCILMODE, 1},
          {D3DRS_STENCILFUNC, D3DCMP_EQUAL},
          {D3DRS_STENCILREF, 5},
          {D3DRS_STENCILMASK, 0x0F},
          {D3DRS_STENCILWRITEMASK, 0xF0},
          {D3DRS_STENCILFAIL, D3DSTENCILOP_ZERO},
          {D3DRS_STENCILZFAIL, D3DSTENCILOP_INCR},
          {D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE},
          {D3DRS_CCW_STENCILFUNC, D3DCMP_NOTEQUAL},
          {D3DRS_CCW_STENCILFAIL, D3DSTENCILOP_INVERT},
          {D3DRS_CCW_STENCILZFAIL, D3DSTENCILOP_DECRSAT},
          {D3DRS_CCW_STENCILPASS, D3DSTENCILOP_INCRSAT}},
         [] {
             EXPECT_TRUE(glIsEnabled(GL_STENCIL_TEST));
             // Clockwise triangles are GL's front faces.
             EXPECT_EQ(gl_integer(GL_STENCIL_FUNC), GL_EQUAL);
             EXPECT_EQ(gl_integer(GL_STENCIL_REF), 5);
             EXPECT_EQ(gl_integer(GL_STENCIL_VALUE_MASK), 0x0F);
             EXPECT_EQ(gl_integer(GL_STENCIL_WRITEMASK), 0xF0);
             EXPECT_EQ(gl_integer(GL_STENCIL_FAIL), GL_ZERO);
             EXPECT_EQ(gl_integer(GL_STENCIL_PASS_DEPTH_FAIL), GL_INCR_WRAP);
             EXPECT_EQ(gl_integer(GL_STENCIL_PASS_DEPTH_PASS), GL_REPLACE);
             EXPECT_EQ(gl_integer(GL_STENCIL_BACK_FUNC), GL_NOTEQUAL);
             EXPECT_EQ(gl_integer(GL_STENCIL_BACK_REF), 5);
             EXPECT_EQ(gl_integer(GL_STENCIL_BACK_FAIL), GL_INVERT);
             EXPECT_EQ(gl_integer(GL_STENCIL_BACK_PASS_DEPTH_FAIL), GL_DECR);
             EXPECT_EQ(gl_integer(GL_STENCIL_BACK_PASS_DEPTH_PASS), GL_INCR);
             EXPECT_EQ(gl_integer(GL_STENCIL_BACK_WRITEMASK), 0xF0);
         }},
        {"colour write enables of targets 0 to 3",
         {{D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_RED},
          {D3DRS_COLORWRITEENABLE1, D3DCOLORWRITEENABLE_GREEN},
          {D3DRS_COLORWRITEENABLE2, D3DCOLORWRITEENABLE_BLUE | D3DCOLORWRITEENABLE_ALPHA},
          {D3DRS_COLORWRITEENABLE3, 0}},
         [] {
             const GLboolean expected[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 1}, {0, 0, 0, 0}};
             for (GLuint target = 0; target < 4; ++target) {
                 GLboolean mask[4] = {};
                 glGetBooleani_v(GL_COLOR_WRITEMASK, target, mask);
                 for (int channel = 0; channel < 4; ++channel)
                     EXPECT_EQ(mask[channel], expected[target][channel]) << target << " " << channel;
             }
         }},
        {"scissor test", {{D3DRS_SCISSORTESTENABLE, 1}}, [] {
             EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
             GLint box[4] = {};
             glGetIntegerv(GL_SCISSOR_BOX, box);
             EXPECT_EQ(box[0], 3);
             EXPECT_EQ(box[1], 4);
             EXPECT_EQ(box[2], 10);
             EXPECT_EQ(box[3], 20);
         }},
        {"depth bias and slope scale",
         {{D3DRS_DEPTHBIAS, bits(-0.0001f)}, {D3DRS_SLOPESCALEDEPTHBIAS, bits(2.5f)}},
         [] {
             EXPECT_TRUE(glIsEnabled(GL_POLYGON_OFFSET_FILL));
             EXPECT_FLOAT_EQ(gl_float(GL_POLYGON_OFFSET_FACTOR), 2.5f);
             // In steps of the 24-bit depth buffer.
             EXPECT_NEAR(gl_float(GL_POLYGON_OFFSET_UNITS), -0.0001f * 16777215.0f, 0.01f);
         }},
        {"wireframe", {{D3DRS_FILLMODE, D3DFILL_WIREFRAME}}, [] {
             GLint modes[2] = {};
             glGetIntegerv(GL_POLYGON_MODE, modes);
             EXPECT_EQ(modes[0], GL_LINE);
         }},
        {"sRGB write", {{D3DRS_SRGBWRITEENABLE, 1}}, [] { EXPECT_TRUE(glIsEnabled(GL_FRAMEBUFFER_SRGB)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        const RECT scissor = {3, 4, 13, 24};
        ASSERT_EQ(device->SetScissorRect(&scissor), D3D_OK);
        for (const auto& [state, value] : c.states)
            ASSERT_EQ(device->SetRenderState(state, value), D3D_OK);
        // Get answers the last value set.
        std::map<D3DRENDERSTATETYPE, DWORD> last(c.states.begin(), c.states.end());
        for (const auto& [state, value] : c.states)
            last[state] = value;
        for (const auto& [state, value] : last) {
            DWORD read = 0;
            device->GetRenderState(state, &read);
            EXPECT_EQ(read, value) << state;
        }
        c.check();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
}

TEST_F(RenderStateTest, SamplerStatesReachTheStagesSamplerObject) {
    const DWORD stage = 3;
    const std::pair<D3DSAMPLERSTATETYPE, DWORD> states[] = {
        {D3DSAMP_ADDRESSU, D3DTADDRESS_BORDER},  {D3DSAMP_ADDRESSV, D3DTADDRESS_MIRROR},
        {D3DSAMP_ADDRESSW, D3DTADDRESS_CLAMP},   {D3DSAMP_BORDERCOLOR, D3DCOLOR_ARGB(255, 255, 128, 0)},
        {D3DSAMP_MAGFILTER, D3DTEXF_LINEAR},     {D3DSAMP_MINFILTER, D3DTEXF_LINEAR},
        {D3DSAMP_MIPFILTER, D3DTEXF_POINT},      {D3DSAMP_MIPMAPLODBIAS, bits(-0.5f)},
        {D3DSAMP_MAXMIPLEVEL, 2},
    };
    for (const auto& [type, value] : states)
        ASSERT_EQ(device->SetSamplerState(stage, type, value), D3D_OK);
    glActiveTexture(GL_TEXTURE0 + stage);
    const GLuint sampler = GLuint(gl_integer(GL_SAMPLER_BINDING));
    glActiveTexture(GL_TEXTURE0);
    ASSERT_NE(sampler, 0u);
    auto parameter = [&](GLenum name) {
        GLint value = 0;
        glGetSamplerParameteriv(sampler, name, &value);
        return value;
    };
    EXPECT_EQ(parameter(GL_TEXTURE_WRAP_S), GL_CLAMP_TO_BORDER);
    EXPECT_EQ(parameter(GL_TEXTURE_WRAP_T), GL_MIRRORED_REPEAT);
    EXPECT_EQ(parameter(GL_TEXTURE_WRAP_R), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(parameter(GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    EXPECT_EQ(parameter(GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_NEAREST);
    GLfloat border[4] = {}, bias = 0, min_lod = 0;
    glGetSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, border);
    glGetSamplerParameterfv(sampler, GL_TEXTURE_LOD_BIAS, &bias);
    glGetSamplerParameterfv(sampler, GL_TEXTURE_MIN_LOD, &min_lod);
    EXPECT_FLOAT_EQ(border[0], 1.0f);
    EXPECT_NEAR(border[1], 128 / 255.0f, 1e-6f);
    EXPECT_FLOAT_EQ(border[2], 0.0f);
    EXPECT_FLOAT_EQ(border[3], 1.0f);
    EXPECT_FLOAT_EQ(bias, -0.5f);
    EXPECT_FLOAT_EQ(min_lod, 2.0f);
    for (const auto& [type, value] : states) {
        DWORD read = 0;
        device->GetSamplerState(stage, type, &read);
        EXPECT_EQ(read, value) << type;
    }
    EXPECT_EQ(device->SetSamplerState(16, D3DSAMP_ADDRESSU, 1), D3DERR_INVALIDCALL);
}

// The values the engine's state shadow starts every device with: each is taken, answers
// through Get, and none makes a GL error.
TEST_F(RenderStateTest, EveryStartUpValueIsTakenAndReadBack) {
    std::vector<std::pair<DWORD, DWORD>> render = {
        {7, 1},    {8, 3},    {9, 2},    {14, 1},   {15, 0},          {16, 1},          {19, 2},   {20, 1},
        {22, 2},   {23, 4},   {24, 0},   {25, 8},   {26, 0},          {27, 0},          {28, 0},   {29, 0},
        {34, 0},   {35, 0},   {36, 0},   {37, 0},   {38, 0},          {48, 0},          {52, 0},   {53, 1},
        {54, 1},   {55, 1},   {56, 8},   {57, 0},   {58, 0xFFFFFFFF}, {59, 0xFFFFFFFF}, {60, 0},   {136, 1},
        {137, 0},  {139, 0},  {140, 0},  {141, 1},  {142, 1},         {143, 0},         {145, 0},  {146, 0},
        {147, 0},  {148, 1},  {151, 0},  {152, 0},  {154, 0x3F800000}, {155, 0x3F800000}, {156, 0}, {157, 0},
        {158, 0x3F800000}, {159, 0}, {160, 0}, {161, 1}, {162, 0xFFFFFFFF}, {163, 0}, {165, 0}, {166, 0x3FF00000},
        {167, 0},  {168, 15}, {170, 0},  {171, 1},  {172, 3},         {173, 1},         {174, 0},  {175, 0},
        {176, 0},  {178, 0x3F800000}, {179, 0x3F800000}, {180, 0}, {181, 0}, {182, 0}, {183, 0}, {184, 0},
        {185, 0},  {186, 1},  {187, 1},  {188, 1},  {189, 8},         {190, 15},        {191, 15}, {192, 15},
        {193, 0xFFFFFFFF}, {194, 0}, {195, 0}, {206, 0}, {207, 2}, {208, 1}, {209, 1}};
    for (DWORD wrap = 128; wrap <= 135; ++wrap)
        render.emplace_back(wrap, 0);
    for (DWORD wrap = 198; wrap <= 205; ++wrap)
        render.emplace_back(wrap, 0);
    ASSERT_EQ(render.size(), 103u);
    const std::pair<DWORD, DWORD> stage[] = {{1, 1},  {2, 2},  {3, 1},  {4, 1},  {5, 2},  {6, 1},
                                             {7, 0},  {8, 0},  {9, 0},  {10, 0}, {11, 0}, {22, 0},
                                             {23, 0}, {24, 0}, {26, 0}, {27, 0}, {28, 1}, {32, 0}};
    const std::pair<DWORD, DWORD> sampler[] = {{1, 1}, {2, 1},  {3, 1},  {4, 0},  {5, 1},  {6, 1}, {7, 0},
                                               {8, 0}, {9, 0}, {10, 1}, {11, 0}, {12, 0}, {13, 0}};
    // Values unlike the defaults first, so that setting the defaults changes each state.
    for (const auto& [state, value] : render)
        ASSERT_EQ(device->SetRenderState(D3DRENDERSTATETYPE(state), value + 1), D3D_OK) << state;
    for (const auto& [state, value] : render)
        ASSERT_EQ(device->SetRenderState(D3DRENDERSTATETYPE(state), value), D3D_OK) << state;
    for (DWORD unit = 0; unit < 8; ++unit) {
        for (const auto& [type, value] : stage)
            ASSERT_EQ(device->SetTextureStageState(unit, D3DTEXTURESTAGESTATETYPE(type), value), D3D_OK);
        for (const auto& [type, value] : sampler)
            ASSERT_EQ(device->SetSamplerState(unit, D3DSAMPLERSTATETYPE(type), value), D3D_OK);
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    for (const auto& [state, value] : render) {
        DWORD read = 0;
        EXPECT_EQ(device->GetRenderState(D3DRENDERSTATETYPE(state), &read), D3D_OK);
        EXPECT_EQ(read, value) << state;
    }
    for (DWORD unit = 0; unit < 8; ++unit) {
        for (const auto& [type, value] : stage) {
            DWORD read = 0;
            EXPECT_EQ(device->GetTextureStageState(unit, D3DTEXTURESTAGESTATETYPE(type), &read), D3D_OK);
            EXPECT_EQ(read, value) << unit << " " << type;
        }
        for (const auto& [type, value] : sampler) {
            DWORD read = 0;
            EXPECT_EQ(device->GetSamplerState(unit, D3DSAMPLERSTATETYPE(type), &read), D3D_OK);
            EXPECT_EQ(read, value) << unit << " " << type;
        }
    }
    // The start-up's CULLMODE of 2 culls clockwise triangles.
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_EQ(gl_integer(GL_CULL_FACE_MODE), GL_FRONT);
}

TEST_F(RenderStateTest, FixedFunctionStatesAreOnlyRecorded) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_XRGB(0, 0, 0), 1.0f, 0);
    const std::pair<D3DRENDERSTATETYPE, DWORD> states[] = {
        {D3DRS_LIGHTING, 1},         {D3DRS_FOGENABLE, 1},        {D3DRS_FOGCOLOR, 0xFF00FF00u},
        {D3DRS_FOGTABLEMODE, 3},     {D3DRS_AMBIENT, 0xFF102030u}, {D3DRS_TEXTUREFACTOR, 0x80808080u},
        {D3DRS_SPECULARENABLE, 1},   {D3DRS_SHADEMODE, D3DSHADE_FLAT}, {D3DRS_NORMALIZENORMALS, 1},
        {D3DRS_CLIPPLANEENABLE, 3},  {D3DRS_VERTEXBLEND, 2},      {D3DRS_TWEENFACTOR, bits(0.5f)},
    };
    for (const auto& [state, value] : states)
        ASSERT_EQ(device->SetRenderState(state, value), D3D_OK);
    ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_COLOROP, 4), D3D_OK);
    for (const auto& [state, value] : states) {
        DWORD read = 0;
        EXPECT_EQ(device->GetRenderState(state, &read), D3D_OK);
        EXPECT_EQ(read, value) << state;
    }
    DWORD stage = 0;
    EXPECT_EQ(device->GetTextureStageState(0, D3DTSS_COLOROP, &stage), D3D_OK);
    EXPECT_EQ(stage, 4u);
    // None of them changes what a shader draws.
    ASSERT_EQ(draw_screen_rect(0, 0, width, height, D3DCOLOR_XRGB(10, 20, 30)), D3D_OK);
    EXPECT_EQ(read_back().at(20, 20), D3DCOLOR_XRGB(10, 20, 30));
    EXPECT_EQ(device->SetRenderState(D3DRENDERSTATETYPE(D3DRS_COUNT), 0), D3DERR_INVALIDCALL);
}

TEST_F(RenderStateTest, ScissorRectangleLimitsDrawsAndClears) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_XRGB(0, 0, 0), 1.0f, 0);
    const RECT scissor = {8, 6, 24, 20};
    ASSERT_EQ(device->SetScissorRect(&scissor), D3D_OK);
    RECT read{};
    ASSERT_EQ(device->GetScissorRect(&read), D3D_OK);
    EXPECT_EQ(read.right, 24);
    device->SetRenderState(D3DRS_SCISSORTESTENABLE, 1);
    ASSERT_EQ(draw_screen_rect(0, 0, width, height, D3DCOLOR_XRGB(255, 0, 0)), D3D_OK);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 255, 0), 1.0f, 0);
    const Image inside = read_back();
    EXPECT_EQ(inside.at(8, 6), D3DCOLOR_XRGB(0, 255, 0));
    EXPECT_EQ(inside.at(23, 19), D3DCOLOR_XRGB(0, 255, 0));
    EXPECT_EQ(inside.at(24, 19), D3DCOLOR_XRGB(0, 0, 0));
    EXPECT_EQ(inside.at(7, 6), D3DCOLOR_XRGB(0, 0, 0));
    EXPECT_EQ(inside.at(8, 20), D3DCOLOR_XRGB(0, 0, 0));
    // Off, the rectangle stays set but draws cover the target again.
    device->SetRenderState(D3DRS_SCISSORTESTENABLE, 0);
    ASSERT_EQ(draw_screen_rect(0, 0, width, height, D3DCOLOR_XRGB(0, 0, 255)), D3D_OK);
    EXPECT_EQ(read_back().at(40, 40), D3DCOLOR_XRGB(0, 0, 255));
}

TEST_F(RenderStateTest, SrgbWriteEncodesAndSrgbTextureDecodes) {
    Ref<IDirect3DTexture9> target;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, target.out(),
                                    nullptr),
              D3D_OK);
    Ref<IDirect3DSurface9> surface;
    target->GetSurfaceLevel(0, surface.out());
    ASSERT_EQ(device->SetRenderTarget(0, surface.get()), D3D_OK);
    device->SetRenderState(D3DRS_ZENABLE, 0);
    device->SetRenderState(D3DRS_SRGBWRITEENABLE, 1);
    const Ref<IDirect3DPixelShader9> grey(pixel_shader("#version 330 core\nvoid main() { out_COLOR0 = vec4(0.5); }\n"));
    draw_full(grey.get());
    device->SetRenderState(D3DRS_SRGBWRITEENABLE, 0);
    // Linear 0.5 is sRGB 188; alpha is never encoded.
    const Image encoded = read_back(surface.get());
    EXPECT_TRUE(near_colour(encoded.at(1, 1), D3DCOLOR_ARGB(128, 188, 188, 188), 1));

    // Sampled with sRGB decoding, 188 reads as 0.5 again; without, as it is stored.
    device->SetRenderTarget(0, nullptr);
    Ref<IDirect3DSurface9> back;
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.out());
    device->SetRenderTarget(0, back.get());
    Ref<IDirect3DTexture9> floats(float_target(4, 4));
    device->SetTexture(0, target.get());
    const Ref<IDirect3DPixelShader9> fetch(pixel_shader(
        "#version 330 core\nlayout(binding = 0) uniform sampler2D image;\n"
        "void main() { out_COLOR0 = texture(image, (gl_FragCoord.xy) / 4.0); }\n"));
    device->SetSamplerState(0, D3DSAMP_SRGBTEXTURE, 1);
    draw_full(fetch.get());
    const float decoded[4] = {0.5f, 0.5f, 0.5f, 128 / 255.0f};
    EXPECT_TRUE(near_floats(read_floats(floats.get()).at(1, 1), decoded, 0.01f));
    device->SetSamplerState(0, D3DSAMP_SRGBTEXTURE, 0);
    draw_full(fetch.get());
    const float raw[4] = {188 / 255.0f, 188 / 255.0f, 188 / 255.0f, 128 / 255.0f};
    EXPECT_TRUE(near_floats(read_floats(floats.get()).at(1, 1), raw, 0.005f));
}

} // namespace
} // namespace d3d9::testing
