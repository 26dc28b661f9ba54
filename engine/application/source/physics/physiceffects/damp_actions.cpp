#include "physics/physiceffects/damp_actions.h"

#include "physics/bodies/body.h"
#include "physics/physiceffects/effect_manager.h"
#include "physics/physiceffects/force_actions.h"
#include "world/unit.h"

#include <algorithm>
#include <cmath>

namespace PhysicsEffects {

using ps3_name_collision::Body;

namespace damp_detail {

bool finite(const kvl::Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

kvl::Vector3 unit_or_zero(const kvl::Vector3& v) {
    const float length = v.length();
    return length < 0.0001f ? kvl::Vector3() : v * (1.0f / length);
}

kvl::Vector3 cut(const kvl::Vector3& a, float maximum) {
    return a.length() > maximum ? unit_or_zero(a) * maximum : a;
}

// An optional vector of the definition, evaluated; none when not given.
std::optional<kvl::Vector3> optional_vector(EffectManager& env, bool given, const Expression& program) {
    if (!given)
        return std::nullopt;
    return env.evaluate_vector(program);
}

bool finite(const std::optional<kvl::Vector3>& v) { return !v || finite(*v); }

} // namespace damp_detail

bool DampActionInstance::read_settings(EffectManager& env, float& time) {
    const DampAction& a = *_action;
    time = env.evaluate(a.time);
    max_acceleration = env.evaluate(a.max_acceleration);
    share = env.evaluate(a.share);
    line = damp_detail::optional_vector(env, a.has_line, a.line);
    plane = damp_detail::optional_vector(env, a.has_plane, a.plane);
    at = damp_detail::optional_vector(env, a.has_at, a.at);
    // One unusable value from an expression would spread to the body.
    return std::isfinite(time) && time >= 0.0f && std::isfinite(max_acceleration) && std::isfinite(share) &&
           damp_detail::finite(line) && damp_detail::finite(plane) && damp_detail::finite(at);
}

kvl::Vector3 DampActionInstance::wanted_velocity(const kvl::Vector3& p, const kvl::Vector3& v,
                                                 const kvl::Vector3& target, float time) const {
    const kvl::Vector3 delta = target - p;
    if (line) {
        // Onto the line through the target, keeping the speed along it.
        const kvl::Vector3& n = *line;
        return (delta - n * kvl::dot(n, delta)) / time + n * kvl::dot(n, v);
    }
    if (plane) {
        // Onto the plane through the target, keeping the velocity within it.
        const kvl::Vector3& n = *plane;
        return n * kvl::dot(n, delta) / time + (v - n * kvl::dot(n, v));
    }
    return delta / time;
}

void DampActionInstance::damp_body_velocity(Body& body, const kvl::Vector3& velocity, float time) {
    const kvl::Vector3 A = (velocity - body.velocity()) * 2.0f / time;
    float r = 1.0f;
    std::vector<Body*> linked;
    if (share != 0.0f) {
        linked = constraint_linked_bodies(body);
        float total = body.mass();
        for (Body* each : linked)
            total += each->mass();
        r = body.mass() > 0.0f ? total / body.mass() : 1.0f;
    }
    // The more mass it shares its change with, the more the body may take.
    const float l = (r - 1.0f) * (1.0f - share) + 1.0f;
    const kvl::Vector3 own = damp_detail::cut(A, max_acceleration * l);
    if (at)
        body.accelerate_at(own, *at);
    else
        body.accelerate(own);
    if (share == 0.0f)
        return;
    const kvl::Vector3 shared = damp_detail::cut(A * share, max_acceleration);
    for (Body* each : linked) {
        if (at)
            each->accelerate_at(shared, *at);
        else
            each->accelerate(shared);
    }
}

kvl::GQuat DampActionInstance::target_rotation(const kvl::GQuat& current, const std::optional<kvl::Vector3>& up,
                                               const std::optional<kvl::Vector3>& forward) {
    const kvl::Matrix4 axes = current.to_matrix();
    kvl::Vector3 U = up ? *up : axes.row(2);
    kvl::Vector3 F = forward ? *forward : axes.row(1);
    // The given up leads; without it the forward does.
    if (up)
        F = damp_detail::unit_or_zero(F - U * kvl::dot(F, U));
    else
        U = damp_detail::unit_or_zero(U - F * kvl::dot(F, U));
    kvl::Matrix4 m = kvl::Matrix4::identity();
    m.set_row(0, kvl::cross(F, U));
    m.set_row(1, F);
    m.set_row(2, U);
    return kvl::GQuat::from_matrix(m);
}

kvl::Vector3 rotation_damp_velocity(const kvl::GQuat& current, const kvl::GQuat& target, float time) {
    kvl::GQuat d = target * current.invert();
    if (d.w < 0.0f)
        d = d * -1.0f;
    const float h = std::acos(std::clamp(d.w, -1.0f, 1.0f));
    if (!(h > 0.0001f))
        return {};
    const kvl::Vector3 n = damp_detail::unit_or_zero(kvl::Vector3(d.x, d.y, d.z));
    const float speed = time > 0.0f ? std::min(3.14159265f / time, 6.0f * h) : 6.0f * h;
    return n * speed;
}

void DampActionInstance::apply_to_body(EffectManager& env, Body& body, const EffectTarget&, kvl::ScriptRef) {
    float T = 0.0f;
    if (!_action || !read_settings(env, T))
        return;
    const DampAction& a = *_action;
    if (a.has_position) {
        const kvl::Vector3 P = env.evaluate_vector(a.position);
        if (damp_detail::finite(P)) {
            if (T == 0.0f)
                body.set_position(P);
            else
                damp_body_velocity(body, wanted_velocity(body.position(), body.velocity(), P, T), T * 0.5f);
        }
    }
    if (a.has_velocity) {
        const kvl::Vector3 V = env.evaluate_vector(a.velocity);
        if (damp_detail::finite(V)) {
            if (T == 0.0f) {
                body.set_velocity(V);
                if (share != 0.0f)
                    for (Body* each : constraint_linked_bodies(body))
                        each->set_velocity(each->velocity() * (1.0f - share) + V * share);
            } else {
                damp_body_velocity(body, V, T);
            }
        }
    }
    if (a.has_up || a.has_forward) {
        const auto up = damp_detail::optional_vector(env, a.has_up, a.up);
        const auto forward = damp_detail::optional_vector(env, a.has_forward, a.forward);
        if (damp_detail::finite(up) && damp_detail::finite(forward)) {
            const kvl::GQuat q = target_rotation(body.rotation(), up, forward);
            if (T == 0.0f)
                body.set_rotation(q);
            else
                body.rot_accelerate((rotation_damp_velocity(body.rotation(), q, T) - body.angular_velocity()) *
                                    ROTATION_DAMP_GAIN);
        }
    }
    if (a.has_angular_velocity) {
        const kvl::Vector3 W = env.evaluate_vector(a.angular_velocity);
        if (damp_detail::finite(W)) {
            if (T == 0.0f)
                body.set_angular_velocity(W);
            else
                body.rot_accelerate((W - body.angular_velocity()) / T);
        }
    }
}

void DampActionInstance::apply_to_unit(EffectManager& env, Unit& unit, const EffectTarget&, kvl::ScriptRef) {
    float T = 0.0f;
    if (!_action || !read_settings(env, T))
        return;
    const DampAction& a = *_action;
    if (a.has_position) {
        const kvl::Vector3 P = env.evaluate_vector(a.position);
        if (damp_detail::finite(P)) {
            if (T == 0.0f)
                unit.set_position(P);
            else
                linear_target(unit, P, T);
        }
    }
    if (a.has_velocity) {
        const kvl::Vector3 V = env.evaluate_vector(a.velocity);
        if (damp_detail::finite(V)) {
            if (T == 0.0f) {
                for (Body* body : unit.body_list()) {
                    body->set_velocity(V);
                    if (share != 0.0f)
                        for (Body* each : constraint_linked_bodies(*body))
                            each->set_velocity(each->velocity() * (1.0f - share) + V * share);
                }
            } else {
                apply(unit, V, T);
            }
        }
    }
    if (a.has_up || a.has_forward) {
        const auto up = damp_detail::optional_vector(env, a.has_up, a.up);
        const auto forward = damp_detail::optional_vector(env, a.has_forward, a.forward);
        if (damp_detail::finite(up) && damp_detail::finite(forward)) {
            kvl::GQuat current = unit.rotation();
            const float length = current.length();
            current = length > 0.0f ? current * (1.0f / length) : kvl::GQuat();
            const kvl::GQuat q = target_rotation(current, up, forward);
            if (T == 0.0f)
                unit.set_rotation(q);
            else
                unit.accelerate_bodies((rotation_damp_velocity(current, q, T) - unit.angular_velocity()) *
                                       ROTATION_DAMP_GAIN);
        }
    }
    if (a.has_angular_velocity) {
        const kvl::Vector3 W = env.evaluate_vector(a.angular_velocity);
        if (damp_detail::finite(W)) {
            if (T == 0.0f) {
                for (Body* body : unit.body_list())
                    body->set_angular_velocity(W);
            } else {
                angular_target(unit, W, T);
            }
        }
    }
}

kvl::Vector3 DampActionInstance::linear_target(Unit& unit, const kvl::Vector3& target, float time) {
    const kvl::Vector3 wanted = wanted_velocity(unit.position(), unit.velocity(), target, time);
    apply(unit, wanted, time * 0.5f);
    return wanted;
}

kvl::Vector3 DampActionInstance::angular_target(Unit& unit, const kvl::Vector3& target, float time) {
    const kvl::Vector3 acceleration = (target - unit.angular_velocity()) / time;
    unit.accelerate_bodies(acceleration);
    return acceleration;
}

void DampActionInstance::apply(Unit& unit, const kvl::Vector3& velocity, float time) {
    const kvl::Vector3 acceleration = (velocity - unit.velocity()) * 2.0f / time;
    accelerate_unit_limited(unit, acceleration, max_acceleration, at.has_value(), at.value_or(kvl::Vector3()));
}

void accelerate_unit_limited(Unit& unit, const kvl::Vector3& acceleration, float maximum, bool at_position,
                             const kvl::Vector3& position) {
    kvl::Vector3 a = acceleration;
    if (kvl::dot(a, a) > maximum * maximum)
        a = kvl::normalized_or_zero(a) * maximum;
    if (at_position)
        unit.add_acceleration_at_position(a, position);
    else
        unit.add_acceleration(a);
}

} // namespace PhysicsEffects
