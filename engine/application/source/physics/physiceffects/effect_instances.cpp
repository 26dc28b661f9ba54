#include "physics/physiceffects/effect_instances.h"

#include "context/context.h"
#include "physics/bodies/body.h"
#include "physics/physiceffects/effect_manager.h"
#include "scene/models/scene_model.h"
#include "world/unit.h"

#include "korvelx/scene/object3d.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/maths/gquat.h"
#include "korvelx/utility/timers/timer_manager.h"

#include <algorithm>

namespace PhysicsEffects {

namespace instance_detail {

// The unit's rotation as a matrix, normalised first.
kvl::Matrix4 unit_rotation(const Unit& unit) {
    kvl::GQuat q = unit.rotation();
    const float length = q.length();
    q = length > 0.0f ? q * (1.0f / length) : kvl::GQuat();
    return q.to_matrix();
}

} // namespace instance_detail

float now() { return static_cast<float>(kvl::TimerManager::instance()->game().time()); }

kvl::Matrix4 EffectTarget::matrix() const {
    if (kvl::Object3D* o = object.get())
        return o->world_transform();
    if (Unit* u = unit.get()) {
        kvl::Matrix4 m = instance_detail::unit_rotation(*u);
        m.set_row(3, u->position());
        return m;
    }
    if (ps3_name_collision::Body* b = body.get())
        return b->global_pose_matrix();
    kvl::Matrix4 m = kvl::Matrix4::identity();
    if (has_position) {
        m.set_row(3, position);
        return m;
    }
    kvl::log_err << "[PhysicEffects] Target has no position." << std::endl;
    return m;
}

bool EffectTarget::matches(const Unit* other) const {
    if (!other)
        return false;
    if (unit.get() == other)
        return true;
    ps3_name_collision::Body* b = body.get();
    return b && b->unit() == other;
}

PhysicEffectResults ActionInstance::command(EffectManager&, const EffectTarget&, const std::string&, lua_State* L,
                                            int, int) {
    const int top = L ? lua_gettop(L) : 0;
    return {L, top + 1, top};
}

void write_acted_on(EffectManager& env, ps3_name_collision::Body& body) {
    const kvl::Matrix4 pose = body.global_pose_matrix();
    env.set_variable(EffectManager::TARGET, pose.translation());
    env.set_variable(EffectManager::TARGET_UP, pose.row(2));
    env.set_variable(EffectManager::TARGET_FORWARD, pose.row(1));
    env.set_variable(EffectManager::TARGET_RIGHT, pose.row(0));
    env.set_variable(EffectManager::VELOCITY, body.velocity());
    env.set_variable(EffectManager::MASS, body.mass());
    env.set_variable(EffectManager::VOLUME, body.volume());
    env.set_variable(EffectManager::AREA, body.area());
}

void write_acted_on(EffectManager& env, Unit& unit) {
    const kvl::Matrix4 rotation = instance_detail::unit_rotation(unit);
    env.set_variable(EffectManager::TARGET, unit.position());
    env.set_variable(EffectManager::TARGET_UP, rotation.row(2));
    env.set_variable(EffectManager::TARGET_FORWARD, rotation.row(1));
    env.set_variable(EffectManager::TARGET_RIGHT, rotation.row(0));
    env.set_variable(EffectManager::VELOCITY, unit.velocity());
    env.set_variable(EffectManager::MASS, unit.mass());
    env.set_variable(EffectManager::VOLUME, unit.volume());
    env.set_variable(EffectManager::AREA, unit.area());
}

AppliedActionInstance::AppliedActionInstance(AppliedAction* definition, const EffectTarget& target,
                                             const kvl::ScriptRef& callback)
    : _definition(definition), _target(target), _callback(callback), _start_time(now()) {
    if (definition && definition->action)
        _action = definition->action->make_instance();
}

AppliedActionInstance::~AppliedActionInstance() {
    _action.reset();
    _callback.release();
}

void AppliedActionInstance::process(EffectManager& env) { env.set_variable(EffectManager::T, now() - _start_time); }

bool AppliedActionInstance::finished(EffectManager& env) {
    if (_action && _action->done())
        return true;
    const float duration = env.evaluate(_definition->duration);
    return duration > 0.0f && now() - _start_time > duration;
}

bool AppliedActionInstance::has_command(const std::string& name) const {
    return _action && _action->has_command(name);
}

PhysicEffectResults AppliedActionInstance::command(EffectManager& env, const std::string& name, lua_State* L,
                                                   int first, int last) {
    if (_action)
        return _action->command(env, _target, name, L, first, last);
    const int top = L ? lua_gettop(L) : 0;
    return {L, top + 1, top};
}

void UnitActionInstance::process(EffectManager& env) {
    if (!_action || !_action->ready(env))
        return;
    AppliedActionInstance::process(env);
    if (Unit* unit = _target.unit.get()) {
        // A disabled unit keeps its action due: nothing applies, nothing advances.
        if (!unit->enabled())
            return;
        write_acted_on(env, *unit);
        _action->apply_to_unit(env, *unit, EffectTarget(), _callback);
    } else if (ps3_name_collision::Body* body = _target.body.get()) {
        if (!body->actor() || body->motion() != ps3_name_collision::Body::DYNAMIC)
            return;
        write_acted_on(env, *body);
        _action->apply_to_body(env, *body, EffectTarget(), _callback);
    }
    _action->advance(env);
}

void BodyActionInstance::process(EffectManager& env) {
    if (!_action || !_action->ready(env))
        return;
    AppliedActionInstance::process(env);
    std::vector<ps3_name_collision::Body*> bodies;
    if (Unit* unit = _target.unit.get()) {
        if (SceneModel* model = unit->scene_model()) {
            if (!_body_action->body.empty()) {
                if (ps3_name_collision::Body* named = model->body(_body_action->body))
                    bodies.push_back(named);
            } else {
                for (const auto& each : model->bodies())
                    bodies.push_back(each.get());
            }
        }
    } else if (ps3_name_collision::Body* body = _target.body.get()) {
        bodies.push_back(body);
    }
    for (ps3_name_collision::Body* body : bodies) {
        write_acted_on(env, *body);
        _action->apply_to_body(env, *body, EffectTarget(), _callback);
    }
    _action->advance(env);
}

EffectTarget WorldActionInstance::source() const {
    EffectTarget source;
    if (kvl::Object3D* object = _target.object.get()) {
        source.object.set(object);
    } else if (Unit* unit = _target.unit.get(); unit && _world_action->source != kvl::idstring("")) {
        if (SceneModel* model = unit->scene_model())
            source.object.set(model->object(_world_action->source));
    } else if (ps3_name_collision::Body* body = _target.body.get()) {
        source.object.set(body->object());
    }
    source.unit = _target.unit;
    source.position = _target.position;
    source.has_position = _target.has_position;
    return source;
}

void WorldActionInstance::write_source(EffectManager& env, const EffectTarget& source) {
    const kvl::Matrix4 m = source.matrix();
    env.set_variable(EffectManager::SOURCE, m.translation());
    env.set_variable(EffectManager::SOURCE_UP, m.row(2));
    env.set_variable(EffectManager::SOURCE_FORWARD, m.row(1));
    env.set_variable(EffectManager::SOURCE_RIGHT, m.row(0));
}

void WorldActionInstance::process(EffectManager& env) {
    if (!_action || !_action->ready(env) || !_world_action->shape)
        return;
    const EffectTarget source = this->source();
    write_source(env, source);
    AppliedActionInstance::process(env);
    Shape& shape = *_world_action->shape;
    // The same scratch lists for every world action: searching stops
    // allocating once they have grown.
    static std::vector<ps3_name_collision::Body*> found_bodies;
    static std::vector<Unit*> taken_units;
    found_bodies.clear();
    if (!_action->single_shot()) {
        const kvl::Vector3 origin = source.matrix().translation();
        if ((origin - env.point_of_culling()).length() > _world_action->culling_distance) {
            if (_world_action->freeze_on_cull && !_frozen) {
                shape.find_bodies(env, source, found_bodies);
                for (ps3_name_collision::Body* body : found_bodies) {
                    const int32_t motion = body->motion();
                    if (motion == ps3_name_collision::Body::KEYFRAMED || motion == ps3_name_collision::Body::FIXED)
                        continue;
                    Unit* unit = body->unit();
                    if (!unit || !unit->active_mover())
                        body->put_to_sleep();
                }
                found_bodies.clear();
                _frozen = true;
            }
            return;
        }
    }
    if (_frozen) {
        shape.find_bodies(env, source, found_bodies);
        for (ps3_name_collision::Body* body : found_bodies)
            body->wake_up(1.0f);
        found_bodies.clear();
    }
    ++_frames_since_refresh;
    _frozen = false;
    if (_action->single_shot() || _frames_since_refresh >= _world_action->refresh_period) {
        _frames_since_refresh = 0;
        taken_units.clear();
        _units.clear();
        _bodies.clear();
        shape.find_bodies(env, source, found_bodies);
        for (ps3_name_collision::Body* body : found_bodies) {
            Unit* unit = body->unit();
            if (unit && unit->active_mover()) {
                // A unit with a mover is acted on once, as a unit.
                if (std::find(taken_units.begin(), taken_units.end(), unit) == taken_units.end()) {
                    taken_units.push_back(unit);
                    _units.emplace_back(unit);
                }
            } else if (body->motion() != ps3_name_collision::Body::FIXED &&
                       body->motion() != ps3_name_collision::Body::KEYFRAMED) {
                _bodies.emplace_back(body);
            }
        }
        found_bodies.clear();
        taken_units.clear();
    }
    // The action may run scripts that delete what the lists name: each entry
    // is looked up again as it comes.
    for (size_t i = 0; i < _bodies.size(); ++i) {
        ps3_name_collision::Body* body = _bodies[i].get();
        if (!body)
            continue;
        write_acted_on(env, *body);
        _action->apply_to_body(env, *body, source, _callback);
    }
    for (size_t i = 0; i < _units.size(); ++i) {
        Unit* unit = _units[i].get();
        if (!unit)
            continue;
        write_acted_on(env, *unit);
        _action->apply_to_unit(env, *unit, source, _callback);
    }
    _action->advance(env);
}

bool WorldActionInstance::finished(EffectManager& env) {
    if (!_target.object.get() && !_target.unit.get() && !_target.body.get() && !_target.has_position) {
        kvl::log_err << "[PhysicEffects] World action has no position (probably a destroyed unit/body) in action "
                     << _world_action->name << " in effect " << env.current_effect_name() << std::endl;
        return true;
    }
    return AppliedActionInstance::finished(env);
}

bool WorldActionInstance::contains(EffectManager& env, const kvl::Vector3& position) {
    if (!_world_action->shape)
        return false;
    const EffectTarget source = this->source();
    write_source(env, source);
    return _world_action->shape->contains(env, source, position) && (!_action || _action->contains(env, source, position));
}

void ForceFieldActionInstance::process(EffectManager& env) {
    AppliedActionInstance::process(env);
    if (_asked)
        return;
    _asked = true;
    const Context* context = Context::instance();
    if (!context || !context->_physx_fluids)
        return;
    kvl::log_err << "[PhysicEffects] Force field not created in effect " << env.current_effect_name()
                 << ": the physics has no force fields" << std::endl;
}

bool ForceFieldActionInstance::finished(EffectManager&) {
    const ForceFieldAction& field = static_cast<const ForceFieldAction&>(*_definition);
    return now() - _start_time > field.field_duration;
}

EffectInstance::EffectInstance(Effect* effect, const EffectTarget& target, const kvl::ScriptRef& callback)
    : _effect(effect), _target(target), _callback(callback), _start_time(now()) {
    for (const auto& applied : effect->applied_actions)
        _pending.push_back(applied.get());
    _parameters = effect->default_parameters;
}

EffectInstance::~EffectInstance() {
    for (auto& each : _running)
        each.reset();
    _running.clear();
    _callback.release();
}

bool EffectInstance::finished(EffectManager& env) {
    if (_pending.empty() && _running.empty())
        return true;
    const float duration = env.evaluate(_effect->duration);
    return duration > 0.0f && now() - _start_time > duration;
}

void EffectInstance::start_due_actions(EffectManager& env) {
    const float elapsed = now() - _start_time;
    for (auto it = _pending.begin(); it != _pending.end();) {
        const float at = env.evaluate((*it)->at);
        if (at > elapsed) {
            ++it;
            continue;
        }
        _running.push_back((*it)->make_instance(_target, _callback));
        it = _pending.erase(it);
    }
}

void EffectInstance::remove_finished_actions(EffectManager& env) {
    for (auto it = _running.begin(); it != _running.end();) {
        if ((*it)->finished(env))
            it = _running.erase(it);
        else
            ++it;
    }
}

void EffectInstance::write_variables(EffectManager& env) {
    if (Unit* unit = _target.unit.get()) {
        const kvl::Matrix4 rotation = instance_detail::unit_rotation(*unit);
        env.set_variable(EffectManager::UNIT, unit->position());
        env.set_variable(EffectManager::UNIT_UP, rotation.row(2));
        env.set_variable(EffectManager::UNIT_FORWARD, rotation.row(1));
        env.set_variable(EffectManager::UNIT_RIGHT, rotation.row(0));
    }
    const size_t count = std::min<size_t>(_parameters.size(), MAX_PARAMETERS);
    for (size_t i = 0; i < count; ++i)
        env.set_variable(EffectManager::PARAM1 + static_cast<int32_t>(i), _parameters[i].position());
}

void EffectInstance::apply(EffectManager& env) {
    if (_running.empty())
        return;
    write_variables(env);
    for (auto& each : _running)
        each->process(env);
}

void EffectInstance::set_parameter(int32_t index, const ParameterValue& value) {
    if (index < 0 || index >= MAX_PARAMETERS)
        return;
    if (static_cast<size_t>(index) >= _parameters.size())
        _parameters.resize(static_cast<size_t>(index) + 1);
    _parameters[static_cast<size_t>(index)] = value;
}

bool EffectInstance::contains(EffectManager& env, const kvl::Vector3& position) {
    write_variables(env);
    for (auto& each : _running)
        if (each->contains(env, position))
            return true;
    return false;
}

PhysicEffectResults EffectInstance::command(EffectManager& env, const std::string& name, lua_State* L, int first,
                                            int last) {
    write_variables(env);
    for (auto& each : _running)
        if (each->has_command(name))
            return each->command(env, name, L, first, last);
    const int top = L ? lua_gettop(L) : 0;
    return {L, top + 1, top};
}

} // namespace PhysicsEffects
