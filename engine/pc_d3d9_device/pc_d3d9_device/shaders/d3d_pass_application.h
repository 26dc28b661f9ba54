#pragma once
// Applying one pass of a shader to a drawn item, as frame drawing does before each draw:
// the pass's render states when the pass changes, the pixel shader and its sampler
// states when they change, both binders, the vertex declaration and the vertex shader.
// Nothing is sent that the device already has.
#include "korvelx/collections/idstring.h"

#include "platform/d3d9/d3d9.h"

#include <cstdint>

namespace kvl {
class ShaderParameterSource;
} // namespace kvl

namespace kvl::wd3d {

class D3DRenderDevice;
class D3DShader;
class D3DShaderPass;

// Pass `pass_number` of the shader's technique named like the layer, applied for the
// item's source with the item's vertex declaration. Answers the pass, or null when
// there is nothing to draw: no technique of the layer's name, no such pass, a pass
// without shader objects, or no declaration. The per-item extras of frame drawing and
// then flush_pass_states follow before the draw.
D3DShaderPass* apply_shader_pass(D3DRenderDevice& device, ShaderParameterSource* source, const D3DShader& shader,
                                 uint32_t pass_number, idstring layer,
                                 d3d9::IDirect3DVertexDeclaration9* declaration);

// Sends the pending render, texture-stage and sampler states.
void flush_pass_states(D3DRenderDevice& device);

} // namespace kvl::wd3d
