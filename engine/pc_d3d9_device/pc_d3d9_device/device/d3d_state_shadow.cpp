#include "pc_d3d9_device/device/d3d_state_shadow.h"

#include "korvelx/utility/error.h"

namespace kvl::wd3d {

using namespace d3d9;

namespace {

size_t shadow_render_index(uint32_t state) {
    KVL_CHECK_MSG(state < D3DStateShadow::render_state_count, "render state out of range");
    return state;
}

size_t shadow_stage_index(uint32_t stage, uint32_t type) {
    KVL_CHECK_MSG(stage < D3DStateShadow::max_stages && type < D3DStateShadow::stage_types,
                  "texture stage state out of range");
    return size_t(stage) * D3DStateShadow::stage_types + type;
}

size_t shadow_sampler_index(uint32_t sampler, uint32_t type) {
    KVL_CHECK_MSG(sampler < D3DStateShadow::max_stages && type < D3DStateShadow::sampler_types,
                  "sampler state out of range");
    return size_t(sampler) * D3DStateShadow::sampler_types + type;
}

} // namespace

void D3DStateShadow::set_render_state(uint32_t state, uint32_t value) {
    render_states.set(shadow_render_index(state), value);
}

void D3DStateShadow::set_texture_stage_state(uint32_t stage, uint32_t type, uint32_t value) {
    stage_states.set(shadow_stage_index(stage, type), value);
}

void D3DStateShadow::set_sampler_state(uint32_t sampler, uint32_t type, uint32_t value) {
    sampler_states.set(shadow_sampler_index(sampler, type), value);
}

uint32_t D3DStateShadow::render_state(uint32_t state) const { return render_states.wanted[shadow_render_index(state)]; }

uint32_t D3DStateShadow::texture_stage_state(uint32_t stage, uint32_t type) const {
    return stage_states.wanted[shadow_stage_index(stage, type)];
}

uint32_t D3DStateShadow::sampler_state(uint32_t sampler, uint32_t type) const {
    return sampler_states.wanted[shadow_sampler_index(sampler, type)];
}

void D3DStateShadow::flush_render_states(IDirect3DDevice9& device) {
    render_states.flush(
        [&](size_t index, uint32_t value) { device.SetRenderState(D3DRENDERSTATETYPE(index), value); });
}

void D3DStateShadow::flush_texture_stage_states(IDirect3DDevice9& device) {
    stage_states.flush([&](size_t index, uint32_t value) {
        device.SetTextureStageState(DWORD(index / stage_types), D3DTEXTURESTAGESTATETYPE(index % stage_types), value);
    });
}

void D3DStateShadow::flush_sampler_states(IDirect3DDevice9& device) {
    sampler_states.flush([&](size_t index, uint32_t value) {
        device.SetSamplerState(DWORD(index / sampler_types), D3DSAMPLERSTATETYPE(index % sampler_types), value);
    });
}

void D3DStateShadow::send_render_state(IDirect3DDevice9& device, uint32_t state, uint32_t value) {
    render_states.store(shadow_render_index(state), value);
    device.SetRenderState(D3DRENDERSTATETYPE(state), value);
}

void D3DStateShadow::send_texture_stage_state(IDirect3DDevice9& device, uint32_t stage, uint32_t type,
                                              uint32_t value) {
    stage_states.store(shadow_stage_index(stage, type), value);
    device.SetTextureStageState(stage, D3DTEXTURESTAGESTATETYPE(type), value);
}

void D3DStateShadow::send_sampler_state(IDirect3DDevice9& device, uint32_t sampler, uint32_t type, uint32_t value) {
    sampler_states.store(shadow_sampler_index(sampler, type), value);
    device.SetSamplerState(sampler, D3DSAMPLERSTATETYPE(type), value);
}

} // namespace kvl::wd3d
