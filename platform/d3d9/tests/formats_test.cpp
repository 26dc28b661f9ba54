// Formats: what CheckDeviceFormat answers, and that each texture format uploads, samples
// and reads back its texels; depth textures sampled after a depth pass; the colourless target.
#include "sampling_fixture.h"

#include "korvelx/image/dxt_decoding.h"

#include <cmath>
#include <functional>
#include <random>

namespace d3d9::testing {
namespace {

TEST(FormatCheck, AnswersEveryFormatForItsUsages) {
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    Ref<IDirect3D9> d3d(Direct3DCreate9(D3D_SDK_VERSION));
    ASSERT_TRUE(d3d);
    const DWORD rt = D3DUSAGE_RENDERTARGET, ds = D3DUSAGE_DEPTHSTENCIL;
    struct Case {
        D3DFORMAT format;
        DWORD usage;
        D3DRESOURCETYPE type;
        HRESULT expected;
    };
    const HRESULT ok = D3D_OK, no = D3DERR_NOTAVAILABLE;
    const Case cases[] = {
        // Sampled formats.
        {D3DFMT_DXT1, 0, D3DRTYPE_TEXTURE, ok},          {D3DFMT_DXT3, 0, D3DRTYPE_TEXTURE, ok},
        {D3DFMT_DXT5, 0, D3DRTYPE_CUBETEXTURE, ok},      {D3DFMT_ATI2, 0, D3DRTYPE_TEXTURE, ok},
        {D3DFMT_L8, 0, D3DRTYPE_TEXTURE, ok},            {D3DFMT_A8, 0, D3DRTYPE_TEXTURE, ok},
        {D3DFMT_A8L8, 0, D3DRTYPE_VOLUMETEXTURE, ok},    {D3DFMT_R5G6B5, 0, D3DRTYPE_TEXTURE, ok},
        {D3DFMT_A1R5G5B5, 0, D3DRTYPE_TEXTURE, ok},      {D3DFMT_A4R4G4B4, 0, D3DRTYPE_TEXTURE, ok},
        {D3DFMT_R32F, 0, D3DRTYPE_TEXTURE, ok},          {D3DFMT_A16B16G16R16F, 0, D3DRTYPE_TEXTURE, ok},
        {D3DFMT_A32B32G32R32F, 0, D3DRTYPE_TEXTURE, ok}, {D3DFMT_A8R8G8B8, 0, D3DRTYPE_VOLUMETEXTURE, ok},
        // Targets.
        {D3DFMT_A8R8G8B8, rt, D3DRTYPE_TEXTURE, ok},     {D3DFMT_R32F, rt, D3DRTYPE_TEXTURE, ok},
        {D3DFMT_A16B16G16R16F, rt, D3DRTYPE_SURFACE, ok}, {D3DFMT_A32B32G32R32F, rt, D3DRTYPE_CUBETEXTURE, ok},
        {D3DFMT_NULL, rt, D3DRTYPE_SURFACE, ok},         {D3DFMT_NULL, rt, D3DRTYPE_TEXTURE, ok},
        {D3DFMT_NULL, 0, D3DRTYPE_TEXTURE, no},          {D3DFMT_DXT1, rt, D3DRTYPE_TEXTURE, no},
        {D3DFMT_L8, rt, D3DRTYPE_TEXTURE, no},           {D3DFMT_A8R8G8B8, rt, D3DRTYPE_VOLUMETEXTURE, no},
        // Depth.
        {D3DFMT_D24S8, ds, D3DRTYPE_TEXTURE, ok},        {D3DFMT_INTZ, ds, D3DRTYPE_TEXTURE, ok},
        {D3DFMT_DF16, ds, D3DRTYPE_TEXTURE, ok},         {D3DFMT_DF24, ds, D3DRTYPE_TEXTURE, ok},
        {D3DFMT_D16, ds, D3DRTYPE_SURFACE, ok},          {D3DFMT_INTZ, 0, D3DRTYPE_TEXTURE, no},
        {D3DFMT_A8R8G8B8, ds, D3DRTYPE_TEXTURE, no},     {D3DFMT_D24S8, ds, D3DRTYPE_VOLUMETEXTURE, no},
        // Refused whatever the usage.
        {D3DFMT_P8, 0, D3DRTYPE_TEXTURE, no},            {D3DFMT_A8P8, 0, D3DRTYPE_TEXTURE, no},
        {D3DFMT_NVDB, 0, D3DRTYPE_SURFACE, no},          {D3DFMT_NVDB, ds, D3DRTYPE_SURFACE, no},
        // Queries.
        {D3DFMT_A8R8G8B8, D3DUSAGE_QUERY_SRGBREAD, D3DRTYPE_TEXTURE, ok},
        {D3DFMT_A8R8G8B8, D3DUSAGE_QUERY_SRGBWRITE | rt, D3DRTYPE_TEXTURE, ok},
        {D3DFMT_R32F, D3DUSAGE_QUERY_SRGBREAD, D3DRTYPE_TEXTURE, no},
        {D3DFMT_R32F, D3DUSAGE_QUERY_VERTEXTEXTURE, D3DRTYPE_TEXTURE, ok},
        {D3DFMT_A8R8G8B8, D3DUSAGE_QUERY_VERTEXTEXTURE, D3DRTYPE_TEXTURE, no},
    };
    for (const Case& c : cases) {
        char name[5] = {};
        std::memcpy(name, &c.format, 4);
        EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, c.usage, c.type, c.format), c.expected)
            << "format " << c.format << " (" << name << ") usage " << c.usage << " type " << c.type;
    }
}

float half_to_float(uint16_t half) {
    const int sign = half >> 15, exponent = (half >> 10) & 31, mantissa = half & 1023;
    float value = exponent == 0 ? std::ldexp(float(mantissa), -24)
                                : std::ldexp(float(mantissa | 1024), exponent - 25);
    return sign ? -value : value;
}

// The values a shader reads from one texel of locked bytes.
using Decoder = std::function<void(const uint8_t* texel, float* rgba)>;

struct UploadCase {
    D3DFORMAT format;
    UINT bytes;
    Decoder decode;
};

uint16_t word(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

const UploadCase upload_cases[] = {
    {D3DFMT_A8R8G8B8, 4, [](const uint8_t* p, float* c) { c[0] = p[2] / 255.f, c[1] = p[1] / 255.f, c[2] = p[0] / 255.f, c[3] = p[3] / 255.f; }},
    {D3DFMT_X8R8G8B8, 4, [](const uint8_t* p, float* c) { c[0] = p[2] / 255.f, c[1] = p[1] / 255.f, c[2] = p[0] / 255.f, c[3] = 1; }},
    {D3DFMT_R5G6B5, 2, [](const uint8_t* p, float* c) {
         const uint16_t w = word(p);
         c[0] = (w >> 11) / 31.f, c[1] = ((w >> 5) & 63) / 63.f, c[2] = (w & 31) / 31.f, c[3] = 1;
     }},
    {D3DFMT_A1R5G5B5, 2, [](const uint8_t* p, float* c) {
         const uint16_t w = word(p);
         c[0] = ((w >> 10) & 31) / 31.f, c[1] = ((w >> 5) & 31) / 31.f, c[2] = (w & 31) / 31.f, c[3] = float(w >> 15);
     }},
    {D3DFMT_A4R4G4B4, 2, [](const uint8_t* p, float* c) {
         const uint16_t w = word(p);
         c[0] = ((w >> 8) & 15) / 15.f, c[1] = ((w >> 4) & 15) / 15.f, c[2] = (w & 15) / 15.f, c[3] = (w >> 12) / 15.f;
     }},
    {D3DFMT_L8, 1, [](const uint8_t* p, float* c) { c[0] = c[1] = c[2] = p[0] / 255.f, c[3] = 1; }},
    {D3DFMT_A8, 1, [](const uint8_t* p, float* c) { c[0] = c[1] = c[2] = 0, c[3] = p[0] / 255.f; }},
    {D3DFMT_A8L8, 2, [](const uint8_t* p, float* c) { c[0] = c[1] = c[2] = p[0] / 255.f, c[3] = p[1] / 255.f; }},
    {D3DFMT_R32F, 4, [](const uint8_t* p, float* c) { std::memcpy(c, p, 4), c[1] = c[2] = c[3] = 1; }},
    {D3DFMT_A16B16G16R16F, 8, [](const uint8_t* p, float* c) {
         for (int i = 0; i < 4; ++i)
             c[i] = half_to_float(word(p + 2 * i));
     }},
    {D3DFMT_A32B32G32R32F, 16, [](const uint8_t* p, float* c) { std::memcpy(c, p, 16); }},
};

// Texels that every format holds exactly: floats from a small set, halves that are numbers.
std::vector<uint8_t> texel_bytes(D3DFORMAT format, UINT bytes, UINT count, std::mt19937& random) {
    std::vector<uint8_t> data(size_t(bytes) * count);
    if (format == D3DFMT_R32F || format == D3DFMT_A32B32G32R32F) {
        const float values[] = {0.0f, 1.0f, -2.5f, 0.125f, 1000.0f, 0.333333f};
        for (size_t i = 0; i < data.size() / 4; ++i)
            std::memcpy(&data[i * 4], &values[random() % 6], 4);
    } else if (format == D3DFMT_A16B16G16R16F) {
        const uint16_t values[] = {0x0000, 0x3C00, 0x3800, 0xB800, 0x4000, 0x3555, 0x7BFF, 0x0400};
        for (size_t i = 0; i < data.size() / 2; ++i)
            std::memcpy(&data[i * 2], &values[random() % 8], 2);
    } else {
        for (auto& byte : data)
            byte = uint8_t(random());
    }
    return data;
}

using FormatTest = SamplingTest;

const char* const fetch_code = "#version 330 core\nlayout(binding = 0) uniform sampler2D image;\n"
                               "void main() { out_COLOR0 = texelFetch(image, ivec2(gl_FragCoord.xy), 0); }\n";

TEST_F(FormatTest, EveryUncompressedFormatUploadsSamplesAndReadsBack) {
    constexpr UINT size = 4;
    std::mt19937 random(51);
    const Ref<IDirect3DPixelShader9> fetch(pixel_shader(fetch_code));
    device->SetRenderState(D3DRS_ZENABLE, 0);
    for (const UploadCase& c : upload_cases) {
        SCOPED_TRACE(c.format);
        Ref<IDirect3DTexture9> texture;
        ASSERT_EQ(device->CreateTexture(size, size, 1, 0, c.format, D3DPOOL_MANAGED, texture.out(), nullptr), D3D_OK);
        const std::vector<uint8_t> texels = texel_bytes(c.format, c.bytes, size * size, random);
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
        ASSERT_EQ(UINT(locked.Pitch), size * c.bytes);
        std::memcpy(locked.pBits, texels.data(), texels.size());
        ASSERT_EQ(texture->UnlockRect(0), D3D_OK);

        Ref<IDirect3DTexture9> target(float_target(size, size));
        device->SetTexture(0, texture.get());
        draw_full(fetch.get());
        const Floats read = read_floats(target.get());
        for (UINT y = 0; y < size; ++y)
            for (UINT x = 0; x < size; ++x) {
                float expected[4];
                c.decode(&texels[(size_t(y) * size + x) * c.bytes], expected);
                EXPECT_TRUE(near_floats(read.at(x, y), expected, 1e-3f)) << x << ", " << y;
            }
        device->SetTexture(0, nullptr);
    }
}

// Random colour blocks with the first colour above the second (four-colour mode).
std::vector<uint8_t> colour_blocks(UINT count, UINT block_bytes, std::mt19937& random) {
    std::vector<uint8_t> data(size_t(count) * block_bytes);
    for (auto& byte : data)
        byte = uint8_t(random());
    for (UINT block = 0; block < count; ++block) {
        uint8_t* colours = &data[size_t(block) * block_bytes + block_bytes - 8];
        uint16_t c0 = word(colours), c1 = word(colours + 2);
        if (c0 == c1)
            c0 = uint16_t(c0 ^ 0x8000);
        if (c0 < c1)
            std::swap(c0, c1);
        colours[0] = uint8_t(c0), colours[1] = uint8_t(c0 >> 8), colours[2] = uint8_t(c1), colours[3] = uint8_t(c1 >> 8);
    }
    return data;
}

// One channel of an "ATI2" half block: two end values and sixteen 3-bit indices.
float channel_value(const uint8_t* block, UINT texel) {
    const int r0 = block[0], r1 = block[1];
    uint64_t indices = 0;
    for (int i = 0; i < 6; ++i)
        indices |= uint64_t(block[2 + i]) << (8 * i);
    const int index = int((indices >> (3 * texel)) & 7);
    if (index == 0)
        return r0 / 255.f;
    if (index == 1)
        return r1 / 255.f;
    if (r0 > r1)
        return ((8 - index) * r0 + (index - 1) * r1) / 7.f / 255.f;
    if (index == 6)
        return 0;
    if (index == 7)
        return 1;
    return ((6 - index) * r0 + (index - 1) * r1) / 5.f / 255.f;
}

// Within one step of eight bits on every channel, as decoders may round differently.
::testing::AssertionResult within_one_step(const float* actual, const float* expected) {
    for (int i = 0; i < 4; ++i)
        if (std::abs(std::lround(actual[i] * 255.f) - std::lround(expected[i] * 255.f)) > 1)
            return near_floats(actual, expected, 0);
    return ::testing::AssertionSuccess();
}

TEST_F(FormatTest, CompressedFormatsSampleAsTheirBlocksDecode) {
    constexpr UINT size = 8, blocks = 4;
    std::mt19937 random(7);
    const Ref<IDirect3DPixelShader9> fetch(pixel_shader(fetch_code));
    device->SetRenderState(D3DRS_ZENABLE, 0);
    struct Case {
        D3DFORMAT format;
        UINT block_bytes;
    };
    for (const Case c : {Case{D3DFMT_DXT1, 8}, Case{D3DFMT_DXT3, 16}, Case{D3DFMT_DXT5, 16}, Case{D3DFMT_ATI2, 16}}) {
        SCOPED_TRACE(c.format);
        std::vector<uint8_t> data = colour_blocks(blocks, c.block_bytes, random);
        Ref<IDirect3DTexture9> texture;
        ASSERT_EQ(device->CreateTexture(size, size, 1, 0, c.format, D3DPOOL_MANAGED, texture.out(), nullptr), D3D_OK);
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
        ASSERT_EQ(UINT(locked.Pitch), 2 * c.block_bytes);
        std::memcpy(locked.pBits, data.data(), data.size());
        ASSERT_EQ(texture->UnlockRect(0), D3D_OK);

        // What the texels should be, as bytes B, G, R, A per texel.
        std::vector<uint8_t> decoded(size * size * 4, 0xFF);
        std::vector<float> expected(size * size * 4);
        if (c.format == D3DFMT_DXT1)
            kvl::decode_dxt1(data.data(), decoded.data(), kvl::X8R8G8B8, size, size);
        else if (c.format == D3DFMT_DXT3)
            kvl::decode_dxt3(data.data(), decoded.data(), kvl::A8R8G8B8, size, size);
        else if (c.format == D3DFMT_DXT5)
            kvl::decode_dxt5(data.data(), decoded.data(), kvl::A8R8G8B8, size, size);
        for (UINT y = 0; y < size; ++y)
            for (UINT x = 0; x < size; ++x) {
                float* e = &expected[(size_t(y) * size + x) * 4];
                const uint8_t* d = &decoded[(size_t(y) * size + x) * 4];
                if (c.format == D3DFMT_ATI2) {
                    const uint8_t* block = &data[size_t((y / 4) * 2 + x / 4) * 16];
                    const UINT texel = (y % 4) * 4 + x % 4;
                    e[0] = channel_value(block, texel), e[1] = channel_value(block + 8, texel), e[2] = e[3] = 1;
                } else {
                    e[0] = d[2] / 255.f, e[1] = d[1] / 255.f, e[2] = d[0] / 255.f;
                    e[3] = c.format == D3DFMT_DXT1 ? 1.f : d[3] / 255.f;
                }
            }

        Ref<IDirect3DTexture9> target(float_target(size, size));
        device->SetTexture(0, texture.get());
        draw_full(fetch.get());
        const Floats read = read_floats(target.get());
        for (UINT y = 0; y < size; ++y)
            for (UINT x = 0; x < size; ++x)
                EXPECT_TRUE(within_one_step(read.at(x, y), &expected[(size_t(y) * size + x) * 4])) << x << ", " << y;
        device->SetTexture(0, nullptr);
    }
}

// A depth pass into an "INTZ" texture: sampled afterwards it gives the depths in every channel.
TEST_F(FormatTest, IntzTextureSampledAfterADepthPassShowsTheDepths) {
    constexpr UINT size = 16;
    Ref<IDirect3DTexture9> depth;
    ASSERT_EQ(device->CreateTexture(size, size, 1, D3DUSAGE_DEPTHSTENCIL, D3DFMT_INTZ, D3DPOOL_DEFAULT, depth.out(),
                                    nullptr),
              D3D_OK);
    Ref<IDirect3DSurface9> depth_surface;
    depth->GetSurfaceLevel(0, depth_surface.out());
    Ref<IDirect3DTexture9> colour(float_target(size, size));
    ASSERT_EQ(device->SetDepthStencilSurface(depth_surface.get()), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0), D3D_OK);
    const Ref<IDirect3DPixelShader9> white(pixel_shader("#version 330 core\nvoid main() { out_COLOR0 = vec4(1.0); }\n"));
    const D3DVIEWPORT9 left = {0, 0, size / 2, size, 0, 1}, right = {size / 2, 0, size / 2, size, 0, 1};
    device->SetViewport(&left);
    draw_full(white.get(), 0.25f);
    device->SetViewport(&right);
    draw_full(white.get(), 0.75f);

    // Sample it with the depth surface unbound.
    device->SetDepthStencilSurface(nullptr);
    Ref<IDirect3DTexture9> read_target(float_target(size, size));
    device->SetRenderState(D3DRS_ZENABLE, 0);
    device->SetTexture(0, depth.get());
    draw_full(Ref<IDirect3DPixelShader9>(pixel_shader(fetch_code)).get());
    const Floats read = read_floats(read_target.get());
    const float near_depth[4] = {0.25f, 0.25f, 0.25f, 0.25f}, far_depth[4] = {0.75f, 0.75f, 0.75f, 0.75f};
    EXPECT_TRUE(near_floats(read.at(2, 3), near_depth, 1e-4f));
    EXPECT_TRUE(near_floats(read.at(12, 9), far_depth, 1e-4f));
}

// A colourless target with a depth surface: the draw writes depth, and no colour anywhere.
// The target is a render-target surface or the level of a render-target texture.
class NullTargetTest : public SamplingTest, public ::testing::WithParamInterface<bool> {};

TEST_P(NullTargetTest, WithADepthSurfaceWritesDepthOnly) {
    constexpr UINT size = 16;
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_XRGB(1, 2, 3), 1.0f, 0);
    Ref<IDirect3DSurface9> back;
    device->GetRenderTarget(0, back.out());
    Ref<IDirect3DSurface9> colourless;
    Ref<IDirect3DTexture9> colourless_texture;
    if (GetParam()) {
        ASSERT_EQ(device->CreateTexture(size, size, 1, D3DUSAGE_RENDERTARGET, D3DFMT_NULL, D3DPOOL_DEFAULT,
                                        colourless_texture.out(), nullptr),
                  D3D_OK);
        colourless_texture->GetSurfaceLevel(0, colourless.out());
    } else {
        ASSERT_EQ(device->CreateRenderTarget(size, size, D3DFMT_NULL, D3DMULTISAMPLE_NONE, 0, 0, colourless.out(),
                                             nullptr),
                  D3D_OK);
    }
    Ref<IDirect3DTexture9> depth;
    ASSERT_EQ(device->CreateTexture(size, size, 1, D3DUSAGE_DEPTHSTENCIL, D3DFMT_INTZ, D3DPOOL_DEFAULT, depth.out(),
                                    nullptr),
              D3D_OK);
    Ref<IDirect3DSurface9> depth_surface;
    depth->GetSurfaceLevel(0, depth_surface.out());
    ASSERT_EQ(device->SetRenderTarget(0, colourless.get()), D3D_OK);
    ASSERT_EQ(device->SetDepthStencilSurface(depth_surface.get()), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3D_OK);
    const D3DVIEWPORT9 top_half = {0, 0, size, size / 2, 0, 1};
    device->SetViewport(&top_half);
    draw_full(Ref<IDirect3DPixelShader9>(pixel_shader("#version 330 core\nvoid main() { out_COLOR0 = vec4(1.0); }\n"))
                  .get(),
              0.5f);

    device->SetDepthStencilSurface(nullptr);
    device->SetRenderTarget(0, back.get());
    EXPECT_EQ(read_back().at(5, 5), D3DCOLOR_XRGB(1, 2, 3));
    Ref<IDirect3DTexture9> read_target(float_target(size, size));
    device->SetRenderState(D3DRS_ZENABLE, 0);
    device->SetTexture(0, depth.get());
    draw_full(Ref<IDirect3DPixelShader9>(pixel_shader(fetch_code)).get());
    const Floats read = read_floats(read_target.get());
    EXPECT_NEAR(read.at(4, 2)[0], 0.5f, 1e-4f);
    EXPECT_NEAR(read.at(4, 12)[0], 1.0f, 1e-4f);
}

INSTANTIATE_TEST_SUITE_P(SurfaceOrTexture, NullTargetTest, ::testing::Bool());

} // namespace
} // namespace d3d9::testing
