#include "culling/lod_renderable.h"

#include "application/application.h"
#include "render/render_interface.h"
#include "scene/models/scene_model.h"

#include "korvelx/render/rendering_environment.h"
#include "korvelx/scene/camera.h"
#include "korvelx/scene/model.h"
#include "korvelx/scene/object3d_script_rows.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"

#include "lua.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

kvl::RenderableObject3D* renderable_object_of(kvl::Renderable* model) {
    return dynamic_cast<kvl::RenderableObject3D*>(model);
}

// The distance scale of the camera drawn last; 1 before any camera (tools,
// tests without an application).
float last_camera_lod_scale() {
    if (const Application* application = Application::instance())
        if (RenderInterface* renderer = application->render_interface())
            return renderer->last_camera().lod_scale;
    return 1.0f;
}

bool quality_fits(const LodRenderable::Step& step, int32_t quality) {
    return step.min_quality <= quality && quality <= step.max_quality;
}

} // namespace

LodRenderable::LodRenderable(SceneModel* scene_model) : _scene_model(scene_model) {}

void LodRenderable::set_orientation_object(kvl::RenderableObject3D* object) {
    _orientation_object = object;
    if (object && object != this)
        link(object);
}

void LodRenderable::add_step(kvl::Renderable* model, float far_distance, int32_t min_quality, int32_t max_quality,
                             float fade_start) {
    if (far_distance == UNLIMITED)
        far_distance = FLT_MAX;
    Step step{model, far_distance, -FLT_MAX, min_quality, max_quality, fade_start};
    if (_steps.empty()) {
        _steps.push_back(step);
    } else if (far_distance > _steps.back().far_distance) {
        step.near_distance = _steps.back().far_distance;
        _steps.push_back(step);
    } else {
        // The first step reaching farther now starts where the new one ends;
        // an equal far finds none and adds nothing.
        const auto next = std::find_if(_steps.begin(), _steps.end(),
                                       [&](const Step& each) { return each.far_distance > far_distance; });
        if (next != _steps.end()) {
            step.near_distance = next == _steps.begin() ? -FLT_MAX : std::prev(next)->far_distance;
            next->near_distance = far_distance;
            // The current step keeps its place among the others.
            const auto at = next - _steps.begin();
            if (_current >= at)
                ++_current;
            _steps.insert(next, step);
        }
    }

    if (kvl::RenderableObject3D* object = renderable_object_of(model)) {
        object->set_light_list(light_list());
        if (!_orientation_object)
            set_orientation_object(object);
    }
    if (const auto* step_model = dynamic_cast<const kvl::Model*>(model))
        if (step_model->flags() & 1)
            _casts_shadows = true;
}

float LodRenderable::view_depth() const {
    const kvl::RenderingEnvironment* environment = kvl::RenderingEnvironment::instance();
    if (!environment || !environment->camera || !_orientation_object)
        return 0.0f;
    const kvl::Vector3 p = _orientation_object->render_world_transform().translation();
    const kvl::Matrix4& view = environment->camera->render_view();
    const float depth = p.x * view.m[0][2] + p.y * view.m[1][2] + p.z * view.m[2][2] + view.m[3][2];
    return last_camera_lod_scale() * depth;
}

void LodRenderable::apply_fade(const Step& step, float depth) const {
    if (!(step.fade_start > 0.0f))
        return;
    float factor = 1.0f;
    if (depth > step.fade_start)
        factor = std::clamp(1.0f - (depth - step.fade_start) / (step.far_distance - step.fade_start), 0.0f, 1.0f);
    if (auto* model = dynamic_cast<kvl::Model*>(step.model))
        model->set_fade(factor);
}

kvl::Renderable* LodRenderable::select_lod(bool keep_current) {
    if (keep_current && _current >= 0)
        return current_model();
    if (_steps.empty())
        return nullptr;
    const float depth = view_depth();
    const int32_t quality = _scene_model ? _scene_model->current_lod() : 0;

    if (_current >= 0) {
        const Step& current = _steps[static_cast<size_t>(_current)];
        if (current.near_distance < depth && depth <= current.far_distance && quality_fits(current, quality)) {
            apply_fade(current, depth);
            return current.model;
        }
    }

    int32_t by_distance = -1, by_quality = -1;
    for (size_t i = 0; i < _steps.size(); ++i) {
        if (by_distance < 0 && _steps[i].far_distance > depth)
            by_distance = static_cast<int32_t>(i);
        if (by_quality < 0 && quality_fits(_steps[i], quality))
            by_quality = static_cast<int32_t>(i);
    }
    const bool distance_fits =
        by_distance < 0 || quality_fits(_steps[static_cast<size_t>(by_distance)], quality);
    _current = distance_fits ? by_distance : by_quality;
    if (by_distance >= 0 && !keep_current && _scene_model)
        _scene_model->lower_requested_lod(_steps[static_cast<size_t>(by_distance)].max_quality);

    if (_current < 0)
        return nullptr;
    const Step& chosen = _steps[static_cast<size_t>(_current)];
    apply_fade(chosen, depth);
    return chosen.model;
}

void LodRenderable::render(kvl::RenderDevice& device) {
    if (kvl::Renderable* model = select_lod(false))
        model->render(device);
}

void LodRenderable::set_light_list(culling_manager::LightList* list) {
    kvl::RenderableObject3D::set_light_list(list);
    for (const Step& step : _steps)
        if (kvl::RenderableObject3D* object = renderable_object_of(step.model))
            object->set_light_list(list);
}

const kvl::BoundingVolume& LodRenderable::bounding_volume() const {
    if (!_orientation_object)
        kvl::throw_check_failure("lodrenderableobject", 32, "_orientation_object", "No orientation object");
    return _orientation_object->bounding_volume();
}

namespace lod_script {

int num_objects(lua_State* L, LodRenderable& lod) {
    lua_pushnumber(L, static_cast<lua_Number>(lod.steps().size()));
    return 1;
}

// The step's model by index from 0; nil out of range or for a model that is
// no scene object.
int get_object(lua_State* L, LodRenderable& lod) {
    const double index = lua_tonumber(L, 2);
    if (!std::isfinite(index) || index < 0.0 || index >= static_cast<double>(lod.steps().size())) {
        lua_pushnil(L);
        return 1;
    }
    const auto step = static_cast<size_t>(index);
    kvl::RenderableObject3D* object = renderable_object_of(lod.steps()[step].model);
    if (!object) {
        const kvl::idstring name = lod.name();
        kvl::log_err << "[LodRenderable] Lod step: " << step << " not of type RenderableObject3D in object: "
                     << (name.is_null() ? "" : name.c_str()) << std::endl;
        lua_pushnil(L);
        return 1;
    }
    object->push(L);
    return 1;
}

} // namespace lod_script

void LodRenderable::register_script_methods(kvl::script::ClassBinding<LodRenderable>& binding) {
    kvl::script::ClassBinding<kvl::RenderableObject3D> renderable(binding.state(), binding.table());
    kvl::RenderableObject3D::register_script_methods(renderable);
    using kvl::scene_script::add_row;
    add_row<LodRenderable, &lod_script::num_objects>(binding, "num_objects");
    add_row<LodRenderable, &lod_script::get_object>(binding, "get_object");
}
