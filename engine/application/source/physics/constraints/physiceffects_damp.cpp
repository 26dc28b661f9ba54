#include "physics/constraints/physiceffects_damp.h"

#include "world/unit.h"

namespace PhysicsEffects {

kvl::Vector3 DampActionInstance::linear_target(Unit& unit, const kvl::Vector3& target, float time) {
    const kvl::Vector3 v = unit.velocity();
    const kvl::Vector3 delta = target - unit.position();
    kvl::Vector3 wanted;
    if (line) {
        // Onto the line through the target, keeping the speed along it.
        const kvl::Vector3& n = *line;
        wanted = (delta - n * kvl::dot(n, delta)) / time + n * kvl::dot(n, v);
    } else if (plane) {
        // Onto the plane through the target, keeping the velocity within it.
        const kvl::Vector3& n = *plane;
        wanted = n * kvl::dot(n, delta) / time + (v - n * kvl::dot(n, v));
    } else {
        wanted = delta / time;
    }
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
