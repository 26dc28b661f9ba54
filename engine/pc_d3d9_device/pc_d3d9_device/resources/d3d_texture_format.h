#pragma once
// Engine pixel formats to Direct3D formats the adapter accepts: per engine format a list
// of candidates, first preferred, and the map back from a Direct3D format.
#include "korvelx/collections/idstring.h"
#include "korvelx/image/pixel_format.h"
#include "platform/d3d9/d3d9.h"

#include <cstdint>
#include <vector>

namespace kvl::wd3d {

class D3DRenderDevice;

struct TextureFormatPick {
    d3d9::D3DFORMAT format = d3d9::D3DFMT_UNKNOWN;
    // The engine format of the pick; UNKNOWN when the engine has none for it.
    PixelFormat pixel_format = UNKNOWN;
};

// The candidates of an engine format (empty for 32 and beyond). Rows 19 to 31 are
// filled from the capability flags "intz", "nv_chip" and "nv_shadow_buffer" of the
// rendering environment on the first format request of the process.
const std::vector<d3d9::D3DFORMAT>& texture_format_candidates(PixelFormat format);

// The engine format of a Direct3D format; "DXT1" answers DXT1A when the request was for
// DXT1A. UNKNOWN for a format the engine has no number for.
PixelFormat engine_pixel_format(d3d9::D3DFORMAT format, PixelFormat requested = UNKNOWN);

// The first candidate that the adapter accepts for the usage and resource type.
// Throws CapabilityViolationException when none does and D3DCallFailedException when
// the format check fails in another way.
TextureFormatPick find_texture_format(D3DRenderDevice& device, d3d9::D3DRESOURCETYPE type, d3d9::DWORD usage,
                                      PixelFormat format);

// How many of the largest mip levels to drop for the category: 0 ("high"), 1
// ("medium") or 2, from the render settings "texture_quality_<category>", else
// "texture_quality_default".
uint32_t texture_quality_skip(idstring category);

// Test hook: forget the filled rows so the next request reads the flags again.
void reset_texture_format_table_for_tests();

} // namespace kvl::wd3d
