#include "physics/physiceffects/force_actions.h"

#include "physics/bodies/body.h"
#include "physics/constraints/constraintmanager.h"
#include "physics/physiceffects/effect_manager.h"
#include "scene/models/scene_model.h"
#include "world/unit.h"

#include "korvelx/collections/collector.h"

#include <algorithm>
#include <cmath>

namespace PhysicsEffects {

using ps3_name_collision::Body;

namespace force_detail {

// One non-finite value from a definition's expression would spread to every
// body it touches: such a value does nothing.
bool finite(const kvl::Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool finite(float f) { return std::isfinite(f); }

// Hands each linked body to the collector once.
void share_with_linked(Body& body, kvl::Collector<Body*>& collector) {
    for (Body* linked : constraint_linked_bodies(body))
        collector.collect(linked);
}

// The share of the action, 0 when it has none or it is not finite.
float share_of(EffectManager& env, const Action& action) {
    const float s = env.evaluate(action.share);
    return finite(s) ? s : 0.0f;
}

} // namespace force_detail

class ForceCollector : public kvl::Collector<Body*> {
public:
    explicit ForceCollector(const kvl::Vector3& f) : force(f) {}
    void collect(Body*& body) override { body->add_force(force, true); }
    kvl::Vector3 force;
};

class PushCollector : public kvl::Collector<Body*> {
public:
    PushCollector(float m, const kvl::Vector3& v) : mass(m), velocity(v) {}
    void collect(Body*& body) override { body->push(mass, velocity); }
    float mass;
    kvl::Vector3 velocity;
};

class AcceleratorCollector : public kvl::Collector<Body*> {
public:
    AcceleratorCollector(const kvl::Vector3& a, bool with_at, const kvl::Vector3& where)
        : acceleration(a), has_at(with_at), at(where) {}
    void collect(Body*& body) override {
        if (has_at)
            body->accelerate_at(acceleration, at);
        else
            body->accelerate(acceleration);
    }
    kvl::Vector3 acceleration;
    bool has_at;
    kvl::Vector3 at;
};

std::vector<Body*> constraint_linked_bodies(Body& body) {
    std::vector<Body*> linked;
    Unit* unit = body.unit();
    ConstraintManager* constraints = ConstraintManager::instance();
    if (!unit || !unit->scene_model() || !constraints)
        return linked;
    const auto* entries = unit->scene_model()->constraints();
    if (!entries)
        return linked;
    // The joined set grows from the body until no enabled constraint adds one.
    std::vector<Body*> reached{&body};
    bool grew = true;
    while (grew) {
        grew = false;
        for (const auto& [name, id] : *entries) {
            if (id < 0 || !constraints->is_enabled(id))
                continue;
            const auto [a, b] = constraints->bodies(id);
            if (!a || !b)
                continue;
            const bool has_a = std::find(reached.begin(), reached.end(), a) != reached.end();
            const bool has_b = std::find(reached.begin(), reached.end(), b) != reached.end();
            if (has_a != has_b) {
                reached.push_back(has_a ? b : a);
                grew = true;
            }
        }
    }
    linked.assign(reached.begin() + 1, reached.end());
    return linked;
}

void ForceActionInstance::apply_to_body(EffectManager& env, Body& body, const EffectTarget&, kvl::ScriptRef) {
    const kvl::Vector3 force = env.evaluate_vector(_action->force);
    if (!force_detail::finite(force))
        return;
    if (_action->has_at) {
        const kvl::Vector3 at = env.evaluate_vector(_action->at);
        if (!force_detail::finite(at))
            return;
        body.add_force_at(force, at);
    } else {
        body.add_force(force, true);
    }
    const float s = force_detail::share_of(env, *_action);
    if (s != 0.0f) {
        ForceCollector collector(force * s);
        force_detail::share_with_linked(body, collector);
    }
}

void ForceActionInstance::apply_to_unit(EffectManager& env, Unit& unit, const EffectTarget&, kvl::ScriptRef) {
    const kvl::Vector3 force = env.evaluate_vector(_action->force);
    if (!force_detail::finite(force))
        return;
    if (_action->has_at) {
        const kvl::Vector3 at = env.evaluate_vector(_action->at);
        if (force_detail::finite(at))
            unit.add_force_at_position(force, at);
    } else {
        unit.add_force(force);
    }
}

void PushActionInstance::apply_to_body(EffectManager& env, Body& body, const EffectTarget&, kvl::ScriptRef) {
    const kvl::Vector3 velocity = env.evaluate_vector(_action->velocity);
    const float mass = env.evaluate(_action->mass);
    if (!force_detail::finite(velocity) || !force_detail::finite(mass))
        return;
    if (_action->has_at) {
        const kvl::Vector3 at = env.evaluate_vector(_action->at);
        if (!force_detail::finite(at))
            return;
        body.push_at(mass, velocity, at);
    } else {
        body.push(mass, velocity);
    }
    const float s = force_detail::share_of(env, *_action);
    if (s != 0.0f) {
        PushCollector collector(mass, velocity * s);
        force_detail::share_with_linked(body, collector);
    }
}

void PushActionInstance::apply_to_unit(EffectManager& env, Unit& unit, const EffectTarget&, kvl::ScriptRef) {
    const kvl::Vector3 velocity = env.evaluate_vector(_action->velocity);
    const float mass = env.evaluate(_action->mass);
    if (!force_detail::finite(velocity) || !force_detail::finite(mass))
        return;
    if (_action->has_at) {
        const kvl::Vector3 at = env.evaluate_vector(_action->at);
        if (force_detail::finite(at))
            unit.push_at(mass, velocity, at);
    } else {
        unit.push(mass, velocity);
    }
}

bool PushActionInstance::ready(EffectManager&) { return now() > _next_time; }

void PushActionInstance::advance(EffectManager& env) {
    const float d = env.evaluate(_action->delay);
    if (_next_time == 0.0f)
        _next_time = now();
    // The schedule moves by whole delays from the first push, not from the
    // frames' times; no delay pushes once.
    if (d > 0.0f && force_detail::finite(d)) {
        _next_time += d;
    } else {
        _next_time += 10000000000.0f;
        _done = true;
    }
}

void AccelerationActionInstance::apply_to_body(EffectManager& env, Body& body, const EffectTarget&,
                                               kvl::ScriptRef) {
    const kvl::Vector3 acceleration = env.evaluate_vector(_action->acceleration);
    if (!force_detail::finite(acceleration) || acceleration == kvl::Vector3())
        return;
    kvl::Vector3 at;
    if (_action->has_at) {
        at = env.evaluate_vector(_action->at);
        if (!force_detail::finite(at))
            return;
        body.accelerate_at(acceleration, at);
    } else {
        body.accelerate(acceleration);
    }
    const float s = force_detail::share_of(env, *_action);
    if (s != 0.0f) {
        AcceleratorCollector collector(acceleration * s, _action->has_at, at);
        force_detail::share_with_linked(body, collector);
    }
}

void AccelerationActionInstance::apply_to_unit(EffectManager& env, Unit& unit, const EffectTarget&,
                                               kvl::ScriptRef) {
    const kvl::Vector3 acceleration = env.evaluate_vector(_action->acceleration);
    if (!force_detail::finite(acceleration) || acceleration == kvl::Vector3())
        return;
    if (_action->has_at) {
        const kvl::Vector3 at = env.evaluate_vector(_action->at);
        if (force_detail::finite(at))
            unit.add_acceleration_at_position(acceleration, at);
    } else {
        unit.add_acceleration(acceleration);
    }
}

void RotAccelerationActionInstance::apply_to_body(EffectManager& env, Body& body, const EffectTarget&,
                                                  kvl::ScriptRef) {
    const kvl::Vector3 acceleration = env.evaluate_vector(_action->acceleration);
    if (force_detail::finite(acceleration))
        body.rot_accelerate(acceleration);
}

void RotAccelerationActionInstance::apply_to_unit(EffectManager& env, Unit& unit, const EffectTarget&,
                                                  kvl::ScriptRef) {
    const kvl::Vector3 acceleration = env.evaluate_vector(_action->acceleration);
    if (force_detail::finite(acceleration))
        unit.accelerate_bodies(acceleration);
}

} // namespace PhysicsEffects
