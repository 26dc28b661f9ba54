#pragma once
// Deferred shading: adds the scene's dynamic lights into the destination from
// the surface data earlier modifiers drew. Omni lights are drawn as a sphere
// model, spot lights as a cone model (both from one geometry file shared by
// the process), directional lights as a square over the target; one shared
// source gives the shaders the values of the light being drawn.
#include "texgen/combiner_modifier.h"
#include "texgen/deferred_light_collection.h"
#include "texgen/square_geometry.h"

#include "korvelx/materials/custom_shader_parameters.h"
#include "korvelx/materials/texture_handles.h"

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace kvl {
class Camera;
class Light;
class LightSet;
class Model;
class Object3D;
} // namespace kvl

namespace tg {

class DeferredShadingModifierParameters : public CombinerModifierParameters {
public:
    // The combiner's part, then the fifteen names; always true.
    bool load_from_xml(const kvl::Node& node) override;
    std::unique_ptr<Modifier> create_modifier(EffectInstanceInterface& instance) override;

    // Templates by kind, in the order plain, specular, projected, specular projected.
    std::array<kvl::idstring, 4> omni_templates;
    std::array<kvl::idstring, 4> spot_templates;
    // Plain, specular.
    std::array<kvl::idstring, 2> directional_templates;
    kvl::idstring geometry_file;
    kvl::idstring omni_geometry;
    kvl::idstring spot_geometry;
    kvl::idstring omni_attenuation_lookup;
    kvl::idstring spot_attenuation_lookup;
};

class DeferredShadingModifier : public Modifier {
public:
    // The values of the light being drawn; one for the process.
    class DeferredCustomSP : public kvl::StaticCustomSPSet<DeferredCustomSP> {
    public:
        static std::vector<std::pair<kvl::idstring, uint32_t>> custom_variables();
        // Names outside the table answer 0, (0, 0, 0), the identity and null.
        float scalar(kvl::idstring name) override;
        // In storage the next request of the kind overwrites.
        const kvl::Vector3& vector(kvl::idstring name) override;
        const kvl::Matrix4& matrix(kvl::idstring name) override;
        const kvl::Texture* texture(kvl::idstring name) override;

        DeferredShadingModifier* modifier = nullptr;
        kvl::Light* light = nullptr;
        kvl::Camera* camera = nullptr;
    };

    // The light property bit of specular lights.
    static constexpr uint32_t SPECULAR_FLAG = 8;
    // Direct3D 9 render-state numbers and the depth-bounds code.
    static constexpr uint32_t STATE_DEPTH_ENABLE = 7;
    static constexpr uint32_t STATE_CULL_MODE = 22;
    static constexpr uint32_t STATE_DEPTH_TEST = 23;
    static constexpr uint32_t STATE_DEPTH_BOUNDS_ENABLE = 180;
    static constexpr uint32_t STATE_DEPTH_BOUNDS_MIN = 182;
    static constexpr uint32_t STATE_DEPTH_BOUNDS_MAX = 183;
    static constexpr uint32_t DEPTH_BOUNDS_CODE = 0x4244564E; // "NVDB"

    DeferredShadingModifier(DeferredShadingModifierParameters& parameters, EffectInstanceInterface& instance);
    ~DeferredShadingModifier() override;

    kvl::CustomSP* custom_sp() override { return &shared_source(); }
    // Nothing beyond the targets' binding while "dynamic_lights" is false.
    void render(EffectInstanceInterface& instance, kvl::RenderDevice& device) override;

    static DeferredCustomSP& shared_source();
    // The lights of the last render, in drawing order.
    static const std::vector<DeferredLight>& drawn_lights();
    // "dynamic_lights" and "nv_depth_bound_test" are read once per process;
    // tests read them again after changing them.
    static void reset_settings_caches();

    DeferredShadingModifierParameters& deferred_parameters() const {
        return static_cast<DeferredShadingModifierParameters&>(parameters());
    }
    kvl::Model* omni_model() const { return _omni_model; }
    kvl::Model* spot_model() const { return _spot_model; }
    kvl::Texture* omni_attenuation_texture() const { return _omni_attenuation; }
    kvl::Texture* spot_attenuation_texture() const { return _spot_attenuation; }
    SquareGeometry& quad() { return _quad; }

private:
    void resolve_templates();
    void draw_light(const DeferredLight& entry, kvl::RenderDevice& device);
    void draw_omni(kvl::Light& light, kvl::RenderDevice& device);
    void draw_spot(kvl::Light& light, kvl::RenderDevice& device);

    kvl::LightSet* _light_set = nullptr;
    SquareGeometry _quad;
    std::array<kvl::RenderTemplate*, 4> _omni_templates{};
    std::array<kvl::RenderTemplate*, 4> _spot_templates{};
    std::array<kvl::RenderTemplate*, 2> _directional_templates{};
    uint32_t _templates_generation = 0;
    bool _templates_resolved = false;
    kvl::Model* _omni_model = nullptr;
    kvl::Model* _spot_model = nullptr;
    kvl::Texture* _spot_attenuation = nullptr;
    kvl::Texture* _omni_attenuation = nullptr;
    kvl::TextureHandles _textures;
};

} // namespace tg
