#pragma once
// How a shader object holds and runs the variable binder of its constants.
#include "platform/d3d9/d3d9.h"

#include <memory>

namespace kvl {
class ShaderParameterSource;
} // namespace kvl

namespace kvl::wd3d {

class D3DRenderDevice;
class D3DVariableBinder;

struct ShaderBinderDeleter {
    void operator()(D3DVariableBinder* binder) const;
};
using ShaderBinderPointer = std::unique_ptr<D3DVariableBinder, ShaderBinderDeleter>;

// Takes over the table's reference; raises what the binder's compilation raises.
ShaderBinderPointer make_shader_binder(D3DRenderDevice& device, d3d9::ID3DXConstantTable* table);
// Runs the binder for the drawn item; a null binder does nothing.
void apply_shader_binder(D3DVariableBinder* binder, ShaderParameterSource* source);

} // namespace kvl::wd3d
