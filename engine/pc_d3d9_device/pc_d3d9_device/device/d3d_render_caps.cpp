#include "pc_d3d9_device/device/d3d_render_caps.h"

#include "korvelx/script/binding/variant_map.h"
#include "korvelx/utility/engine_config.h"

namespace kvl::wd3d {

using namespace d3d9;

namespace {

bool caps_format_passes(IDirect3D9& direct3d, UINT adapter, DWORD usage, D3DRESOURCETYPE type, D3DFORMAT format) {
    return SUCCEEDED(direct3d.CheckDeviceFormat(adapter, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, usage, type, format));
}

bool caps_depth_texture(IDirect3D9& direct3d, UINT adapter, D3DFORMAT format) {
    return caps_format_passes(direct3d, adapter, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, format);
}

} // namespace

void detect_render_caps(IDirect3D9& direct3d, UINT adapter, const D3DCAPS9& caps, VariantMap& capabilities) {
    D3DADAPTER_IDENTIFIER9 identifier{};
    direct3d.GetAdapterIdentifier(adapter, 0, &identifier);
    const bool nvidia = identifier.VendorId == vendor_nvidia || identifier.VendorId == vendor_nvidia_alternate;
    const bool ati = identifier.VendorId == vendor_ati;

    // Other vendors may use INTZ and NULL whenever the format checks pass.
    bool intz_allowed = true;
    bool null_allowed = true;

    capabilities[idstring("nv_chip")] = nvidia;
    if (nvidia) {
        capabilities[idstring("nv_depth_bound_test")] =
            caps_format_passes(direct3d, adapter, 0, D3DRTYPE_SURFACE, D3DFMT_NVDB);
        intz_allowed = EngineConfig::get_bool("nv_intz", true);
        null_allowed = EngineConfig::get_bool("nv_null_surface", true);
        capabilities[idstring("always_clear")] = EngineConfig::get_bool("nv_always_clear", false);
    } else {
        capabilities[idstring("nv_depth_bound_test")] = false;
    }

    capabilities[idstring("ati_chip")] = ati;
    if (ati) {
        capabilities[idstring("ati_depth_texture_24")] = caps_depth_texture(direct3d, adapter, D3DFMT_DF24);
        capabilities[idstring("ati_depth_texture_16")] = caps_depth_texture(direct3d, adapter, D3DFMT_DF16);
        intz_allowed = EngineConfig::get_bool("ati_intz", true);
        null_allowed = EngineConfig::get_bool("ati_null_surface", true);
        capabilities[idstring("always_clear")] = EngineConfig::get_bool("ati_always_clear", false);
    } else {
        capabilities[idstring("ati_depth_texture_24")] = false;
        capabilities[idstring("ati_depth_texture_16")] = false;
    }

    capabilities[idstring("nv_shadow_buffer")] = caps_depth_texture(direct3d, adapter, D3DFMT_D24S8);
    capabilities[idstring("null_surface")] =
        null_allowed &&
        caps_format_passes(direct3d, adapter, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_NULL);
    capabilities[idstring("max_anisotropy")] = int32_t(caps.MaxAnisotropy);
    capabilities[idstring("mrt_support")] = caps.NumSimultaneousRTs > 3;
    capabilities[idstring("ps_version")] = int32_t((caps.PixelShaderVersion >> 8) & 0xFF);
    capabilities[idstring("textures_4096x4096_support")] =
        caps.MaxTextureWidth >= 4096 && caps.MaxTextureHeight >= 4096;
    capabilities[idstring("intz")] = intz_allowed && caps_depth_texture(direct3d, adapter, D3DFMT_INTZ);
}

} // namespace kvl::wd3d
