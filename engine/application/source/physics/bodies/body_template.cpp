#include "physics/bodies/body_template.h"

#include "physics/physicssettings.h"

BodyTemplate::BodyTemplate() {
    if (const PhysicsSettings* settings = PhysicsSettings::instance()) {
        angular_damping = settings->angular_damping();
        linear_damping = settings->linear_damping();
        friction = settings->friction();
        anisotropic_friction = settings->friction();
        restitution = settings->restitution();
    }
}

void BodyTemplate::apply_mover_mode() {
    flags |= body_flags::COLLIDES_WITH_MOVER | body_flags::MOVER_CALLBACK;
    flags &= ~(body_flags::PUSHED_BY_MOVER | body_flags::COLLISION_FORCE_FROM_MOVER |
               body_flags::GIVE_STANDING_VELOCITY | body_flags::GET_STANDING_WEIGHT);
}

namespace {

// A stored group above 31 (logged when read) must not become a shift.
bool body_template_set_holds(uint32_t set, int32_t group) {
    return group >= 0 && group <= 31 && ((set >> group) & 1u) != 0;
}

} // namespace

bool BodyTemplate::collides_with(const BodyTemplate& other) const {
    if (collision_group == -1 || other.collision_group == -1)
        return true;
    if (!has_collides_with && !other.has_collides_with)
        return collision_group != other.collision_group;
    if (has_collides_with && !other.has_collides_with)
        return body_template_set_holds(collides_with_mask, other.collision_group);
    if (!has_collides_with)
        return body_template_set_holds(other.collides_with_mask, collision_group);
    return body_template_set_holds(collides_with_mask, other.collision_group) ||
           body_template_set_holds(other.collides_with_mask, collision_group);
}
