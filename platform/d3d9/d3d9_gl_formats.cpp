#include "platform/d3d9/d3d9_gl_formats.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <atomic>

namespace d3d9::gl {

namespace {

constexpr unsigned R = GL_RED, G = GL_GREEN, B = GL_BLUE, A = GL_ALPHA, ONE = GL_ONE, ZERO = GL_ZERO;

// Lock layouts are Direct3D's: names run from the most significant bits down, so
// A8R8G8B8 is the bytes B, G, R, A and the float formats hold R first in memory.
const FormatInfo formats[] = {
    {D3DFMT_A8R8G8B8, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, false, false, false, true, {}},
    {D3DFMT_X8R8G8B8, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, false, false, false, true, {R, G, B, ONE}},
    {D3DFMT_R5G6B5, GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2, false, false, false, true, {}},
    {D3DFMT_X1R5G5B5, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2, false, false, false, true,
     {R, G, B, ONE}},
    {D3DFMT_A1R5G5B5, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2, false, false, false, true, {}},
    {D3DFMT_A4R4G4B4, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 2, false, false, false, true, {}},
    {D3DFMT_L8, GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, false, false, false, false, {R, R, R, ONE}},
    {D3DFMT_A8, GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, false, false, false, false, {ZERO, ZERO, ZERO, R}},
    // A8L8: the low byte is the luminance, the high byte the alpha.
    {D3DFMT_A8L8, GL_RG8, GL_RG, GL_UNSIGNED_BYTE, 2, false, false, false, false, {R, R, R, G}},
    {D3DFMT_R32F, GL_R32F, GL_RED, GL_FLOAT, 4, false, false, false, true, {R, ONE, ONE, ONE}},
    {D3DFMT_A16B16G16R16F, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 8, false, false, false, true, {}},
    {D3DFMT_A32B32G32R32F, GL_RGBA32F, GL_RGBA, GL_FLOAT, 16, false, false, false, true, {}},
    {D3DFMT_DXT1, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, 8, true, false, false, false, {}},
    {D3DFMT_DXT3, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, 16, true, false, false, false, {}},
    {D3DFMT_DXT5, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, 16, true, false, false, false, {}},
    // Two channels of 4x4 blocks, the first block x, the second y; blue and alpha read one.
    {D3DFMT_ATI2, GL_COMPRESSED_RG_RGTC2, 0, 0, 16, true, false, false, false, {R, G, ONE, ONE}},
    {D3DFMT_D24S8, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4, false, true, true, false, {}},
    // A depth-stencil texture whose samples give the depth in every channel.
    {D3DFMT_INTZ, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4, false, true, true, false,
     {R, R, R, R}},
    {D3DFMT_D24X8, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, 4, false, true, false, false, {}},
    {D3DFMT_D16, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 2, false, true, false, false, {}},
    {D3DFMT_DF24, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, 4, false, true, false, false, {}},
    {D3DFMT_DF16, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 2, false, true, false, false, {}},
    // A render target without colour: draws write depth only.
    {D3DFMT_NULL, 0, 0, 0, 0, false, false, false, true, {}},
};

std::atomic<bool> srgb_textures{false};

} // namespace

const FormatInfo* find_format(D3DFORMAT format) {
    for (const FormatInfo& info : formats)
        if (info.format == format)
            return &info;
    return nullptr;
}

UINT row_pitch(const FormatInfo& info, UINT width) {
    return info.compressed ? std::max(1u, (width + 3) / 4) * info.block_bytes : width * info.block_bytes;
}

UINT level_bytes(const FormatInfo& info, UINT width, UINT height) {
    const UINT rows = info.compressed ? std::max(1u, (height + 3) / 4) : height;
    return row_pitch(info, width) * rows;
}

bool opaque(const FormatInfo& info) { return info.format == D3DFMT_X8R8G8B8 || info.format == D3DFMT_X1R5G5B5; }

void set_srgb_views(bool available) { srgb_textures = available; }
bool srgb_views() { return srgb_textures; }

bool srgb_capable(const FormatInfo& info) { return srgb_textures && info.internal_format == GL_RGBA8; }

void use_scratch_texture_unit() { glActiveTexture(GL_TEXTURE0 + scratch_texture_unit); }

unsigned make_srgb_view(const FormatInfo& info, unsigned target, unsigned texture, UINT levels, UINT layers) {
    if (!srgb_capable(info))
        return 0;
    use_scratch_texture_unit();
    unsigned view = 0;
    glGenTextures(1, &view);
    glTextureView(view, target, texture, GL_SRGB8_ALPHA8, 0, levels, 0, layers);
    // A view has parameters of its own.
    glBindTexture(target, view);
    glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, GLint(levels - 1));
    if (info.swizzle[3])
        glTexParameteri(target, GL_TEXTURE_SWIZZLE_A, GLint(info.swizzle[3]));
    glBindTexture(target, 0);
    return view;
}

} // namespace d3d9::gl
