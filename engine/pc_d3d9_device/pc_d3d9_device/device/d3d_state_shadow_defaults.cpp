// The known state that every device start-up puts Direct3D into.
#include "pc_d3d9_device/device/d3d_state_shadow.h"

#include "korvelx/utility/log.h"

#include <algorithm>
#include <iterator>
#include <ostream>

namespace kvl::wd3d {

using namespace d3d9;

namespace {

struct ShadowDefault {
    uint32_t index;
    uint32_t value;
};

// Render-state number = value, in the order they are sent. Floats are bit patterns;
// culling starts clockwise, and POINTSIZE_MAX is the pattern 0x3FF00000.
const ShadowDefault shadow_render_state_defaults[] = {
    {7, 1}, {8, 3}, {9, 2}, {14, 1}, {15, 0}, {16, 1}, {19, 2}, {20, 1}, {22, 2}, {23, 4}, {24, 0}, {25, 8},
    {26, 0}, {27, 0}, {28, 0}, {29, 0}, {34, 0}, {35, 0}, {36, 0}, {37, 0}, {38, 0}, {48, 0}, {52, 0},
    {53, 1}, {54, 1}, {55, 1}, {56, 8}, {57, 0}, {58, 0xFFFFFFFF}, {59, 0xFFFFFFFF}, {60, 0}, {128, 0},
    {129, 0}, {130, 0}, {131, 0}, {132, 0}, {133, 0}, {134, 0}, {135, 0}, {198, 0}, {199, 0}, {200, 0},
    {201, 0}, {202, 0}, {203, 0}, {204, 0}, {205, 0}, {136, 1}, {137, 0}, {139, 0}, {140, 0}, {141, 1},
    {142, 1}, {143, 0}, {145, 0}, {146, 0}, {147, 0}, {148, 1}, {151, 0}, {152, 0}, {154, 0x3F800000},
    {155, 0x3F800000}, {156, 0}, {157, 0}, {158, 0x3F800000}, {159, 0}, {160, 0}, {161, 1}, {162, 0xFFFFFFFF},
    {163, 0}, {165, 0}, {166, 0x3FF00000}, {167, 0}, {168, 15}, {170, 0}, {171, 1}, {172, 3}, {173, 1},
    {174, 0}, {175, 0}, {176, 0}, {178, 0x3F800000}, {179, 0x3F800000}, {180, 0}, {181, 0}, {182, 0},
    {183, 0}, {184, 0}, {185, 0}, {186, 1}, {187, 1}, {188, 1}, {189, 8}, {190, 15}, {191, 15}, {192, 15},
    {193, 0xFFFFFFFF}, {194, 0}, {195, 0}, {206, 0}, {207, 2}, {208, 1}, {209, 1},
};

// Texture-stage type = value: colour and alpha operations disabled on every stage.
const ShadowDefault shadow_stage_defaults[] = {
    {1, 1},  {2, 2},  {3, 1},  {4, 1},  {5, 2},  {6, 1},  {7, 0},  {8, 0},  {9, 0},
    {10, 0}, {11, 0}, {22, 0}, {23, 0}, {24, 0}, {26, 0}, {27, 0}, {28, 1}, {32, 0},
};

// Sampler type = value.
const ShadowDefault shadow_sampler_defaults[] = {
    {1, 1}, {2, 1}, {3, 1}, {4, 0}, {5, 1}, {6, 1}, {7, 0}, {8, 0}, {9, 0}, {10, 1}, {11, 0}, {12, 0}, {13, 0},
};

struct ShadowFiltering {
    DWORD mag, min, mip;
};

// The best of linear/linear/linear, linear/linear/point, linear/linear/none that the
// caps allow; point filtering without mips otherwise.
ShadowFiltering shadow_default_filtering(DWORD filter_caps) {
    auto has = [filter_caps](DWORD bits) { return (filter_caps & bits) == bits; };
    const DWORD linear = D3DPTFILTERCAPS_MAGFLINEAR | D3DPTFILTERCAPS_MINFLINEAR;
    if (has(linear | D3DPTFILTERCAPS_MIPFLINEAR))
        return {D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR};
    if (has(linear | D3DPTFILTERCAPS_MIPFPOINT))
        return {D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_POINT};
    if (has(linear))
        return {D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_NONE};
    return {D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE};
}

uint32_t shadow_default_of(const ShadowDefault* begin, const ShadowDefault* end, uint32_t index) {
    const ShadowDefault* found =
        std::find_if(begin, end, [index](const ShadowDefault& entry) { return entry.index == index; });
    return found == end ? 0 : found->value;
}

} // namespace

uint32_t D3DStateShadow::render_state_default(uint32_t state) {
    return shadow_default_of(std::begin(shadow_render_state_defaults), std::end(shadow_render_state_defaults), state);
}

uint32_t D3DStateShadow::sampler_state_default(uint32_t type) {
    return shadow_default_of(std::begin(shadow_sampler_defaults), std::end(shadow_sampler_defaults), type);
}

uint32_t D3DStateShadow::stage_bound(const D3DCAPS9& caps) {
    return std::min<uint32_t>(caps.MaxTextureBlendStages, max_stages);
}

void D3DStateShadow::synchronize(IDirect3DDevice9& device, const D3DCAPS9& caps) {
    const uint32_t stages = stage_bound(caps);

    log_inf << "[D3D:RenderDevice]Synchronizing render states to ensure state shadow is correct\n" << std::endl;
    for (const ShadowDefault& entry : shadow_render_state_defaults)
        send_render_state(device, entry.index, entry.value);
    render_states.forget_changes();

    log_inf << "[D3D:RenderDevice]Synchronizing texture stage states" << std::endl;
    for (uint32_t stage = 0; stage < stages; ++stage) {
        for (const ShadowDefault& entry : shadow_stage_defaults)
            send_texture_stage_state(device, stage, entry.index, entry.value);
        send_texture_stage_state(device, stage, D3DTSS_TEXCOORDINDEX, stage);
    }
    stage_states.forget_changes();

    log_inf << "[D3D:RenderDevice]Synchronizing sampler stage states" << std::endl;
    for (uint32_t sampler = 0; sampler < stages; ++sampler)
        for (const ShadowDefault& entry : shadow_sampler_defaults)
            send_sampler_state(device, sampler, entry.index, entry.value);
    sampler_states.forget_changes();

    const ShadowFiltering filtering = shadow_default_filtering(caps.TextureFilterCaps);
    for (uint32_t sampler = 0; sampler < stages; ++sampler) {
        set_sampler_state(sampler, D3DSAMP_MAGFILTER, filtering.mag);
        set_sampler_state(sampler, D3DSAMP_MINFILTER, filtering.min);
        set_sampler_state(sampler, D3DSAMP_MIPFILTER, filtering.mip);
    }
    flush_sampler_states(device);
}

void D3DStateShadow::send_max_anisotropy(IDirect3DDevice9& device, const D3DCAPS9& caps, uint32_t anisotropy) {
    const uint32_t stages = stage_bound(caps);
    for (uint32_t sampler = 0; sampler < stages; ++sampler)
        send_sampler_state(device, sampler, D3DSAMP_MAXANISOTROPY, anisotropy);
}

} // namespace kvl::wd3d
