#pragma once
// What the driver offers beyond the device's minimum, probed at every device
// start-up into the application's capability map.
#include "platform/d3d9/d3d9.h"

namespace kvl {
class VariantMap;
}

namespace kvl::wd3d {

constexpr d3d9::DWORD vendor_nvidia = 0x10DE;
constexpr d3d9::DWORD vendor_nvidia_alternate = 0x12D2;
constexpr d3d9::DWORD vendor_ati = 0x1002;

// Writes "nv_chip", "nv_depth_bound_test", "ati_chip", "ati_depth_texture_24",
// "ati_depth_texture_16", "nv_shadow_buffer", "null_surface", "max_anisotropy",
// "mrt_support", "ps_version", "textures_4096x4096_support", "intz" and, on NVIDIA
// and ATI adapters, "always_clear" (from korvelx.cfg). Format checks are made on the
// adapter with the display format X8R8G8B8.
void detect_render_caps(d3d9::IDirect3D9& direct3d, d3d9::UINT adapter, const d3d9::D3DCAPS9& caps,
                        VariantMap& capabilities);

} // namespace kvl::wd3d
