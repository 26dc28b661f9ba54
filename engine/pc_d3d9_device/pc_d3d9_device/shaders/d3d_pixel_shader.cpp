#include "pc_d3d9_device/shaders/d3d_pixel_shader.h"

#include "pc_d3d9_device/device/d3d_exceptions.h"
#include "pc_d3d9_device/device/d3d_render_device.h"

namespace kvl::wd3d {

using namespace d3d9;

D3DPixelShader::D3DPixelShader(D3DRenderDevice& device, ID3DXBuffer* code) : _device(&device) {
    _shader = device.shader_cache().create_pixel_shader(code);
    try {
        ID3DXConstantTable* table = nullptr;
        if (FAILED(D3DXGetShaderConstantTable(static_cast<const DWORD*>(code->GetBufferPointer()), &table)) || !table)
            throw CapabilityViolationException(
                "[D3DPixelShader] Failed getting shader constant table for pixel shader.");
        _binder = make_shader_binder(device, table);
    } catch (...) {
        device.shader_cache().release_pixel_shader(_shader);
        throw;
    }
}

D3DPixelShader::~D3DPixelShader() {
    _device->bound_state().forget(this);
    _binder.reset();
    _device->shader_cache().release_pixel_shader(_shader);
}

void D3DPixelShader::reset_texture_coordinate_indices() {
    // The shadow's tables hold 16 stages; an adapter reporting more must not write past them.
    const uint32_t stages = D3DStateShadow::stage_bound(_device->caps());
    for (uint32_t stage = 0; stage < stages; ++stage)
        _device->state_shadow().set_texture_stage_state(stage, D3DTSS_TEXCOORDINDEX, stage);
}

} // namespace kvl::wd3d
