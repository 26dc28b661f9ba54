#include "physics/body_template.h"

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
