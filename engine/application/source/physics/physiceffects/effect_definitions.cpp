#include "physics/physiceffects/effect_definitions.h"

#include "physics/physiceffects/damp_actions.h"
#include "physics/physiceffects/effect_instances.h"
#include "physics/physiceffects/effect_manager.h"
#include "physics/physiceffects/force_actions.h"
#include "physics/physiceffects/water_actions.h"

#include "physics/bodies/body.h"
#include "world/unit.h"

#include "korvelx/scene/object3d.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/xml/xml_node.h"

#include <cstdlib>
#include <string>

namespace PhysicsEffects {

namespace definition_detail {

using kvl::idstring;

// The attribute's text (or the default) compiled into program.
void read_expression(const kvl::XMLNode& node, const char* key, const char* default_text, Expression& program,
                     EffectManager& manager) {
    manager.compile(node.parameter_or_default(idstring(key), default_text), program);
}

// Read only when present: true when it was.
bool read_optional_expression(const kvl::XMLNode& node, const char* key, Expression& program,
                              EffectManager& manager) {
    if (!node.has_parameter(idstring(key)))
        return false;
    manager.compile(node.parameter_or_default(idstring(key), std::string()), program);
    return true;
}

idstring read_id(const kvl::XMLNode& node, const char* key) {
    return node.parameter_id_or_default(idstring(key), idstring(""));
}

float read_float(const kvl::XMLNode& node, const char* key, float default_value) {
    float value = default_value;
    node.get_float_parameter(idstring(key), value);
    return value;
}

bool read_bool(const kvl::XMLNode& node, const char* key, bool default_value) {
    if (!node.has_parameter(idstring(key)))
        return default_value;
    return node.parameter_or_default(idstring(key), std::string()) == "true";
}

} // namespace definition_detail

bool Base::parse(const kvl::XMLNode&, EffectManager&) { return true; }

kvl::Vector3 ParameterValue::position() const {
    ps3_name_collision::Body* b = nullptr;
    switch (kind) {
    case VECTOR: return value;
    case OBJECT:
        if (kvl::Object3D* o = object.get())
            return o->world_transform().translation();
        return {};
    case UNIT:
        if (Unit* u = unit.get())
            return u->position();
        return {};
    case BODY:
        if ((b = body.get()))
            return b->global_pose_matrix().translation();
        return {};
    case BODY_CENTER_OF_MASS:
        if ((b = body.get()))
            return b->center_of_mass_position();
        return {};
    case BODY_POINT:
        if ((b = body.get()))
            return b->global_pose_matrix().transform_point(value);
        return {};
    case BODY_CENTER_OF_MASS_POINT:
        if ((b = body.get()))
            return b->center_of_mass_position() + b->global_pose_matrix().transform_vector(value);
        return {};
    default: return {};
    }
}

bool Action::parse(const kvl::XMLNode& node, EffectManager& manager) {
    name = definition_detail::read_id(node, "name");
    definition_detail::read_optional_expression(node, "share", share, manager);
    return true;
}

bool ForceAction::parse(const kvl::XMLNode& node, EffectManager& manager) {
    Action::parse(node, manager);
    definition_detail::read_expression(node, "force", "", force, manager);
    has_at = definition_detail::read_optional_expression(node, "at", at, manager);
    return true;
}

bool PushAction::parse(const kvl::XMLNode& node, EffectManager& manager) {
    Action::parse(node, manager);
    definition_detail::read_expression(node, "velocity", "0", velocity, manager);
    definition_detail::read_expression(node, "mass", "1", mass, manager);
    const std::string delay_text = node.parameter_or_default(kvl::idstring("delay"), "0");
    manager.compile(delay_text, delay);
    has_delay = delay_text != "0";
    has_at = definition_detail::read_optional_expression(node, "at", at, manager);
    return true;
}

bool AccelerationAction::parse(const kvl::XMLNode& node, EffectManager& manager) {
    Action::parse(node, manager);
    definition_detail::read_expression(node, "acceleration", "", acceleration, manager);
    has_at = definition_detail::read_optional_expression(node, "at", at, manager);
    return true;
}

bool RotAccelerationAction::parse(const kvl::XMLNode& node, EffectManager& manager) {
    Action::parse(node, manager);
    definition_detail::read_expression(node, "acceleration", "", acceleration, manager);
    return true;
}

bool WaterAction::parse(const kvl::XMLNode& node, EffectManager& manager) {
    Action::parse(node, manager);
    definition_detail::read_expression(node, "level", "200", level, manager);
    definition_detail::read_expression(node, "density", "1000", density, manager);
    definition_detail::read_expression(node, "gravity", "vector(0,0,-9.82)", gravity, manager);
    definition_detail::read_expression(node, "velocity", "0", velocity, manager);
    definition_detail::read_expression(node, "velocity_damp", "1", velocity_damp, manager);
    definition_detail::read_expression(node, "rotation_damp", "1", rotation_damp, manager);
    definition_detail::read_expression(node, "normal", "Z", normal, manager);
    if (node.has_parameter(kvl::idstring("surface")))
        surface = definition_detail::read_id(node, "surface");
    if (node.has_parameter(kvl::idstring("no_drift_slots")))
        no_drift_slots = SlotMask::from_string(node.parameter_or_default(kvl::idstring("no_drift_slots"), std::string()),
                                               SlotMaskWords{{0u, 0u}});
    return true;
}

bool DampAction::parse(const kvl::XMLNode& node, EffectManager& manager) {
    Action::parse(node, manager);
    definition_detail::read_expression(node, "time", "1", time, manager);
    has_velocity = definition_detail::read_optional_expression(node, "velocity", velocity, manager);
    has_position = definition_detail::read_optional_expression(node, "position", position, manager);
    has_line = definition_detail::read_optional_expression(node, "line", line, manager);
    has_plane = definition_detail::read_optional_expression(node, "plane", plane, manager);
    has_angular_velocity = definition_detail::read_optional_expression(node, "angular_velocity", angular_velocity, manager);
    has_up = definition_detail::read_optional_expression(node, "up", up, manager);
    has_forward = definition_detail::read_optional_expression(node, "forward", forward, manager);
    has_at = definition_detail::read_optional_expression(node, "at", at, manager);
    definition_detail::read_expression(node, "max_acceleration", "2000", max_acceleration, manager);
    return true;
}

std::unique_ptr<ActionInstance> ForceAction::make_instance() { return std::make_unique<ForceActionInstance>(this); }
std::unique_ptr<ActionInstance> PushAction::make_instance() { return std::make_unique<PushActionInstance>(this); }
std::unique_ptr<ActionInstance> AccelerationAction::make_instance() {
    return std::make_unique<AccelerationActionInstance>(this);
}
std::unique_ptr<ActionInstance> RotAccelerationAction::make_instance() {
    return std::make_unique<RotAccelerationActionInstance>(this);
}
std::unique_ptr<ActionInstance> WaterAction::make_instance() { return std::make_unique<WaterActionInstance>(this); }
std::unique_ptr<ActionInstance> DampAction::make_instance() { return std::make_unique<DampActionInstance>(this); }

bool Shape::parse(const kvl::XMLNode& node, EffectManager&) {
    name = definition_detail::read_id(node, "name");
    if (node.has_parameter(kvl::idstring("slots")))
        slots = SlotMask::from_string(node.parameter_or_default(kvl::idstring("slots"), std::string()),
                                      SlotMaskWords{{0xFFFFFFFFu, 0xFFFFFFFFu}});
    return true;
}

bool SphereShape::parse(const kvl::XMLNode& node, EffectManager& manager) {
    Shape::parse(node, manager);
    definition_detail::read_expression(node, "radius", "100", radius, manager);
    return true;
}

bool ConeShape::parse(const kvl::XMLNode& node, EffectManager& manager) {
    Shape::parse(node, manager);
    definition_detail::read_expression(node, "dir", "vector(0,0,1)", dir, manager);
    definition_detail::read_expression(node, "length", "100", length, manager);
    definition_detail::read_expression(node, "radius", "100", radius, manager);
    return true;
}

bool AppliedAction::parse(const kvl::XMLNode& node, EffectManager& manager) {
    name = definition_detail::read_id(node, "name");
    action = manager.find_action(definition_detail::read_id(node, "action"));
    definition_detail::read_expression(node, "duration", "0", duration, manager);
    definition_detail::read_expression(node, "at", "0", at, manager);
    return action != nullptr;
}

bool BodyAction::parse(const kvl::XMLNode& node, EffectManager& manager) {
    const bool found = AppliedAction::parse(node, manager);
    body = definition_detail::read_id(node, "body");
    return found;
}

bool WorldAction::parse(const kvl::XMLNode& node, EffectManager& manager) {
    const bool found = AppliedAction::parse(node, manager);
    shape = manager.find_shape(definition_detail::read_id(node, "shape"), true);
    source = definition_detail::read_id(node, "source");
    culling_distance = definition_detail::read_float(node, "culling_distance", 2000.0f);
    freeze_on_cull = definition_detail::read_bool(node, "freeze_on_cull", true);
    int period = 0;
    if (node.get_int_parameter(kvl::idstring("refresh_period"), period))
        refresh_period = period;
    return found && shape != nullptr;
}

bool ForceFieldAction::parse(const kvl::XMLNode& node, EffectManager& manager) {
    name = definition_detail::read_id(node, "name");
    field_duration = definition_detail::read_float(node, "duration", 1.0f);
    target_velocity = definition_detail::read_float(node, "target_velocity", 100.0f) * 0.01f;
    noise = definition_detail::read_float(node, "noise", 0.0f) * 0.01f;
    start_radius = definition_detail::read_float(node, "start_radius", 100.0f) * 0.01f;
    end_radius = definition_detail::read_float(node, "end_radius", 100.0f) * 0.01f;
    force = definition_detail::read_float(node, "force", 10000.0f) * 0.01f;
    const kvl::idstring type = node.parameter_id_or_default(kvl::idstring("type"), kvl::idstring("explosion"));
    if (type == kvl::idstring("explosion")) {
        kind = EXPLOSION;
        descriptor.coordinates = 1;
    } else if (type == kvl::idstring("capsule")) {
        kind = CAPSULE;
        descriptor.coordinates = 2;
        definition_detail::read_expression(node, "length", "", length, manager);
    }
    return true;
}

std::unique_ptr<AppliedActionInstance> UnitAction::make_instance(const EffectTarget& target,
                                                                 const kvl::ScriptRef& callback) {
    return std::make_unique<UnitActionInstance>(this, target, callback);
}
std::unique_ptr<AppliedActionInstance> BodyAction::make_instance(const EffectTarget& target,
                                                                 const kvl::ScriptRef& callback) {
    return std::make_unique<BodyActionInstance>(this, target, callback);
}
std::unique_ptr<AppliedActionInstance> WorldAction::make_instance(const EffectTarget& target,
                                                                  const kvl::ScriptRef& callback) {
    return std::make_unique<WorldActionInstance>(this, target, callback);
}
std::unique_ptr<AppliedActionInstance> ForceFieldAction::make_instance(const EffectTarget& target,
                                                                       const kvl::ScriptRef& callback) {
    return std::make_unique<ForceFieldActionInstance>(this, target, callback);
}

bool Effect::parse(const kvl::XMLNode& node, EffectManager& manager) {
    name = definition_detail::read_id(node, "name");
    definition_detail::read_expression(node, "duration", "0", duration, manager);
    for (const kvl::XMLNode* child : node.child_list()) {
        if (child->kind() != kvl::XMLNode::ELEMENT)
            continue;
        const kvl::idstring tag = child->name();
        std::unique_ptr<AppliedAction> applied;
        if (tag == kvl::idstring("unit"))
            applied = std::make_unique<UnitAction>();
        else if (tag == kvl::idstring("body"))
            applied = std::make_unique<BodyAction>();
        else if (tag == kvl::idstring("world"))
            applied = std::make_unique<WorldAction>();
        else if (tag == kvl::idstring("force_field"))
            applied = std::make_unique<ForceFieldAction>();
        if (!applied) {
            kvl::log_err << "[PhysicEffectManager] Unknown tag " << tag << std::endl;
            continue;
        }
        if (applied->parse(*child, manager))
            applied_actions.push_back(std::move(applied));
    }
    return true;
}

std::unique_ptr<Action> make_action(const kvl::XMLNode& node, EffectManager& manager) {
    const kvl::idstring tag = node.name();
    std::unique_ptr<Action> action;
    if (tag == kvl::idstring("force"))
        action = std::make_unique<ForceAction>();
    else if (tag == kvl::idstring("push"))
        action = std::make_unique<PushAction>();
    else if (tag == kvl::idstring("accelerate"))
        action = std::make_unique<AccelerationAction>();
    else if (tag == kvl::idstring("rot_accelerate"))
        action = std::make_unique<RotAccelerationAction>();
    else if (tag == kvl::idstring("water"))
        action = std::make_unique<WaterAction>();
    else if (tag == kvl::idstring("damp"))
        action = std::make_unique<DampAction>();
    if (!action || !action->parse(node, manager))
        return nullptr;
    return action;
}

std::unique_ptr<Shape> make_shape(const kvl::XMLNode& node, EffectManager& manager) {
    const kvl::idstring tag = node.name();
    std::unique_ptr<Shape> shape;
    if (tag == kvl::idstring("sphere"))
        shape = std::make_unique<SphereShape>();
    else if (tag == kvl::idstring("cone"))
        shape = std::make_unique<ConeShape>();
    else if (tag == kvl::idstring("cylinder"))
        shape = std::make_unique<CylinderShape>();
    else if (tag == kvl::idstring("bounding_volume"))
        shape = std::make_unique<BoundingVolumeShape>();
    if (!shape) {
        kvl::log_err << "[PhysicEffect] Unknown shape: " << tag << std::endl;
        return nullptr;
    }
    if (!shape->parse(node, manager))
        return nullptr;
    return shape;
}

std::unique_ptr<Effect> make_effect(const kvl::XMLNode& node, EffectManager& manager) {
    auto effect = std::make_unique<Effect>();
    if (!effect->parse(node, manager))
        return nullptr;
    return effect;
}

} // namespace PhysicsEffects
