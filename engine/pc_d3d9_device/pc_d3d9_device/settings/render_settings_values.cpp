#include "pc_d3d9_device/settings/render_settings_values.h"

#include "korvelx/script/binding/variant_map.h"
#include "korvelx/script/values/vector3_script.h"
#include "korvelx/utility/engine_config.h"
#include "korvelx/utility/log.h"

#include <algorithm>

namespace kvl::wd3d {

namespace {

Variant render_settings_vector(float x, float y, float z) { return Variant(ScriptVector3(Vector3(x, y, z))); }

const char* settings_texture_quality_for(int32_t video_memory_mb) {
    if (video_memory_mb >= 512)
        return "high";
    if (video_memory_mb >= 256)
        return "medium";
    return "low";
}

} // namespace

void publish_mode(const D3DRenderDeviceParameters& parameters, const HardwareConfiguration& adapters,
                  VariantMap& settings) {
    settings[idstring("resolution")] = render_settings_vector(parameters.resolution_size[0], parameters.resolution_size[1],
                                                       float(parameters.refresh_rate_hz));
    settings[idstring("fullscreen")] = Variant(!parameters.windowed_mode);
    settings[idstring("adapter_index")] = Variant(parameters.adapter_index);
    settings[idstring("adapter")] = Variant(parameters.adapter);
    Variant::List modes;
    if (parameters.adapter_index >= 0 && size_t(parameters.adapter_index) < adapters.size())
        for (const HardwareMode& mode : adapters[size_t(parameters.adapter_index)].modes)
            modes.push_back(render_settings_vector(mode.width, mode.height, float(mode.refresh_rate)));
    settings[idstring("modes")] = Variant(std::move(modes));
}

void store_lighting_resolution(VariantMap& settings, float width, float height) {
    const int whole_width = int(width);
    const int whole_height = int(height);
    const int lighting_width = std::min(whole_width, EngineConfig::get_int("max_lighting_resolution_width", whole_width));
    const int lighting_height =
        std::min(whole_height, EngineConfig::get_int("max_lighting_resolution_height", whole_height));
    settings[idstring("lighting_resolution")] = render_settings_vector(float(lighting_width), float(lighting_height), 0.0f);
    settings[idstring("lowres_lighting")] = Variant(lighting_width < whole_width || lighting_height < whole_height);
}

void autodetect_render_settings(VariantMap& settings, int32_t video_memory_mb, int32_t gpu_category,
                                int32_t max_anisotropy) {
    const char* texture_quality = settings_texture_quality_for(video_memory_mb);
    settings[idstring("texture_quality")] = Variant(texture_quality);
    log_inf << "[Application::autodetect_render_settings] Detected: " << video_memory_mb
            << "MB of video memory. Settings texture quality to: " << texture_quality << std::endl;

    struct Row {
        const char* effect;
        int32_t anisotropy_cap; // 0: always 1
        const char* post_effect;
        const char* shadow;
        const char* name;
    };
    static const Row rows[] = {
        {"high", 8, "high", "high", "HIGHEND"},
        {"medium", 4, "high", "high", "RECOMMENDED"},
        {"low", 0, "low", "disabled", "MINIMAL"},
    };
    if (gpu_category < GPU_HIGHEND || gpu_category > GPU_MINIMAL)
        return;
    const Row& row = rows[gpu_category];
    settings[idstring("effect_quality")] = Variant(row.effect);
    settings[idstring("max_anisotropy")] = Variant(row.anisotropy_cap ? std::min(max_anisotropy, row.anisotropy_cap)
                                                                      : int32_t(1));
    settings[idstring("post_effect_quality")] = Variant(row.post_effect);
    settings[idstring("shadow_quality")] = Variant(row.shadow);
    log_inf << "[Application::autodetect_render_settings] GPU was categorized as " << row.name << "." << std::endl;
}

} // namespace kvl::wd3d
