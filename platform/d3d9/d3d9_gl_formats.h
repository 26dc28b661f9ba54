#pragma once
// How each Direct3D format the layer holds is stored in GL and laid out in locked memory.
#include "platform/d3d9/d3d9_values.h"

namespace d3d9::gl {

struct FormatInfo {
    D3DFORMAT format = D3DFMT_UNKNOWN;
    unsigned internal_format = 0; // GL internal format; 0 for none (the colourless "NULL" target)
    unsigned pixel_format = 0;    // GL format for uploads and read-back; 0 when compressed
    unsigned pixel_type = 0;
    unsigned block_bytes = 0; // bytes per texel, or per 4x4 block when compressed
    bool compressed = false;
    bool depth = false;
    bool stencil = false;
    bool render_target = false; // may be drawn into
    // What a shader reads in red, green, blue and alpha (GL swizzle sources, GL_ZERO
    // among them); all four 0 keep GL's.
    unsigned swizzle[4] = {0, 0, 0, 0};
};

// Answers null for a format the layer cannot hold.
const FormatInfo* find_format(D3DFORMAT format);
// Bytes between rows of a level (block rows when compressed), and bytes of the level.
UINT row_pitch(const FormatInfo& info, UINT width);
UINT level_bytes(const FormatInfo& info, UINT width, UINT height);
// X8 formats: alpha reads as one.
bool opaque(const FormatInfo& info);
// A8R8G8B8 and X8R8G8B8 textures get an sRGB view of the same storage when the driver
// has texture views: sampling through it decodes (D3DSAMP_SRGBTEXTURE), drawing through
// it encodes (D3DRS_SRGBWRITEENABLE). Without views both states are only recorded.
void set_srgb_views(bool available);
bool srgb_views();
bool srgb_capable(const FormatInfo& info);
// A view of a texture's storage that reads and writes it as sRGB; 0 when it cannot have one.
unsigned make_srgb_view(const FormatInfo& info, unsigned target, unsigned texture, UINT levels, UINT layers);

// The layer makes and fills textures on a unit of its own, past the sixteen stages, so
// that every stage keeps the texture the device records for it. Makes it the active unit.
constexpr UINT scratch_texture_unit = 16;
void use_scratch_texture_unit();

} // namespace d3d9::gl
