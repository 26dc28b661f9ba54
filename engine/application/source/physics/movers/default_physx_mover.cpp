#include "physics/movers/default_physx_mover.h"

#include "physics/bodies/body.h"
#include "physics/movers/mover_data.h"
#include "physics/scene.h"

#include "korvelx/utility/error.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {
namespace capsule_mover_detail {

// Movers made one after the other run their periodic tests on different
// steps.
uint32_t next_step_seed() {
    static std::atomic<uint32_t> created{0};
    return ++created;
}

// A slope limit as a cosine. An angle of 90 degrees or more would make walls
// floor and the slope step divide by a zero normal: the cosine stays at
// least 0.01, as a body's walk angle does.
float floor_cosine(float degrees) { return std::max(std::cos(degrees * 0.017453292f), 0.01f); }

bool fixed_or_editable(const ps3_name_collision::Body& body) {
    return body.motion() == ps3_name_collision::Body::FIXED || body.body_template().motion_type == 1;
}

// The frame (x, up x x, up) as a rotation; the rotation stays when its
// heading has no part across up.
kvl::GQuat upright(const kvl::GQuat& rotation, const kvl::Vector3& up) {
    kvl::Vector3 x = rotation.to_matrix().row(0);
    x -= up * kvl::dot(x, up);
    x = kvl::normalized_or_zero(x);
    if (x.lensqr() == 0.0f)
        return rotation;
    kvl::Matrix4 frame = kvl::Matrix4::identity();
    frame.set_row(0, x);
    frame.set_row(1, kvl::cross(up, x));
    frame.set_row(2, up);
    return kvl::GQuat::from_matrix(frame);
}

} // namespace capsule_mover_detail
} // namespace

DefaultPhysXMover::DefaultPhysXMover(Unit* unit, const kvl::Vector3& position, const DefaultPhysXMoverData& data)
    : kvl::ScriptReference<DefaultPhysXMover, Mover>(unit, position, data), _damp_standing(data.damp_standing),
      _damping(data.damping), _bounce(std::sqrt(data.restitution)),
      _floor_cos(capsule_mover_detail::floor_cosine(data.max_floor_angle)),
      _hard_floor_cos(capsule_mover_detail::floor_cosine(data.max_hard_floor_angle)),
      _floor_timer_limit(data.floor_timer_limit), _push_force(data.push_force), _uphill_cost(data.uphill_cost) {
    set_high_quality(data.high_quality);
    _step_counter = capsule_mover_detail::next_step_seed();
}

DefaultPhysXMover::~DefaultPhysXMover() = default;

void DefaultPhysXMover::set_high_quality(bool on) {
    _high_quality = on;
    _iterations = on ? 4 : 3;
    _penetration_period = on ? 1 : 2;
    _vertical_period = on ? 1 : 5;
    _lazy_move_distance = on ? 0.0f : 3.0f;
}

void DefaultPhysXMover::set_position(const kvl::Vector3& position) {
    Mover::set_position(position);
    _last_free_position = {FLT_MAX, FLT_MAX, FLT_MAX};
}

void DefaultPhysXMover::set_velocity(const kvl::Vector3& velocity) {
    if (!kvl::nice(velocity))
        kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, "nice(_velocity)",
                                 "[DefaultPhysXMover] velocity " + kvl::to_text(velocity));
    _velocity = velocity;
}

void DefaultPhysXMover::set_restitution(float value) {
    if (!std::isfinite(value) || value < 0.0f)
        kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, "value >= 0",
                                 "[DefaultPhysXMover] restitution " + std::to_string(value));
    _bounce = std::sqrt(value);
}

void DefaultPhysXMover::jump() {
    _standing = false;
    _floor_contact = false;
    if (_velocity.z < 0.0f)
        _velocity.z = 0.0f;
}

void DefaultPhysXMover::integrate(float dt) {
    if (_stiff)
        return;
    _next_position += _velocity * dt + _gravity * (dt * dt / 2.0f);
    if (standing()) {
        // The vertical velocity relaxes towards -100 cm/s: a standing mover
        // keeps pressing on its ground without gravity piling up.
        const float f = std::exp(-_damp_standing * dt);
        _velocity.x *= f;
        _velocity.y *= f;
        _velocity.z = (_velocity.z + 100.0f) * f - 100.0f;
    } else {
        _velocity *= std::exp(-_damping * dt);
        _velocity += _gravity * dt;
    }
}

void DefaultPhysXMover::update(float dt, const kvl::Vector3& displacement, const kvl::GQuat& rotation) {
    using ps3_name_collision::Body;
    _rotation = rotation;
    _dt = dt;
    // Riding: carried along with the body stood on, lifted but never pulled
    // down.
    Body* ground = _standing_body.get();
    if (standing() && ground && ground->actor() && (ground->body_template().flags & body_flags::COLLIDES_WITH_MOVER) &&
        !capsule_mover_detail::fixed_or_editable(*ground) && _standing_body_pose_valid) {
        const kvl::Vector3 local = _standing_body_pose.rigid_inverse().transform_point(_position);
        const kvl::Vector3 p = ground->global_pose_matrix().transform_point(local);
        _position.x = p.x;
        _position.y = p.y;
        _position.z += std::max(p.z - _position.z, 0.0f);
        _next_position = _position;
    }
    if (dt != 0.0f) {
        _previous_position = _position;
        ++_step_counter;
        _last_dt = dt;
        const kvl::Vector3 old = _position;
        integrate(dt);
        const kvl::Vector3 target = _next_position + displacement;
        _wanted_velocity = (target - old) / dt;
        if (standing() && _surface_angular_velocity.z * _surface_angular_velocity.z > 1e-6f)
            _rotation = kvl::GQuat::from_axis_angle({0.0f, 0.0f, 1.0f}, _surface_angular_velocity.z * dt) * _rotation;
        move(target);
        _next_position = _position;
        if (_high_quality && (_position - old).lensqr() > 1.0f)
            push_along_path(old, _position, dt);
    } else if (displacement != kvl::Vector3(0.0f, 0.0f, 0.0f)) {
        // A placement ("warp_to_floor"): no time passes, but the mover goes
        // the way asked until what is there stops it.
        kvl::Vector3 p = _position;
        _touched_bodies.clear();
        vertical_step(p, displacement);
        _position = p;
        _next_position = p;
    }
    _standing_body_pose_valid = false;
    ground = _standing_body.get();
    if (standing() && ground && ground->motion() != Body::FIXED) {
        _standing_body_pose = ground->global_pose_matrix();
        _standing_body_pose_valid = true;
    }
    // The mover never tilts: only its heading stays.
    _rotation = capsule_mover_detail::upright(_rotation, {0.0f, 0.0f, 1.0f});
}

void DefaultPhysXMover::move(const kvl::Vector3& wanted) {
    kvl::Vector3 target = wanted;
    kvl::Vector3 start = _position - _pending_offset;
    const kvl::Vector3 carry = _pending_offset;
    _pending_offset = {0.0f, 0.0f, 0.0f};
    _touched_bodies.clear();
    if (_step_counter % _penetration_period == 0)
        penetration_test(start, target);
    const kvl::Vector3 d = target - start - carry;
    float hx = d.x, hy = d.y, v = d.z, rise = 0.0f;
    // On a slope the horizontal step follows the ground: down at once, up at
    // a cost.
    if (_standing && _velocity.length() > 2.0f * _surface_velocity.length()) {
        const kvl::Vector3& n = _standing_normal;
        if (n.z == 0.0f)
            kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, "_standing_normal.z != 0", "");
        const float j = (n.x * hx + n.y * hy) / -n.z;
        if (j < 0.0f) {
            v += j;
        } else if (j > 0.0f) {
            const float k = _uphill_cost * _uphill_cost * j * j + hx * hx + hy * hy;
            const float s = k == 0.0f ? 0.0f : std::sqrt((hx * hx + hy * hy) / k);
            hx *= s;
            hy *= s;
            rise = s * j;
            v -= s * j;
        }
    }
    const kvl::Vector3 m{hx + carry.x, hy + carry.y, rise};
    const float vertical = v + carry.z;
    if (m.length() <= _lazy_move_distance) {
        // Taken without collision and tested once the moves add up.
        start += m;
        _pending_offset = m;
    } else if (standing() || _stiff) {
        slide(start, m);
    } else {
        bounce(start, m);
    }
    _touched_bodies.clear();
    if (!(standing() && _step_counter % _vertical_period != 0)) {
        start -= _pending_offset;
        vertical_step(start, {0.0f, 0.0f, vertical});
        start += _pending_offset;
    }
    _position = start;
}

void DefaultPhysXMover::on_contact(const SweepHit& hit) {
    using ps3_name_collision::Body;
    Body* body = hit.body;
    if (!body)
        return;
    if ((body->body_template().flags & body_flags::COLLISION_FORCE_FROM_MOVER) && body->motion() == Body::DYNAMIC)
        body->push(_push_force * _mass, _wanted_velocity * time_ratio());
    body->on_mover_contact({_unit, hit.point, hit.normal, _velocity, sampled_velocity()});
}

void DefaultPhysXMover::on_landing(const SweepHit& hit) {
    ps3_name_collision::Body* body = hit.body;
    if (!body || !(body->body_template().flags & body_flags::GET_STANDING_WEIGHT))
        return;
    body->add_force_at(_gravity * 0.01f * _mass, hit.point);
    if (!_was_standing)
        body->push_at(_mass, _velocity * time_ratio(), hit.point);
}

void DefaultPhysXMover::take_surface_velocity(const SweepHit& hit) {
    using ps3_name_collision::Body;
    _surface_velocity = {0.0f, 0.0f, 0.0f};
    _surface_angular_velocity = {0.0f, 0.0f, 0.0f};
    const Body* body = hit.body;
    if (body && body->motion() != Body::FIXED && (body->body_template().flags & body_flags::GIVE_STANDING_VELOCITY)) {
        _surface_velocity = body->point_velocity(hit.point) * time_ratio();
        _surface_angular_velocity = body->angular_velocity() * time_ratio();
    }
}

void DefaultPhysXMover::push_along_path(const kvl::Vector3& old_position, const kvl::Vector3& new_position,
                                        float dt) {
    using ps3_name_collision::Body;
    PhysicsScene* scene = physics_scene();
    if (!scene || !scene->scene())
        return;
    NxShape* shapes[100];
    NxGroupsMask mask;
    mask.bits0 = 4;
    const NxU32 found = scene->scene()->overlapCapsuleShapes(capsule_at(new_position), NX_DYNAMIC_SHAPES, 100, shapes,
                                                             nullptr, 0xFFFFFFFFu, &mask, false);
    const kvl::Vector3 v = (new_position - old_position) / dt;
    for (NxU32 i = 0; i < std::min<NxU32>(found, 10); ++i) {
        Body* body = static_cast<Body*>(shapes[i]->getActor().userData);
        if (!body || !(body->body_template().flags & body_flags::PUSHED_BY_MOVER))
            continue;
        if (_pushed_bodies.erase(body)) {
            _pushed_bodies_now.insert(body);
            continue;
        }
        if (_pushed_bodies_now.count(body))
            continue;
        const NxVec3 at = shapes[i]->getGlobalPose().t;
        const kvl::Vector3 contact = (new_position + kvl::Vector3(at.x, at.y, at.z) * 100.0f) / 2.0f;
        kvl::Vector3 dir = contact - old_position;
        dir.z = 0.0f;
        dir = kvl::normalized_or_zero(dir);
        body->push(_mass * _push_force, v);
        if (body->body_template().kick_velocity > 0.0f)
            body->push(_mass * _push_force, dir * body->body_template().kick_velocity * time_ratio());
        body->on_mover_contact({_unit, contact, dir, _velocity, sampled_velocity()});
        _pushed_bodies_now.insert(body);
    }
    _pushed_bodies.swap(_pushed_bodies_now);
    _pushed_bodies_now.clear();
}
