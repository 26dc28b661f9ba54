#pragma once
// LodRenderable: one object of a unit that exists in several levels of
// detail. Only it is filed in culling; when it is culled or drawn it picks
// the step whose distance and quality ranges fit the current camera and its
// scene model's quality, fades that step out towards the end of its range
// and lets the step's model draw.
#include "korvelx/scene/renderable_object3d.h"

#include <cstdint>
#include <vector>

class SceneModel;

namespace kvl {
class RenderDevice;
}

class LodRenderable : public kvl::ScriptReference<LodRenderable, kvl::RenderableObject3D> {
public:
    static constexpr uint32_t TYPE_ID = 0x203E7706;
    static constexpr const char* TYPE_NAME = "LodRenderable";
    static constexpr uint32_t SCRIPT_REFERENCE_ID = 0x0024AA91;
    // The far of a step that reaches every distance.
    static constexpr float UNLIMITED = -1.0f;

    struct Step {
        kvl::Renderable* model = nullptr;
        float far_distance = 0.0f;
        float near_distance = 0.0f;
        int32_t min_quality = 0;
        int32_t max_quality = 0;
        // Above 0: the step fades out between here and its far.
        float fade_start = 0.0f;
    };

    // The scene model gives the quality level and hears what the view asks
    // for; it may be null (quality 0, nothing heard).
    explicit LodRenderable(SceneModel* scene_model);
    LodRenderable(const LodRenderable&) = delete;
    LodRenderable& operator=(const LodRenderable&) = delete;

    bool is_a(uint32_t id) const override {
        return id == TYPE_ID || id == SCRIPT_REFERENCE_ID || kvl::RenderableObject3D::is_a(id);
    }
    uint32_t type_id() const override { return TYPE_ID; }
    // RenderableObject3D's script methods, then "num_objects" and "get_object".
    static void register_script_methods(kvl::script::ClassBinding<LodRenderable>& binding);

    // Steps stay sorted by far; a far equal to one already held adds no step,
    // but the model still gets the light list and may make this cast shadows.
    void add_step(kvl::Renderable* model, float far_distance, int32_t min_quality, int32_t max_quality,
                  float fade_start);
    // The chosen step's model, or null. keep_current (the shadow pass) takes
    // the step the view pass chose and reports nothing to the scene model.
    kvl::Renderable* select_lod(bool keep_current);
    // The current step's model, without choosing again.
    kvl::Renderable* current_model() const { return _current < 0 ? nullptr : current_step()->model; }

    void render(kvl::RenderDevice& device) override;
    void set_light_list(culling_manager::LightList* list) override;
    // The orientation object's; without one a failed check.
    const kvl::BoundingVolume& bounding_volume() const override;

    const std::vector<Step>& steps() const { return _steps; }
    const Step* current_step() const { return _current < 0 ? nullptr : &_steps[static_cast<size_t>(_current)]; }
    bool casts_shadows() const { return _casts_shadows; }
    kvl::RenderableObject3D* orientation_object() const { return _orientation_object; }
    // Before any step, so that a file's named object gives the distance.
    void set_orientation_object(kvl::RenderableObject3D* object);

private:
    // The distance to the current camera along its view, scaled by the last
    // camera's level-of-detail scale.
    float view_depth() const;
    void apply_fade(const Step& step, float depth) const;

    bool _casts_shadows = false;
    SceneModel* _scene_model;
    kvl::RenderableObject3D* _orientation_object = nullptr;
    std::vector<Step> _steps;
    // Index into _steps (-1: none); a pointer would not survive the array
    // growing.
    int32_t _current = -1;
};
