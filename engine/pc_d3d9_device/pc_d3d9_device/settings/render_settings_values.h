#pragma once
// The render settings the renderer derives: the published mode, the lighting
// resolution and the quality levels detected from the hardware.
#include "pc_d3d9_device/device/d3d_render_device_parameters.h"
#include "pc_d3d9_device/settings/hardware_enumeration.h"

#include <cstdint>

namespace kvl {
class VariantMap;
}

namespace kvl::wd3d {

// "resolution", "fullscreen", "adapter_index", "adapter", and "modes": the modes of the
// adapter at the parameters' index as a list of vectors (empty when there is none).
void publish_mode(const D3DRenderDeviceParameters& parameters, const HardwareConfiguration& adapters,
                  VariantMap& settings);

// "lighting_resolution" (the resolution held to "max_lighting_resolution_width" and
// "max_lighting_resolution_height" of korvelx.cfg) and "lowres_lighting".
void store_lighting_resolution(VariantMap& settings, float width, float height);

// GPU categories as the system information reports them.
enum GpuCategory : int32_t { GPU_HIGHEND = 0, GPU_RECOMMENDED = 1, GPU_MINIMAL = 2 };

// "texture_quality" from the video memory, and "effect_quality", "max_anisotropy",
// "post_effect_quality" and "shadow_quality" from the GPU category and the device's
// maximum anisotropy. Another category leaves those four as they are.
void autodetect_render_settings(VariantMap& settings, int32_t video_memory_mb, int32_t gpu_category,
                                int32_t max_anisotropy);

} // namespace kvl::wd3d
