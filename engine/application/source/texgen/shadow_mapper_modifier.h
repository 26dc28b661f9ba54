#pragma once
// The shadow mapper: draws the casters of the scene being rendered into a
// shadow map as the scene's shadow light sees them, one rectangle of the map
// per depth slice of the viewer's frustum, and leaves on the light the
// matrix from the world into each rectangle. The map is a hardware depth
// texture when the device offers one, else a colour target of encoded depth
// with a depth buffer of the mapper's own.
#include "texgen/modifier.h"
#include "texgen/shadow_mapper_parameters.h"
#include "texgen/shadow_partition_fit.h"
#include "texgen/texture_effect_instance_interface.h"

#include "korvelx/render/render_target.h"
#include "korvelx/scene/camera.h"

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace kvl {
class Light;
}

namespace tg {

// The capabilities that choose how the map is bound.
struct ShadowCapabilities {
    bool nv_shadow_buffer = false;
    bool null_surface = false;
    bool ati_depth_texture_24 = false;
    bool ati_depth_texture_16 = false;

    bool ati_depth_texture() const { return ati_depth_texture_24 || ati_depth_texture_16; }
    bool depth_texture() const { return nv_shadow_buffer || ati_depth_texture(); }
    // The environment's boolean entries; absent or not boolean reads false.
    static ShadowCapabilities from_environment();
};

class ShadowMapperModifier : public Modifier {
public:
    // Colour-path clears: colour, depth and stencil.
    static constexpr uint32_t COLOUR_CLEAR_FLAGS = 7;
    static constexpr uint32_t NV_CLEAR_FLAGS = 6;
    static constexpr uint32_t ATI_CLEAR_FLAGS = 2;
    // The pass word of the colour path.
    static constexpr uint32_t COLOUR_PASS_WORD = 0xFFFFFFFFu;

    ShadowMapperModifier(ShadowMapperParameters& parameters, EffectInstanceInterface& instance);

    std::unique_ptr<TextureEffectInstanceInterface::ModifierScriptInterface> create_script_interface() override;
    // Nothing when "shadow_quality" is "disabled" or no light casts shadows.
    void render(EffectInstanceInterface& instance, kvl::RenderDevice& device) override;

    float light_extrusion_distance() const { return _light_extrusion_distance; }
    void set_light_extrusion_distance(float distance) { _light_extrusion_distance = distance; }
    bool snap_to_texel_center() const { return _snap_to_texel_center; }
    void set_snap_to_texel_center(bool snap) { _snap_to_texel_center = snap; }

    float reference_fov() const { return _reference_fov; }
    const std::vector<std::pair<float, float>>& depth_ranges() const { return _depth_ranges; }
    const std::vector<std::array<float, 4>>& viewports() const { return _viewports; }
    kvl::Camera& light_camera() { return _light_camera; }
    kvl::SimpleRenderTarget& depth_target() { return _depth_target; }
    kvl::SimpleRenderTarget& companion_target() { return _companion_target; }
    // The volume that picks the casters of the last fit's slice.
    const ShadowCasterVolume& caster_volume() const { return _volume; }
    // The partition rectangle of the last fit.
    const kvl::RelativeViewport& partition_rectangle() const { return _rectangle; }

    // The batching slot every shadow mapper draws its casters in; -1 until
    // the first is made.
    static int32_t caster_slot();
    // The capabilities the constructor and the render step read once per
    // process; tests choose a path again after changing them.
    static void reset_capability_caches();

    // The partition's near and far: fixed, or x and y of the material's vector.
    std::pair<float, float> partition_depths(size_t partition);

private:
    // Binds the map's targets; answers the clear flags.
    uint32_t bind_targets(EffectInstanceInterface& instance, kvl::RenderDevice& device,
                          const ShadowCapabilities& capabilities);
    void draw_partition(size_t partition, kvl::RenderDevice& device, const kvl::Camera& viewer);

    kvl::Light* _light = nullptr;
    kvl::Camera _light_camera;
    kvl::Camera _culling_camera;
    kvl::SimpleRenderTarget _depth_target;
    kvl::SimpleRenderTarget _companion_target;
    float _reference_fov;
    float _light_extrusion_distance;
    bool _snap_to_texel_center;
    std::vector<std::pair<float, float>> _depth_ranges;
    std::vector<kvl::idstring> _depth_range_variables;
    std::vector<std::array<float, 4>> _viewports;
    kvl::RelativeViewport _rectangle;
    ShadowCasterVolume _volume;
};

// A shadow mapper's script object: the extrusion distance and the snap flag.
class ShadowMapperScriptInterface
    : public kvl::ScriptReference<ShadowMapperScriptInterface, TextureEffectInstanceInterface::ModifierScriptInterface> {
public:
    static constexpr uint32_t TYPE_ID = 0x43137A7B;
    static constexpr const char* TYPE_NAME = "ShadowMapperScriptInterface";

    explicit ShadowMapperScriptInterface(ShadowMapperModifier* modifier) : ScriptReference(modifier) {}

    ShadowMapperModifier* shadow_mapper() const { return static_cast<ShadowMapperModifier*>(modifier()); }

    static void register_script_methods(kvl::script::ClassBinding<ShadowMapperScriptInterface>& binding);
};

} // namespace tg
