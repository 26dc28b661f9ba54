#pragma once
// The damp action: drives a body or a unit towards a position (optionally
// only across a line or along a plane normal), a velocity, an orientation
// given by up and forward, and an angular velocity, within a time; a time of
// 0 sets them at once. Accelerations are limited, and a body may share its
// velocity change with the bodies its constraints join to it. Centimetres,
// seconds, radians.
#include "physics/physiceffects/effect_instances.h"

#include "korvelx/utility/maths/gquat.h"
#include "korvelx/utility/maths/vector3.h"

#include <optional>

class Unit;

namespace PhysicsEffects {

class DampActionInstance : public ActionInstance {
public:
    // Without a definition only the unit helpers below work.
    DampActionInstance() = default;
    explicit DampActionInstance(DampAction* action) : _action(action) {}

    void apply_to_body(EffectManager& env, ps3_name_collision::Body& body, const EffectTarget& target,
                       kvl::ScriptRef callback) override;
    void apply_to_unit(EffectManager& env, Unit& unit, const EffectTarget& target, kvl::ScriptRef callback) override;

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
    float share = 0.0f;

private:
    // Reads the definition's settings for this application; false when one
    // is not a finite number.
    bool read_settings(EffectManager& env, float& time);
    // The velocity that closes the gap from p (moving at v) to the target.
    kvl::Vector3 wanted_velocity(const kvl::Vector3& p, const kvl::Vector3& v, const kvl::Vector3& target,
                                 float time) const;
    void damp_body_velocity(ps3_name_collision::Body& body, const kvl::Vector3& velocity, float time);
    // The rotation whose axes are the wanted forward and up.
    static kvl::GQuat target_rotation(const kvl::GQuat& current, const std::optional<kvl::Vector3>& up,
                                      const std::optional<kvl::Vector3>& forward);

    DampAction* _action = nullptr;
};

// Cuts the acceleration to the maximum length (a direction shorter than
// 0.0001 counts as none) and gives it to the unit, at the position when the
// flag is set.
void accelerate_unit_limited(Unit& unit, const kvl::Vector3& acceleration, float maximum, bool at_position,
                             const kvl::Vector3& position);
// The angular velocity that turns from the current rotation to the target
// within the time: zero once within 0.0001 of it, else at most 6 times the
// half angle still to turn.
kvl::Vector3 rotation_damp_velocity(const kvl::GQuat& current, const kvl::GQuat& target, float time);
// Just below 7.5 in single precision: the gain of rotation damping.
inline constexpr float ROTATION_DAMP_GAIN = 7.4999995f;

} // namespace PhysicsEffects
