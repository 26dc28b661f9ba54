#pragma once
// The device's copy of what it last told Direct3D about render, texture-stage and
// sampler states. Users set wanted values in place; a flush sends only the entries
// whose wanted value differs from the applied one, so an unchanged value is never
// sent twice. Fixed arrays and change lists: setting and flushing never allocate.
#include "platform/d3d9/d3d9.h"

#include <cstddef>
#include <cstdint>

namespace kvl::wd3d {

// One kind of state: wanted and applied values by index, a flag per index saying it
// is already in the change list, and the list in the order of first change.
template <size_t N>
struct D3DStateTable {
    static constexpr size_t size = N;

    uint32_t wanted[N] = {};
    uint32_t applied[N] = {};
    uint8_t listed[N] = {};
    uint16_t changes[N] = {};
    uint32_t change_count = 0;

    void set(size_t index, uint32_t value) {
        if (!listed[index] && value != wanted[index]) {
            listed[index] = 1;
            changes[change_count++] = uint16_t(index);
        }
        wanted[index] = value;
    }
    // Start-up: both copies take the value that is being sent.
    void store(size_t index, uint32_t value) { wanted[index] = applied[index] = value; }
    void forget_changes() {
        for (size_t i = 0; i < N; ++i)
            listed[i] = 0;
        change_count = 0;
    }
    // Calls send(index, value) for every listed entry whose wanted value differs
    // from the applied one, in list order; the list is empty afterwards.
    template <class Send>
    void flush(Send&& send) {
        for (uint32_t i = 0; i < change_count; ++i) {
            const uint16_t index = changes[i];
            listed[index] = 0;
            if (wanted[index] != applied[index]) {
                applied[index] = wanted[index];
                send(index, applied[index]);
            }
        }
        change_count = 0;
    }
};

class D3DStateShadow {
public:
    // Render-state numbers 0 to 209; 16 stages of 64 types; 16 samplers of 16 types.
    static constexpr size_t render_state_count = 210;
    static constexpr size_t max_stages = 16;
    static constexpr size_t stage_types = 64;
    static constexpr size_t sampler_types = 16;

    // Out-of-range numbers are a failed check: they would write past the arrays.
    void set_render_state(uint32_t state, uint32_t value);
    void set_texture_stage_state(uint32_t stage, uint32_t type, uint32_t value);
    void set_sampler_state(uint32_t sampler, uint32_t type, uint32_t value);

    uint32_t render_state(uint32_t state) const;
    uint32_t texture_stage_state(uint32_t stage, uint32_t type) const;
    uint32_t sampler_state(uint32_t sampler, uint32_t type) const;

    void flush_render_states(d3d9::IDirect3DDevice9& device);
    void flush_texture_stage_states(d3d9::IDirect3DDevice9& device);
    void flush_sampler_states(d3d9::IDirect3DDevice9& device);

    // Start-up: send the value and record it as both wanted and applied.
    void send_render_state(d3d9::IDirect3DDevice9& device, uint32_t state, uint32_t value);
    void send_texture_stage_state(d3d9::IDirect3DDevice9& device, uint32_t stage, uint32_t type, uint32_t value);
    void send_sampler_state(d3d9::IDirect3DDevice9& device, uint32_t sampler, uint32_t type, uint32_t value);

    // Device start-up: every default sent and recorded as applied, the change lists
    // emptied, then the default filtering chosen from the filter caps and flushed.
    // Stages and samplers run up to MaxTextureBlendStages, but never past the 16
    // that the tables hold.
    void synchronize(d3d9::IDirect3DDevice9& device, const d3d9::D3DCAPS9& caps);
    // MAXANISOTROPY sent to every sampler below the stage bound.
    void send_max_anisotropy(d3d9::IDirect3DDevice9& device, const d3d9::D3DCAPS9& caps, uint32_t anisotropy);
    // The stages and samplers that start-up sets: MaxTextureBlendStages, at most 16.
    static uint32_t stage_bound(const d3d9::D3DCAPS9& caps);
    // The value start-up sends for a render state or a sampler's state type (filtering
    // aside); 0 for one that start-up leaves alone.
    static uint32_t render_state_default(uint32_t state);
    static uint32_t sampler_state_default(uint32_t type);

    D3DStateTable<render_state_count> render_states;
    D3DStateTable<max_stages * stage_types> stage_states;
    D3DStateTable<max_stages * sampler_types> sampler_states;
};

class D3DShaderPass;

// What is bound beside the shadow, so that unchanged bindings are not sent again.
struct D3DBoundStateCache {
    static constexpr size_t sampler_count = 16;
    static constexpr size_t render_target_count = 4;

    struct SamplerBinding {
        const void* texture = nullptr; // the engine texture
        d3d9::IDirect3DBaseTexture9* device_copy = nullptr;
    };

    SamplerBinding samplers[sampler_count];
    const void* render_targets[render_target_count] = {};
    const void* depth_stencil = nullptr;
    d3d9::IDirect3DVertexDeclaration9* vertex_declaration = nullptr;
    d3d9::IDirect3DVertexShader9* vertex_shader = nullptr;
    d3d9::IDirect3DPixelShader9* pixel_shader = nullptr;
    const void* pixel_shader_object = nullptr;
    const D3DShaderPass* pass = nullptr;
    uint32_t stream_frequencies[2] = {1, 1};
    // An atom's rasterizer states are in the shadow (its template binds shader parameters).
    bool rasterizer_states = false;

    // Everything unbound, both frequencies 1.
    void clear() { *this = D3DBoundStateCache{}; }
    // An object about to be freed is bound no longer: one made later at its address
    // must not pass for it and go unsent.
    void forget(const void* object) {
        if (vertex_declaration == object)
            vertex_declaration = nullptr;
        if (vertex_shader == object)
            vertex_shader = nullptr;
        if (pixel_shader == object)
            pixel_shader = nullptr;
        if (pixel_shader_object == object)
            pixel_shader_object = nullptr;
        if (pass == object)
            pass = nullptr;
    }
};

} // namespace kvl::wd3d
