#include "pc_d3d9_device/d3d_shader_binder_link.h"

namespace kvl::wd3d {

void ShaderBinderDeleter::operator()(D3DVariableBinder*) const {}

ShaderBinderPointer make_shader_binder(D3DRenderDevice&, d3d9::ID3DXConstantTable* table) {
    table->Release();
    return ShaderBinderPointer();
}

void apply_shader_binder(D3DVariableBinder*, ShaderParameterSource*) {}

} // namespace kvl::wd3d
