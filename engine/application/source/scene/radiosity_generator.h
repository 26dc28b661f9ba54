#pragma once
// The radiosity generator's static models, as far as their shader
// parameters read them: each model's surface values and textures, and the
// values of the patch being rendered, which the renderers write while they
// draw one.
#include "korvelx/materials/custom_shader_parameters.h"
#include "korvelx/utility/maths/vector3.h"

#include <utility>
#include <vector>

namespace kvl {
class Model;
class Texture;
} // namespace kvl

class RadiosityGenerator {
public:
    // The renderer in use and the patch it renders, process-wide.
    struct PatchState {
        float near_plane = 0.0f;
        float far_plane = 0.0f;
        kvl::Vector3 clip_scale{0.0f, 0.0f, 0.0f};
        kvl::Vector3 clip_offset{0.0f, 0.0f, 0.0f};
        kvl::Vector3 patch_normal{0.0f, 0.0f, 0.0f};
    };
    static PatchState& patch_state();

    // A model's render settings as the generator found them (radiosity_model_state.h).
    class ModelState;

    class StaticModel {
    public:
        // What the radiosity shaders read of the model and of the patch.
        class RadiosityCustomSP : public kvl::StaticCustomSPSet<RadiosityCustomSP> {
        public:
            explicit RadiosityCustomSP(StaticModel& owner) : _owner(owner) {}
            static std::vector<std::pair<kvl::idstring, uint32_t>> custom_variables();
            float scalar(kvl::idstring name) override;
            const kvl::Vector3& vector(kvl::idstring name) override;
            const kvl::Texture* texture(kvl::idstring name) override;

        private:
            StaticModel& _owner;
        };

        explicit StaticModel(kvl::Model* model) : model(model) {}
        StaticModel(const StaticModel&) = delete;
        StaticModel& operator=(const StaticModel&) = delete;

        kvl::Model* model = nullptr;
        kvl::Texture* excident_texture = nullptr;
        kvl::Texture* incident_texture = nullptr;
        kvl::Texture* lightmap_texture = nullptr;
        float emission = 0.0f;
        float reflectance = 0.8f;
        RadiosityCustomSP shader_parameters{*this};
    };
};
