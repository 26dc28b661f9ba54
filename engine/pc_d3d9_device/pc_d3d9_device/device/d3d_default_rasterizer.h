#pragma once
// The rasterizer source of atoms without one, and how a rasterizer source's encodings
// become Direct3D values.
#include "pc_d3d9_device/device/d3d_render_device.h"

#include "korvelx/materials/rasterizer_sp.h"

namespace kvl::wd3d {

class D3DRenderDevice::DefaultRasterizerSP : public RasterizerSP {
public:
    uint32_t cull_mode() override { return 1; }
    uint32_t fill_mode() override { return 2; }
    uint32_t depth_mode() override { return 2; }
    uint32_t source_blend() override { return 1; }
    uint32_t destination_blend() override { return 0; }
    uint32_t texture_wrap(uint32_t) override { return 0; }

    // The one instance of the process.
    static DefaultRasterizerSP& instance();
};

// 2 counter-clockwise, 1 clockwise, else none.
d3d9::DWORD d3d_cull_mode(uint32_t mode);
// 2 solid, 1 wireframe, else points.
d3d9::DWORD d3d_fill_mode(uint32_t mode);
// Indices 0 to 10 are the blend factors from ZERO on; 11 source alpha, 12 its inverse.
d3d9::DWORD d3d_blend_factor(uint32_t index);
// Indices 0 to 4: add, subtract, reverse subtract, min, max.
d3d9::DWORD d3d_blend_operation(uint32_t index);

} // namespace kvl::wd3d
