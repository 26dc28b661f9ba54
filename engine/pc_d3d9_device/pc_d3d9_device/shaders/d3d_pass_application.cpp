#include "pc_d3d9_device/shaders/d3d_pass_application.h"

#include "pc_d3d9_device/device/d3d_render_device.h"
#include "pc_d3d9_device/shaders/d3d_shader_data.h"
#include "pc_d3d9_device/shaders/d3d_shader_pass.h"

namespace kvl::wd3d {

using namespace d3d9;

D3DShaderPass* apply_shader_pass(D3DRenderDevice& device, ShaderParameterSource* source, const D3DShader& shader,
                                 uint32_t pass_number, idstring layer, IDirect3DVertexDeclaration9* declaration) {
    D3DShaderPass* pass = shader.find_pass(layer, pass_number);
    if (!pass || !pass->vertex_shader || !pass->pixel_shader)
        return nullptr;
    IDirect3DDevice9* d3d = device.device();
    D3DBoundStateCache& bound = device.bound_state();

    // Items drawn in a row with one pass share the render states of the first of them.
    if (bound.pass != pass) {
        bound.pass = pass;
        pass->queue_render_states(device, source);
    }
    D3DPixelShader& pixel_shader = *pass->pixel_shader;
    if (bound.pixel_shader != pixel_shader.shader()) {
        d3d->SetPixelShader(pixel_shader.shader());
        bound.pixel_shader = pixel_shader.shader();
    }
    if (bound.pixel_shader_object != &pixel_shader) {
        // The depth buffer cannot be sampled while it is the target being drawn into.
        if (const void* depth = device.depth_buffer())
            for (DWORD sampler = 0; sampler < D3DBoundStateCache::sampler_count; ++sampler)
                if (bound.samplers[sampler].texture == depth) {
                    d3d->SetTexture(sampler, nullptr);
                    bound.samplers[sampler] = {};
                    break;
                }
        pixel_shader.reset_texture_coordinate_indices();
        bound.pixel_shader_object = &pixel_shader;
        pass->queue_sampler_states(device, source);
    }
    pixel_shader.bind(source);

    if (!declaration)
        return nullptr;
    if (bound.vertex_declaration != declaration) {
        d3d->SetVertexDeclaration(declaration);
        bound.vertex_declaration = declaration;
    }
    D3DCustomVertexShader& vertex_shader = *pass->vertex_shader;
    if (bound.vertex_shader != vertex_shader.shader()) {
        d3d->SetVertexShader(vertex_shader.shader());
        bound.vertex_shader = vertex_shader.shader();
    }
    vertex_shader.bind(source);
    return pass;
}

void flush_pass_states(D3DRenderDevice& device) {
    device.flush_render_states();
    device.flush_texture_stage_states();
    device.flush_sampler_states();
}

} // namespace kvl::wd3d
