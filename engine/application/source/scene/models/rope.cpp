#include "scene/models/rope.h"

#include "scene/models/scene_model.h"
#include "world/unit.h"

#include "korvelx/render/render_state_freezer.h"
#include "korvelx/render/render_state_object.h"
#include "korvelx/utility/log.h"

#include <sstream>

namespace {
namespace rope_detail {

std::string point_list(const std::vector<kvl::Vector3>& points) {
    std::ostringstream out;
    for (size_t i = 0; i < points.size(); ++i)
        out << (i ? ", " : "") << "(" << points[i].x << " ," << points[i].y << " ," << points[i].z << ")";
    return out.str();
}

} // namespace rope_detail
} // namespace

Rope::Rope(const RopeDescription& description, kvl::Object3D* orientation_object, kvl::Material* material,
           SceneModel* scene_model)
    : _description(&description), _material(material), _scene_model(scene_model) {
    set_name(description.name);
    if (orientation_object)
        link(orientation_object);
    _read = kvl::RenderStateObject::threaded_rendering() ? &_inputs[1] : &_inputs[0];
    for (GeometryInput& input : _inputs)
        input.sides = description.subdivision;
}

Rope::~Rope() = default;

void Rope::set_control_points(const std::vector<kvl::Vector3>& world_points) {
    if (_debug_print)
        kvl::log_inf << "[Rope] World - " << rope_detail::point_list(world_points) << std::endl;
    kvl::Matrix4 inverse = world_transform();
    inverse.invert();
    GeometryInput& input = _inputs[0];
    input.control_points = rope_object_points(world_points, inverse.m, _description->put_origo_first);
    if (_debug_print)
        kvl::log_inf << "[Rope] Object - " << rope_detail::point_list(input.control_points) << std::endl;
    if (kvl::RenderStateObject::threaded_rendering()) {
        if (kvl::RenderStateFreezer* freezer = kvl::RenderStateFreezer::instance())
            freezer->schedule(this, FREEZE_DIRTY);
    } else {
        _geometry_dirty = true;
    }
    update_bounds();
    const int32_t sides = rope_sides_at(input.camera_depth, _bounds.radius, _description->near_lod_distance,
                                        _description->far_lod_distance, _description->subdivision);
    if (sides != input.sides)
        input.sides = sides;
    if (_scene_model) {
        const bool awake = _scene_model->needs_update();
        if (awake != _scene_model_awake) {
            _scene_model_awake = awake;
            if (Unit* unit = _scene_model->unit())
                unit->update_active_state();
        }
    }
}

void Rope::update_bounds() { rope_update_bounds(_inputs[0].control_points, _description->radius, _bounds); }

void Rope::update_geometry() {
    platform::ScopedLock lock(_geometry_lock);
    bool truncated = false;
    const std::string failed = rope_build_mesh(_read->control_points, _read->sides, _description->radius,
                                               _description->texture_period, _mesh, truncated);
    if (!failed.empty())
        kvl::log_err << "[Rope] " << _description->name.c_str() << ": " << failed << std::endl;
    else if (truncated)
        kvl::log_err << "[Rope] " << _description->name.c_str()
                     << ": too many points for 16-bit indices, the first that fit are drawn" << std::endl;
}

RopeMesh Rope::mesh() const {
    platform::ScopedLock lock(_geometry_lock);
    return _mesh;
}

void Rope::apply_controllers() {
    kvl::Model::apply_controllers();
    if (kvl::RenderStateFreezer* freezer = kvl::RenderStateFreezer::instance())
        freezer->schedule(this, FREEZE_INPUT);
}

void Rope::freeze(uint32_t flags) {
    kvl::Model::freeze(flags);
    if ((flags & FREEZE_INPUT) && _read != &_inputs[0]) {
        _read->sides = _inputs[0].sides;
        _read->control_points = _inputs[0].control_points;
        _inputs[0].camera_depth = _read->camera_depth;
    }
    if (flags & FREEZE_DIRTY)
        _geometry_dirty = true;
}

bool Rope::toggle_debug_lines() {
    _debug_lines = !_debug_lines;
    kvl::log_inf << (_debug_lines ? "[Rope] debug lines enabled" : "[Rope] debug lines disabled") << std::endl;
    return _debug_lines;
}

bool Rope::toggle_debug_print() {
    _debug_print = !_debug_print;
    kvl::log_inf << (_debug_print ? "[Rope] debug print enabled" : "[Rope] debug print disabled") << std::endl;
    return _debug_print;
}
