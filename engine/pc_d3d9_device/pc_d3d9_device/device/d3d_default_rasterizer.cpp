#include "pc_d3d9_device/device/d3d_default_rasterizer.h"

namespace kvl::wd3d {

using namespace d3d9;

D3DRenderDevice::DefaultRasterizerSP& D3DRenderDevice::DefaultRasterizerSP::instance() {
    static DefaultRasterizerSP source;
    return source;
}

DWORD d3d_cull_mode(uint32_t mode) { return mode == 2 ? D3DCULL_CCW : mode == 1 ? D3DCULL_CW : D3DCULL_NONE; }

DWORD d3d_fill_mode(uint32_t mode) { return mode == 2 ? D3DFILL_SOLID : mode == 1 ? D3DFILL_WIREFRAME : D3DFILL_POINT; }

DWORD d3d_blend_factor(uint32_t index) {
    if (index <= 10)
        return D3DBLEND_ZERO + index;
    return index == 11 ? D3DBLEND_SRCALPHA : D3DBLEND_INVSRCALPHA;
}

DWORD d3d_blend_operation(uint32_t index) { return D3DBLENDOP_ADD + (index <= 4 ? index : 0); }

} // namespace kvl::wd3d
