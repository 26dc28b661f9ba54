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
    // What a shader reads in red, green, blue and alpha (GL swizzle sources); 0 keeps GL's.
    unsigned swizzle[4] = {0, 0, 0, 0};
};

// Answers null for a format the layer cannot hold.
const FormatInfo* find_format(D3DFORMAT format);
// Bytes between rows of a level (block rows when compressed), and bytes of the level.
UINT row_pitch(const FormatInfo& info, UINT width);
UINT level_bytes(const FormatInfo& info, UINT width, UINT height);
// X8 formats: alpha reads as one.
bool opaque(const FormatInfo& info);
// A8R8G8B8 and X8R8G8B8 are stored as sRGB-encoded GL textures so that sampler and
// render states can switch the conversions on; a plain store when the driver cannot skip
// the decoding. Decided once by the first device.
void set_srgb_storage(bool available);
bool srgb_storage();
unsigned gl_internal_format(const FormatInfo& info);

} // namespace d3d9::gl
