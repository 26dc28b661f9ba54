#include "pc_d3d9_device/shaders/d3d_shader_binder_link.h"

#include "pc_d3d9_device/shaders/d3d_variable_binder.h"

namespace kvl::wd3d {

void ShaderBinderDeleter::operator()(D3DVariableBinder* binder) const { delete binder; }

ShaderBinderPointer make_shader_binder(D3DRenderDevice& device, d3d9::ID3DXConstantTable* table) {
    return ShaderBinderPointer(new D3DVariableBinder(&device, table));
}

void apply_shader_binder(D3DVariableBinder* binder, ShaderParameterSource* source) {
    if (binder)
        binder->apply(source);
}

} // namespace kvl::wd3d
