#include "pc_d3d9_device/resources/d3d_texture_format.h"

#include "pc_d3d9_device/device/d3d_exceptions.h"
#include "pc_d3d9_device/device/d3d_render_device.h"

#include "korvelx/render/rendering_environment.h"
#include "korvelx/script/binding/variant_map.h"

#include <array>
#include <cstring>

namespace kvl::wd3d {

using namespace d3d9;

namespace {

using CandidateRow = std::vector<D3DFORMAT>;

const CandidateRow texture_format_row_0 = {D3DFMT_R8G8B8,   D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_R5G6B5,
                                           D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4};

// Rows 0 to 18 never change; 19 to 31 are filled from the capability flags once.
std::array<CandidateRow, UNKNOWN> texture_format_table = {
    texture_format_row_0,
    CandidateRow{D3DFMT_A8, D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4, D3DFMT_A1R5G5B5},
    CandidateRow{D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4, D3DFMT_X8R8G8B8,
                 D3DFMT_A8R8G8B8},
    CandidateRow{D3DFMT_R5G6B5, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5,
                 D3DFMT_A4R4G4B4},
    CandidateRow{D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5, D3DFMT_R5G6B5, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8,
                 D3DFMT_A4R4G4B4},
    CandidateRow{D3DFMT_A1R5G5B5, D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4},
    CandidateRow{D3DFMT_A4R4G4B4, D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8},
    CandidateRow{D3DFMT_A4R4G4B4, D3DFMT_A8R8G8B8, D3DFMT_A1R5G5B5},
    CandidateRow{D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4, D3DFMT_A1R5G5B5},
    texture_format_row_0,
    CandidateRow{D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5,
                 D3DFMT_A4R4G4B4},
    CandidateRow{D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4, D3DFMT_A1R5G5B5},
    CandidateRow{D3DFMT_L8},
    CandidateRow{},
    CandidateRow{D3DFMT_A8L8},
    CandidateRow{D3DFMT_V8U8},
    CandidateRow{D3DFMT_R32F},
    CandidateRow{D3DFMT_A16B16G16R16F},
    CandidateRow{D3DFMT_A32B32G32R32F},
};
bool texture_format_rows_filled = false;

bool texture_format_capability(const VariantMap* capabilities, const char* key) {
    if (!capabilities)
        return false;
    const auto it = capabilities->find(idstring(key));
    return it != capabilities->end() && it->second.is_bool() && it->second.as_bool();
}

void fill_texture_format_rows() {
    const RenderingEnvironment* environment = RenderingEnvironment::instance();
    const VariantMap* capabilities = environment ? environment->capabilities : nullptr;
    const bool intz = texture_format_capability(capabilities, "intz");
    const bool nvidia_depth = texture_format_capability(capabilities, "nv_chip") ||
                              texture_format_capability(capabilities, "nv_shadow_buffer");
    auto& t = texture_format_table;
    t[D24S8] =
        intz ? CandidateRow{D3DFMT_INTZ, D3DFMT_D24S8} : CandidateRow{D3DFMT_D24S8};
    t[DXT1] = {D3DFMT_DXT1,     D3DFMT_R5G6B5,   D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5,
               D3DFMT_A4R4G4B4, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8};
    t[DXT1A] = {D3DFMT_DXT1, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4, D3DFMT_A8R8G8B8};
    t[DXT2] = {D3DFMT_DXT2, D3DFMT_A4R4G4B4, D3DFMT_A1R5G5B5, D3DFMT_A8R8G8B8};
    t[DXT3] = {D3DFMT_DXT3, D3DFMT_A4R4G4B4, D3DFMT_A1R5G5B5, D3DFMT_A8R8G8B8};
    t[DXT4] = {D3DFMT_DXT4, D3DFMT_A4R4G4B4, D3DFMT_A8R8G8B8, D3DFMT_A1R5G5B5};
    t[DXT5] = {D3DFMT_DXT5, D3DFMT_A4R4G4B4, D3DFMT_A8R8G8B8, D3DFMT_A1R5G5B5};
    t[ATI2] = {D3DFMT_ATI2};
    t[SHADOWMAP] = nvidia_depth ? CandidateRow{D3DFMT_D24S8, D3DFMT_R32F} : CandidateRow{D3DFMT_DF16, D3DFMT_R32F};
    t[PIXEL_FORMAT_28] = {};
    t[HDR_ACCUMULATION] = {D3DFMT_A16B16G16R16F};
    t[VARIANCE_SHADOWMAP] = {};
    t[PIXEL_FORMAT_31] = {D3DFMT_NULL};
    texture_format_rows_filled = true;
}

const CandidateRow texture_format_no_candidates;

} // namespace

const std::vector<D3DFORMAT>& texture_format_candidates(PixelFormat format) {
    if (!texture_format_rows_filled)
        fill_texture_format_rows();
    return format < UNKNOWN ? texture_format_table[format] : texture_format_no_candidates;
}

void reset_texture_format_table_for_tests() { texture_format_rows_filled = false; }

PixelFormat engine_pixel_format(D3DFORMAT format, PixelFormat requested) {
    switch (format) {
    case D3DFMT_A8R8G8B8: return A8R8G8B8;
    case D3DFMT_X8R8G8B8: return X8R8G8B8;
    case D3DFMT_R5G6B5: return R5G6B5;
    case D3DFMT_R8G8B8: return R8G8B8;
    case D3DFMT_X1R5G5B5: return X1R5G5B5;
    case D3DFMT_A1R5G5B5: return A1R5G5B5;
    case D3DFMT_A4R4G4B4: return A4R4G4B4;
    case D3DFMT_A8: return A8;
    case D3DFMT_A8P8: return A8P8;
    case D3DFMT_P8: return P8;
    case D3DFMT_V8U8: return V8U8;
    case D3DFMT_A8L8: return A8L8;
    case D3DFMT_R32F: return R32F;
    case D3DFMT_A16B16G16R16F: return A16B16G16R16F;
    case D3DFMT_A32B32G32R32F: return A32B32G32R32F;
    case D3DFMT_D24S8: return D24S8;
    case D3DFMT_DXT1: return requested == DXT1A ? DXT1A : DXT1;
    case D3DFMT_DXT3: return DXT3;
    case D3DFMT_DXT5: return DXT5;
    default: return UNKNOWN;
    }
}

TextureFormatPick find_texture_format(D3DRenderDevice& device, D3DRESOURCETYPE type, DWORD usage,
                                      PixelFormat format) {
    for (const D3DFORMAT candidate : texture_format_candidates(format)) {
        const HRESULT result = device.direct3d()->CheckDeviceFormat(device.adapter(), D3DDEVTYPE_HAL,
                                                                    device.adapter_format(), usage, type, candidate);
        if (SUCCEEDED(result))
            return {candidate, engine_pixel_format(candidate, format)};
        if (result != D3DERR_NOTAVAILABLE)
            throw D3DCallFailedException("Unexpected Direct3D error when enumerating available texture formats.",
                                         result);
    }
    throw CapabilityViolationException("Direct3D - Unknown capability violation exception.");
}

uint32_t texture_quality_skip(idstring category) {
    const RenderingEnvironment* environment = RenderingEnvironment::instance();
    const VariantMap* settings = environment ? environment->render_settings : nullptr;
    if (!settings)
        return 0;
    const char* quality = "";
    if (!category.empty())
        quality = settings->get_string(idstring::from_string("texture_quality_" + category.to_string()), "");
    if (!*quality)
        quality = settings->get_string(idstring("texture_quality_default"), "");
    if (!*quality || !std::strcmp(quality, "high") || !std::strcmp(quality, "HIGH"))
        return 0;
    if (!std::strcmp(quality, "medium") || !std::strcmp(quality, "MEDIUM"))
        return 1;
    return 2;
}

} // namespace kvl::wd3d
