#pragma once
// The damp action's pull on a unit: the velocity that brings it to a target
// position (across a line, along a plane normal, or in all directions) and
// the angular acceleration towards a target angular velocity, handed to the
// unit as limited accelerations. Centimetres, seconds, radians.
#include "korvelx/utility/maths/vector3.h"

#include <optional>

class Unit;

namespace PhysicsEffects {

// One unit's share of a damp action, with the action's settings as they
// were evaluated for the unit.
class DampActionInstance {
public:
    // Asks for the velocity that closes the gap to the target within the
    // time, over half of it; answers that velocity.
    kvl::Vector3 linear_target(Unit& unit, const kvl::Vector3& target, float time);
    // Queues (target - the unit's angular velocity) / time on the unit's
    // bodies; answers that angular acceleration.
    kvl::Vector3 angular_target(Unit& unit, const kvl::Vector3& target, float time);
    // The acceleration that reaches the velocity within the time, limited
    // to max_acceleration, applied at "at" when given.
    void apply(Unit& unit, const kvl::Vector3& velocity, float time);

    // "line": a unit direction; "plane": a unit normal. The line wins.
    std::optional<kvl::Vector3> line;
    std::optional<kvl::Vector3> plane;
    float max_acceleration = 2000.0f;
    std::optional<kvl::Vector3> at;
};

// Cuts the acceleration to the maximum length (a direction shorter than
// 0.0001 counts as none) and gives it to the unit, at the position when the
// flag is set.
void accelerate_unit_limited(Unit& unit, const kvl::Vector3& acceleration, float maximum, bool at_position,
                             const kvl::Vector3& position);

} // namespace PhysicsEffects
