// A body's frame: following or driving its object; its pose and velocities
// in engine units; forces and pushes.
#include "physics/bodies/body.h"

#include "physics/physics_queue.h"
#include "physics/scene.h"
#include "physics/shapes/shape_builder.h"
#include "physics/wind.h"
#include "world/unit.h"
#include "world/world.h"

#include "korvelx/scene/object3d.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/timers/timer_manager.h"

#include <algorithm>
#include <cmath>

namespace {

NxVec3 body_nx(const kvl::Vector3& v, float scale = 1.0f) { return NxVec3(v.x * scale, v.y * scale, v.z * scale); }
kvl::Vector3 body_kvl(const NxVec3& v, float scale = 1.0f) { return kvl::Vector3(v.x * scale, v.y * scale, v.z * scale); }

// Every component within the tolerance, against the negated rotation when
// the two w components differ in sign.
bool body_rotation_close(const kvl::GQuat& a, kvl::GQuat b, float tolerance) {
    if ((a.w < 0.0f) != (b.w < 0.0f))
        b = -b;
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance &&
           std::fabs(a.z - b.z) <= tolerance && std::fabs(a.w - b.w) <= tolerance;
}

std::ostream& body_write_vector(std::ostream& out, const kvl::Vector3& v) {
    return out << "(" << v.x << " ," << v.y << " ," << v.z << ")";
}

} // namespace

namespace ps3_name_collision {

void Body::record_object() {
    _seen_transform_counter = _object->world_version();
    _position = _object->position();
    _rotation = kvl::GQuat::from_matrix(_object->world_transform());
}

void Body::update() {
    if (_motion == KEYFRAMED && _actor)
        follow_object();
    else if (_network.interpolating)
        network_step();
    else if (_motion == DYNAMIC)
        update_dynamic();
}

void Body::follow_object() {
    if (_object->world_version() == _seen_transform_counter)
        return;
    const kvl::Vector3 now = _object->position();
    const kvl::GQuat turned = kvl::GQuat::from_matrix(_object->world_transform());
    const float t = 0.5f / std::max(100.0f * _shape_builder->max_extent(), 50.0f);
    const bool still = std::fabs(now.x - _position.x) <= 0.5f && std::fabs(now.y - _position.y) <= 0.5f &&
                       std::fabs(now.z - _position.z) <= 0.5f && body_rotation_close(turned, _rotation, t);
    if (still && !(_template.flags & body_flags::IGNORE_UNIT_PHYSICS)) {
        _seen_transform_counter = _object->world_version();
        return;
    }
    if (editable()) {
        release_actor();
        // A parked actor would come back where it was.
        if (_fixed_actor_cache) {
            PhysicsQueue::instance().release_actor(_scene->scene(), _fixed_actor_cache);
            _fixed_actor_cache = nullptr;
        }
        create_actor();
    } else {
        queue_pose_of_object(false);
    }
    record_object();
}

void Body::update_dynamic() {
    World* world = World::instance();
    if (!_actor) {
        _previous_position = _position;
        _previous_rotation = _rotation;
        _position = _object->position();
        _rotation = kvl::GQuat::from_matrix(_object->world_transform());
        _animation_dt = world ? world->frame_time() : 0.0f;
        return;
    }
    if (_actor->isSleeping())
        return;
    const NxMat34 pose = _actor->getGlobalPose();
    const kvl::Vector3 at = body_kvl(pose.t, 100.0f);
    if (world) {
        const kvl::Vector3& lo = world->box_min();
        const kvl::Vector3& hi = world->box_max();
        if (at.x < lo.x || at.y < lo.y || at.z < lo.z || at.x > hi.x || at.y > hi.y || at.z > hi.z) {
            kvl::log_err << "[Network] Body " << _template.name.c_str() << " in "
                         << (_unit ? _unit->name().c_str() : "") << " " << (_unit ? _unit->id() : 0) << " at ";
            body_write_vector(kvl::log_err, at) << " outside world's bounding box ";
            body_write_vector(kvl::log_err, lo) << " --- ";
            body_write_vector(kvl::log_err, hi) << " " << " -- disabling it" << std::endl;
            set_enabled_bits(ENABLE_SCRIPT, false, true);
            return;
        }
    }
    _object->set_world_transform(matrix4_from_nx_mat34(pose));
    _object->update_world_transform();
    _seen_transform_counter = _object->world_version();
    if (_max_velocity > 0.0f) {
        const kvl::Vector3 v = velocity();
        const float speed = v.length();
        if (speed > _max_velocity) {
            const kvl::Vector3 capped = kvl::normalized_or_zero(v) * _max_velocity;
            PhysicsQueue::instance().set_linear_velocity(_actor, body_nx(capped, 0.01f));
        }
    }
    apply_wind_drag(at);
}

void Body::apply_wind_drag(const kvl::Vector3& at) {
    const Wind* wind = Wind::instance();
    if (!wind->enabled())
        return;
    const kvl::Vector3 w = wind->wind_at(at);
    const kvl::Vector3 r = (w - velocity()) * 0.01f;
    // A body faster than the wind is not held back by it.
    if (kvl::dot(r, w) < 0.0f)
        return;
    const kvl::Vector3 f = r * (r.length() * 0.3f * _template.wind_coefficient);
    if (f.x == 0.0f && f.y == 0.0f && f.z == 0.0f)
        return;
    add_force(f * (_shape_builder->total_area() * 10000.0f * 1.6666667e-5f), false);
}

void Body::network_step() {
    World* world = World::instance();
    if (!world || world->frame_time() == 0.0f) {
        _network.interpolating = false;
        update_dynamic();
        return;
    }
    if (network_blend())
        return;
    update_dynamic();
}

bool Body::network_blend() {
    if (!_actor) {
        _network.interpolating = false;
        return true;
    }
    if (_network.apply_pending) {
        PhysicsQueue& queue = PhysicsQueue::instance();
        const kvl::GQuat& q = _network.target_rotation;
        queue.set_global_position(_actor, body_nx(_network.target_position, 0.01f));
        queue.set_global_orientation(_actor, NxQuat(q.x, q.y, q.z, q.w));
        queue.set_linear_velocity(_actor, body_nx(_network.target_velocity, 0.01f));
        queue.set_angular_velocity(_actor, body_nx(_network.target_angular_velocity));
        _network.apply_pending = false;
    }
    if (_network.steps_left > 1) {
        const float g = 1.0f / static_cast<float>(_network.steps_left);
        --_network.steps_left;
        const kvl::Vector3 at = _object->position() * (1.0f - g) + position() * g;
        const kvl::GQuat turned =
            kvl::GQuat::slerp(kvl::GQuat::from_matrix(_object->world_transform()), rotation(), g);
        _object->set_world_transform(kvl::Matrix4::from_rotation_position(turned, at));
        _object->update_world_transform();
        _seen_transform_counter = _object->world_version();
        return true;
    }
    _network.interpolating = false;
    return false;
}

void Body::set_network_target(const kvl::Vector3& position_now, const kvl::GQuat& rotation_now,
                              const kvl::Vector3& velocity_now, const kvl::Vector3& angular_now, float time,
                              uint16_t sequence) {
    const kvl::Vector3 at = position();
    const kvl::Vector3 v = velocity();
    const kvl::Vector3 w = angular_velocity();
    const auto close = [](const kvl::Vector3& a, const kvl::Vector3& b, float tolerance) {
        return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance &&
               std::fabs(a.z - b.z) <= tolerance;
    };
    if (close(at, position_now, 2.0f) && body_rotation_close(rotation(), rotation_now, 0.01125f) &&
        close(v, velocity_now, 20.0f) && close(w, angular_now, 0.2f))
        return;
    _network.target_position = position_now;
    _network.target_rotation = rotation_now;
    _network.target_velocity = velocity_now;
    _network.target_angular_velocity = angular_now;
    _network.time = time;
    _network.sequence = sequence;
    _network.interpolating = true;
    _network.apply_pending = true;
    _network.steps_left = 5;
}

void Body::set_state(const kvl::Vector3& position_now, const kvl::GQuat& rotation_now,
                     const kvl::Vector3& velocity_now, const kvl::Vector3& angular_now) {
    if (_actor) {
        PhysicsQueue& queue = PhysicsQueue::instance();
        queue.set_global_position(_actor, body_nx(position_now, 0.01f));
        queue.set_global_orientation(_actor, NxQuat(rotation_now.x, rotation_now.y, rotation_now.z, rotation_now.w));
        queue.set_linear_velocity(_actor, body_nx(velocity_now, 0.01f));
        queue.set_angular_velocity(_actor, body_nx(angular_now));
    }
    if (_motion == DYNAMIC) {
        _object->set_world_transform(kvl::Matrix4::from_rotation_position(rotation_now, position_now));
        _object->update_world_transform();
    }
    _network.steps_left = 0;
    _network.interpolating = true;
}

void Body::copy_pose_to_object() {
    if (!_actor)
        return;
    _object->set_world_transform(matrix4_from_nx_mat34(_actor->getGlobalPose()));
    _object->update_world_transform();
}

void Body::sync_with_object() {
    if (_motion == KEYFRAMED && _actor) {
        queue_pose_of_object(editable());
        record_object();
    } else if (_network.interpolating) {
        if (!network_blend()) {
            copy_pose_to_object();
            _seen_transform_counter = _object->world_version();
        }
    } else if (_motion == DYNAMIC) {
        copy_pose_to_object();
        _seen_transform_counter = _object->world_version();
    }
}

kvl::Vector3 Body::position() const {
    return _actor ? body_kvl(_actor->getGlobalPosition(), 100.0f) : _object->position();
}

kvl::GQuat Body::rotation() const {
    if (!_actor)
        return kvl::GQuat::from_matrix(_object->world_transform());
    const NxQuat q = _actor->getGlobalOrientationQuat();
    return kvl::GQuat(q.x, q.y, q.z, q.w);
}

kvl::Matrix4 Body::global_pose_matrix() const {
    return _actor ? matrix4_from_nx_mat34(_actor->getGlobalPose()) : _object->world_transform();
}

kvl::Vector3 Body::velocity() const {
    if (!_actor || !moves())
        return {};
    return body_kvl(_actor->getLinearVelocity(), 100.0f);
}

kvl::Vector3 Body::angular_velocity() const {
    if (!_actor || !moves())
        return {};
    return body_kvl(_actor->getAngularVelocity());
}

kvl::Vector3 Body::point_velocity(const kvl::Vector3& point) const {
    if (!_actor || !moves())
        return {};
    return body_kvl(_actor->getPointVelocity(body_nx(point, 0.01f)), 100.0f);
}

kvl::Vector3 Body::center_of_mass_position() const {
    if (!_actor || !moves())
        return _object->position();
    return body_kvl(_actor->getCMassGlobalPosition(), 100.0f);
}

kvl::Vector3 Body::animated_velocity() const {
    if ((!_actor || _motion == KEYFRAMED) && _animation_dt > 0.00001f)
        return (_position - _previous_position) * (1.0f / _animation_dt);
    return velocity();
}

kvl::Vector3 Body::animated_angular_velocity() const {
    if ((!_actor || _motion == KEYFRAMED) && _animation_dt > 0.00001f) {
        const kvl::GQuat relative = _rotation * _previous_rotation.invert();
        if (relative.w >= 0.9999f)
            return {};
        kvl::Vector3 axis;
        float angle = 0.0f;
        relative.to_axis_angle(axis, angle);
        return axis * (angle / _animation_dt);
    }
    return angular_velocity();
}

void Body::set_position(const kvl::Vector3& position) {
    if (_actor)
        PhysicsQueue::instance().set_global_position(_actor, body_nx(position, 0.01f));
}

void Body::set_rotation(const kvl::GQuat& rotation) {
    if (_actor)
        PhysicsQueue::instance().set_global_orientation(_actor, NxQuat(rotation.x, rotation.y, rotation.z, rotation.w));
}

void Body::set_velocity(const kvl::Vector3& velocity) {
    if (_actor)
        PhysicsQueue::instance().set_linear_velocity(_actor, body_nx(velocity, 0.01f));
}

void Body::set_angular_velocity(const kvl::Vector3& velocity) {
    if (_actor)
        PhysicsQueue::instance().set_angular_velocity(_actor, body_nx(velocity));
}

void Body::wake_up(float counter) {
    if (_actor && _motion == DYNAMIC)
        PhysicsQueue::instance().wake_up(_actor, counter);
}

void Body::put_to_sleep() {
    if (_actor && _motion != FIXED && !editable())
        PhysicsQueue::instance().put_to_sleep(_actor);
}

// A fixed actor never moves: it is at rest, as a sleeping one is.
bool Body::active() const { return _actor && _actor->isDynamic() && !_actor->isSleeping(); }

bool Body::accepts_forces() const {
    return _actor && _motion == DYNAMIC && kvl::TimerManager::instance()->game().delta() > 0.0f;
}

void Body::add_force(const kvl::Vector3& force, bool wake) {
    if (accepts_forces())
        PhysicsQueue::instance().add_force(_actor, body_nx(force), NX_FORCE, wake);
}

void Body::add_force_at(const kvl::Vector3& force, const kvl::Vector3& position) {
    if (accepts_forces())
        PhysicsQueue::instance().add_force_at_pos(_actor, body_nx(force), body_nx(position, 0.01f), NX_FORCE);
}

void Body::accelerate(const kvl::Vector3& acceleration) {
    if (accepts_forces())
        PhysicsQueue::instance().add_force(_actor, body_nx(acceleration, 0.01f), NX_ACCELERATION, true);
}

void Body::accelerate_at(const kvl::Vector3& acceleration, const kvl::Vector3& position) {
    if (accepts_forces())
        PhysicsQueue::instance().add_force_at_pos(_actor, body_nx(acceleration, 0.01f), body_nx(position, 0.01f),
                                                  NX_ACCELERATION);
}

void Body::rot_accelerate(const kvl::Vector3& acceleration) {
    if (accepts_forces())
        PhysicsQueue::instance().add_torque(_actor, body_nx(acceleration), NX_ACCELERATION);
}

void Body::push(float b, const kvl::Vector3& v) {
    if (!_actor || _motion != DYNAMIC)
        return;
    const float a = _actor->getMass();
    const kvl::Vector3 impulse = v * (2.0f * a * b / (a + b) * 0.01f);
    PhysicsQueue::instance().add_force(_actor, body_nx(impulse), NX_IMPULSE, true);
}

void Body::push_at(float b, const kvl::Vector3& v, const kvl::Vector3& p) {
    if (!_actor || _motion != DYNAMIC)
        return;
    const float a = _actor->getMass();
    const NxVec3 offset = body_nx(p, 0.01f) - _actor->getCMassGlobalPosition();
    const float d = offset.magnitude();
    const NxVec3 tensor = _actor->getMassSpaceInertiaTensor();
    const float inertia = std::min({tensor.x, tensor.y, tensor.z});
    const float scale = b * 2.0f * a * inertia / (d * d * a * b + inertia * b + inertia * a) * 0.01f;
    PhysicsQueue::instance().add_force_at_pos(_actor, body_nx(v, scale), body_nx(p, 0.01f), NX_IMPULSE);
}

kvl::Vector3 Body::impact_from_collision_with(const Body& other) const {
    float a = mass();
    float b = other.mass();
    if (b == 0.0f)
        b = 100000.0f;
    if (a == 0.0f)
        a = 100000.0f;
    const float k = b / a;
    const kvl::Vector3 delta = other.velocity() - velocity();
    return kvl::normalized_or_zero(delta) * (delta.length() * 2.0f * k / (k + 1.0f));
}

float Body::mass() const {
    if (_actor && _motion == DYNAMIC)
        return _actor->getMass();
    return _shape_builder->total_mass();
}

void Body::set_mass(float mass) {
    if (_actor)
        _actor->setMass(mass);
}

float Body::volume() const { return _shape_builder->total_volume() * 1000000.0f; }

float Body::area() const { return _shape_builder->total_area() * 10000.0f; }

float Body::density() const { return mass() / (_shape_builder->total_volume() * 1000000.0f) * 1000000.0f; }

} // namespace ps3_name_collision
