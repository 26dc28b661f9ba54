// A constraint description: resolved from a definition against the scene
// model, then turned into the joint descriptor the physics layer builds.
#include "physics/constraints/constraint_desc.h"

#include "physics/bodies/body.h"
#include "scene/models/scene_model.h"

#include "korvelx/scene/object3d.h"
#include "korvelx/script/binding/reference_cast.h"
#include "korvelx/script/values/value_support.h"
#include "korvelx/script/values/vector3_script.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/maths/gquat.h"

#include "platform/physics/nx_joint.h"

#include "lua.h"

#include <cmath>
#include <string>
#include <utility>

namespace constraint_desc_detail {

constexpr float DEGREES = 0.017453292f;
constexpr float PI = 3.1415927f;
constexpr float TWO_PI = 6.2831855f;

ps3_name_collision::Body* find_body(SceneModel* model, kvl::idstring name) {
    if (name.is_null() || name.empty() || name == kvl::idstring("@world"))
        return nullptr;
    if (model)
        if (ps3_name_collision::Body* found = model->body(name))
            return found;
    kvl::log_err << "[ConstraintManager] Cannot find body " << name.c_str() << " in unit "
                 << (model ? model->unit_name().c_str() : "") << " to make constraint. Using @world instead."
                 << std::endl;
    return nullptr;
}

kvl::Object3D* find_target(SceneModel* model, kvl::idstring name) {
    if (name.is_null() || name.empty())
        return nullptr;
    kvl::Object3D* found = model ? model->object(name) : nullptr;
    if (!found)
        kvl::log_err << "[ConstraintManager] Cannot find target object " << name.c_str() << " to make constraint."
                     << std::endl;
    return found;
}

kvl::Vector3 unit_or_up(const kvl::Vector3& v) {
    const float squared = kvl::dot(v, v);
    return squared > 1e-6f ? v * (1.0f / std::sqrt(squared)) : kvl::Vector3(0, 0, 1);
}

// A side's frame: its target object, else its body's pose, else the world.
kvl::Matrix4 side_frame(kvl::Object3D* target, ps3_name_collision::Body* body) {
    if (target)
        return target->world_transform();
    if (body)
        return body->global_pose_matrix();
    return kvl::Matrix4::identity();
}

NxVec3 nx(const kvl::Vector3& v) { return NxVec3(v.x, v.y, v.z); }

// A direction perpendicular to n, from its two largest components.
kvl::Vector3 perpendicular(const kvl::Vector3& n) {
    const float c[3] = {n.x, n.y, n.z};
    const int a = std::fabs(n.y) < std::fabs(n.x) ? 1 : 0;
    const int b = 1 - a;
    int s, u, v;
    if (std::fabs(n.z) < std::fabs(c[a])) {
        s = 2;
        u = b;
        v = a;
    } else {
        s = a;
        u = b;
        v = 2;
    }
    float p[3];
    p[s] = 0.0f;
    p[u] = c[v];
    p[v] = -c[u];
    return kvl::normalized_or_zero(kvl::Vector3(p[0], p[1], p[2]));
}

class Frames {
public:
    explicit Frames(const ConstraintDesc& d) {
        const kvl::Matrix4 frames[2] = {side_frame(d.target_a, d.body_a.get()),
                                        side_frame(d.target_b, d.body_b.get())};
        for (int k = 0; k < 2; ++k) {
            _inverse[k] = frames[k].rigid_inverse();
            kvl::Matrix4 rotation = frames[k];
            rotation.set_row(3, kvl::Vector3());
            _rotation_inverse[k] = rotation.rigid_inverse();
        }
    }
    // The point in metres in side k's frame.
    NxVec3 anchor(int k, const kvl::Vector3& point) const {
        return nx(_inverse[k].transform_point(point) * 0.01f);
    }
    NxVec3 direction(int k, const kvl::Vector3& direction) const {
        return nx(_rotation_inverse[k].transform_vector(direction));
    }

private:
    kvl::Matrix4 _inverse[2];
    kvl::Matrix4 _rotation_inverse[2];
};

void both_anchors(NxD6JointDesc& j, const Frames& frames, const kvl::Vector3& point) {
    for (int k = 0; k < 2; ++k)
        j.localAnchor[k] = frames.anchor(k, point);
}

void axis_with_normal(NxD6JointDesc& j, const Frames& frames, const kvl::Vector3& direction) {
    const kvl::Vector3 n = kvl::normalized_or_zero(direction);
    const kvl::Vector3 normal = kvl::cross(n, perpendicular(n));
    for (int k = 0; k < 2; ++k) {
        j.localAxis[k] = frames.direction(k, n);
        j.localNormal[k] = frames.direction(k, normal);
    }
}

// The limited hinge's axis; the range is brought into [-pi, pi], turning
// side B's normal when it crosses pi. Answers the range.
std::pair<float, float> hinge_axis(NxD6JointDesc& j, const Frames& frames, const kvl::Vector3& direction, float low,
                                   float high) {
    const kvl::Vector3 n = kvl::normalized_or_zero(direction);
    const kvl::Vector3 normal_a = perpendicular(n);
    kvl::Vector3 normal_b = normal_a;
    while (low > PI) {
        low -= TWO_PI;
        high -= TWO_PI;
    }
    while (low < -PI) {
        low += TWO_PI;
        high += TWO_PI;
    }
    while (high < low)
        high += TWO_PI;
    while (high > low + TWO_PI)
        high -= TWO_PI;
    if (high > PI) {
        const float a = -PI - low;
        const float s = std::sin(a / 2.0f);
        normal_b = kvl::GQuat(n.x * s, n.y * s, n.z * s, std::cos(a / 2.0f)).to_matrix().transform_vector(normal_b);
        high = high - low - PI;
        low = -PI;
    }
    j.localAxis[0] = frames.direction(0, n);
    j.localAxis[1] = frames.direction(1, n);
    j.localNormal[0] = frames.direction(0, normal_a);
    j.localNormal[1] = frames.direction(1, normal_b);
    return {low, high};
}

void wheel_axis(NxD6JointDesc& j, const Frames& frames, const kvl::Vector3& twist_axis, const kvl::Vector3& axis) {
    const kvl::Vector3 n = kvl::normalized_or_zero(twist_axis);
    kvl::Vector3 normal = kvl::cross(twist_axis, axis);
    normal = kvl::normalized_or_zero(normal - n * kvl::dot(normal, n));
    for (int k = 0; k < 2; ++k) {
        j.localAxis[k] = frames.direction(k, n);
        j.localNormal[k] = frames.direction(k, normal);
    }
}

void lock_linear(NxD6JointDesc& j) {
    j.xMotion = j.yMotion = j.zMotion = NX_D6JOINT_MOTION_LOCKED;
}

void lock_angular(NxD6JointDesc& j) {
    j.swing1Motion = j.swing2Motion = j.twistMotion = NX_D6JOINT_MOTION_LOCKED;
}

NxJointDriveDesc drive(NxU32 kind, float spring, float damping, float force_limit) {
    NxJointDriveDesc made;
    made.driveType = kind;
    made.spring = spring;
    made.damping = damping;
    made.forceLimit = force_limit;
    return made;
}

constexpr NxU32 DRIVE_POSITION = NX_D6JOINT_DRIVE_POSITION;
constexpr NxU32 DRIVE_VELOCITY = NX_D6JOINT_DRIVE_VELOCITY;

NxQuat pose_orientation(const ps3_name_collision::Body& body) {
    const kvl::GQuat q = kvl::GQuat::from_matrix(body.global_pose_matrix());
    return NxQuat(q.x, q.y, q.z, q.w);
}

// Script arguments that make no constraint: the message alone.
[[noreturn]] void script_failure(const char* message) { throw kvl::ErrorWithCStack(message); }

ps3_name_collision::Body* body_argument(lua_State* L, int index) {
    return kvl::script::reference_cast<ps3_name_collision::Body>(L, index);
}

kvl::Vector3 vector_argument(lua_State* L, int index) {
    return kvl::script::values::value_copy_of<kvl::ScriptVector3>(L, index);
}

} // namespace constraint_desc_detail

ConstraintSide& ConstraintSide::operator=(ps3_name_collision::Body* body) {
    _body.set(body);
    _joined = body != nullptr;
    return *this;
}

ps3_name_collision::Body* ConstraintSide::get() const { return _body.get(); }

ConstraintDesc::ConstraintDesc() = default;
ConstraintDesc::~ConstraintDesc() = default;

ConstraintDesc::ConstraintDesc(kvl::idstring kind, lua_State* L, int first, int top)
    : type(kind), enabled(true), axis(0, 0, 1), twist_axis(0, 0, 1), plane_axis(0, 0, 1) {
    namespace detail = constraint_desc_detail;
    const int count = top - first + 1;
    const std::string text = kind.is_null() ? std::string() : std::string(kind.c_str());
    if (text == "limited_hinge") {
        if (count != 8)
            detail::script_failure("[ConstraintManager] Need 8 arguments to make a limited hinge.");
        name = kvl::idstring(lua_isstring(L, first) ? lua_tostring(L, first) : "");
        body_a = detail::body_argument(L, first + 1);
        body_b = detail::body_argument(L, first + 2);
        pivot = detail::vector_argument(L, first + 3);
        axis = detail::vector_argument(L, first + 4);
        min_angle = static_cast<float>(lua_tonumber(L, first + 5)) * detail::DEGREES;
        max_angle = static_cast<float>(lua_tonumber(L, first + 6)) * detail::DEGREES;
        friction = static_cast<float>(lua_tonumber(L, first + 7));
    } else if (text == "ball_and_socket") {
        if (count < 3)
            detail::script_failure("[ConstraintManager] Need 3 arguments to make a ball and socket constraint.");
        name = kvl::idstring(lua_isstring(L, first) ? lua_tostring(L, first) : "");
        body_a = detail::body_argument(L, first + 1);
        body_b = detail::body_argument(L, first + 2);
        if (count >= 4)
            pivot_a = detail::vector_argument(L, first + 3);
        if (count >= 5)
            pivot_b = detail::vector_argument(L, first + 4);
        // The socket sits at the first point given: the joint's one anchor.
        pivot = pivot_a;
    } else {
        detail::script_failure("[ConstraintManager] Can only script create limited hinge or ball_and_socket.");
    }
    build_joint_desc();
}

std::unique_ptr<ConstraintDesc> make_constraint_desc(kvl::idstring kind, lua_State* L, int first, int top) {
    return std::make_unique<ConstraintDesc>(kind, L, first, top);
}

NxQuat about_twist_axis(float angle) { return {std::sin(angle / 2.0f), 0.0f, 0.0f, std::cos(angle / 2.0f)}; }

NxQuat wheel_rest_orientation(const NxQuat& a, const NxQuat& b) {
    const float h = std::sqrt(0.5f);
    // R · conj(a), then · b; quaternions as (x, y, z, w).
    const NxQuat r(0.0f, h, 0.0f, h);
    const NxQuat c(-a.x, -a.y, -a.z, a.w);
    const NxQuat rc(r.w * c.x + r.x * c.w + r.y * c.z - r.z * c.y, r.w * c.y - r.x * c.z + r.y * c.w + r.z * c.x,
                    r.w * c.z + r.x * c.y - r.y * c.x + r.z * c.w, r.w * c.w - r.x * c.x - r.y * c.y - r.z * c.z);
    return {rc.w * b.x + rc.x * b.w + rc.y * b.z - rc.z * b.y, rc.w * b.y - rc.x * b.z + rc.y * b.w + rc.z * b.x,
            rc.w * b.z + rc.x * b.y - rc.y * b.x + rc.z * b.w, rc.w * b.w - rc.x * b.x - rc.y * b.y - rc.z * b.z};
}

void ConstraintDesc::init(const ConstraintsInit::Entry& entry, SceneModel* model, void*,
                          const kvl::Matrix4& placement) {
    namespace detail = constraint_desc_detail;
    type = entry.type;
    name = entry.name;
    enabled = entry.enabled;
    body_a = detail::find_body(model, entry.body_a);
    body_b = detail::find_body(model, entry.body_b);
    target_a = detail::find_target(model, entry.target_a);
    target_b = detail::find_target(model, entry.target_b);
    pivot = placement.transform_point(entry.pivot);
    pivot_a = placement.transform_point(entry.pivot_a);
    pivot_b = placement.transform_point(entry.pivot_b);
    axis = placement.transform_vector(detail::unit_or_up(entry.axis));
    twist_axis = placement.transform_vector(detail::unit_or_up(entry.twist_axis));
    plane_axis = placement.transform_vector(detail::unit_or_up(entry.plane_axis));
    twist_min = entry.twist_min * detail::DEGREES;
    twist_max = entry.twist_max * detail::DEGREES;
    plane_min = entry.plane_min * detail::DEGREES;
    plane_max = entry.plane_max * detail::DEGREES;
    cone = entry.cone * detail::DEGREES;
    min_angle = entry.min_angle * detail::DEGREES;
    max_angle = entry.max_angle * detail::DEGREES;
    target_angle = entry.target_angle * detail::DEGREES;
    friction = entry.friction;
    min_limit = entry.min_limit;
    max_limit = entry.max_limit;
    min_restitution = entry.min_restitution;
    max_restitution = entry.max_restitution;
    spring_constant = entry.spring_constant;
    max_force = entry.max_force;
    target_velocity = entry.target_velocity;
    target_position = entry.target_position;
    damping = entry.damping;
    free_spin = entry.free_spin;
    breaking_threshold = entry.breaking_threshold;
    internal_collision = entry.internal_collision;
    projection = entry.projection;
    build_joint_desc();
}

// The stiff spring is a distance joint; every other kind is a D6 joint of
// the physics layer: x is the local axis, the twist turns about it, the
// swings about the normal and the third axis.
void ConstraintDesc::build_joint_desc() {
    namespace detail = constraint_desc_detail;
    joint_desc.reset();
    const std::string kind = type.is_null() ? std::string() : std::string(type.c_str());
    const detail::Frames frames(*this);
    if (kind == "stiff_spring") {
        auto spring = std::make_unique<NxDistanceJointDesc>();
        spring->localAnchor[0] = frames.anchor(0, pivot_a);
        spring->localAnchor[1] = frames.anchor(1, pivot_b);
        spring->minDistance = spring->maxDistance = (pivot_a - pivot_b).length() * 0.01f;
        spring->flags = NX_DJF_MIN_DISTANCE_ENABLED | NX_DJF_MAX_DISTANCE_ENABLED;
        finish_joint_desc(std::move(spring));
        return;
    }
    auto j = std::make_unique<NxD6JointDesc>();
    if (kind == "ball_and_socket") {
        detail::both_anchors(*j, frames, pivot);
        detail::lock_linear(*j);
    } else if (kind == "hinge" || kind == "motor_hinge") {
        detail::both_anchors(*j, frames, pivot);
        detail::axis_with_normal(*j, frames, axis);
        detail::lock_linear(*j);
        j->swing1Motion = j->swing2Motion = NX_D6JOINT_MOTION_LOCKED;
        // The motor is described but not switched on.
        if (kind == "motor_hinge") {
            j->twistDrive = detail::drive(0, 0.0f, 0.0f, max_force);
            j->driveAngularVelocity = NxVec3(target_velocity, 0.0f, 0.0f);
        }
    } else if (kind == "limited_hinge" || kind == "powered_hinge") {
        detail::both_anchors(*j, frames, pivot);
        const auto [low, high] = detail::hinge_axis(*j, frames, axis, min_angle, max_angle);
        detail::lock_linear(*j);
        j->swing1Motion = j->swing2Motion = NX_D6JOINT_MOTION_LOCKED;
        j->twistMotion = NX_D6JOINT_MOTION_LIMITED;
        j->twistLimit.low.value = low;
        j->twistLimit.low.restitution = min_restitution;
        j->twistLimit.high.value = high;
        j->twistLimit.high.restitution = max_restitution;
        if (kind == "powered_hinge") {
            j->twistDrive = detail::drive(detail::DRIVE_POSITION, spring_constant, damping, NX_MAX_REAL);
            j->driveOrientation = about_twist_axis(low - min_angle + target_angle);
        }
    } else if (kind == "ragdoll" || kind == "powered_ragdoll" || kind == "friction_ragdoll" ||
               kind == "soft_powered_ragdoll") {
        detail::both_anchors(*j, frames, pivot);
        detail::axis_with_normal(*j, frames, twist_axis);
        detail::lock_linear(*j);
        const bool soft = kind == "soft_powered_ragdoll";
        const NxD6JointMotion angular = soft ? NX_D6JOINT_MOTION_FREE : NX_D6JOINT_MOTION_LIMITED;
        j->swing1Motion = j->swing2Motion = j->twistMotion = angular;
        j->swing1Limit.value = j->swing2Limit.value = cone;
        j->twistLimit.low.value = twist_min;
        j->twistLimit.high.value = twist_max;
        if (soft) {
            j->swing1Limit.spring = j->swing2Limit.spring = spring_constant * 1000.0f;
            j->twistLimit.low.spring = j->twistLimit.high.spring = spring_constant * 1000.0f;
            j->swingDrive = j->twistDrive =
                detail::drive(detail::DRIVE_POSITION, spring_constant * 100.0f, damping * 100.0f, NX_MAX_REAL);
        } else if (kind == "friction_ragdoll") {
            j->swingDrive = j->twistDrive = detail::drive(detail::DRIVE_POSITION, 0.0f, friction, NX_MAX_REAL);
        } else if (kind == "powered_ragdoll") {
            j->swingDrive = j->twistDrive = detail::drive(detail::DRIVE_POSITION, spring_constant, damping, NX_MAX_REAL);
        }
    } else if (kind == "fixed") {
        detail::both_anchors(*j, frames, pivot);
        detail::axis_with_normal(*j, frames, axis);
        detail::lock_linear(*j);
        detail::lock_angular(*j);
    } else if (kind == "prismatic" || kind == "powered_prismatic") {
        detail::both_anchors(*j, frames, pivot);
        detail::axis_with_normal(*j, frames, axis);
        detail::lock_linear(*j);
        detail::lock_angular(*j);
        j->xMotion = NX_D6JOINT_MOTION_FREE;
        if (kind == "powered_prismatic") {
            j->xDrive = detail::drive(detail::DRIVE_POSITION, spring_constant, damping, max_force);
            j->drivePosition = NxVec3(target_position * 0.01f, 0.0f, 0.0f);
        }
    } else if (kind == "wheel") {
        detail::both_anchors(*j, frames, pivot);
        detail::wheel_axis(*j, frames, twist_axis, axis);
        j->xMotion = j->yMotion = NX_D6JOINT_MOTION_LOCKED;
        j->zMotion = NX_D6JOINT_MOTION_LIMITED;
        j->swing1Motion = j->swing2Motion = NX_D6JOINT_MOTION_LOCKED;
        j->twistMotion = NX_D6JOINT_MOTION_FREE;
        j->linearLimit.value = 0.0f;
        j->linearLimit.spring = spring_constant;
        j->linearLimit.damping = friction;
        j->twistDrive = detail::drive(target_velocity == 0.0f ? detail::DRIVE_POSITION : detail::DRIVE_VELOCITY,
                                      NX_MAX_REAL, 0.0f, max_force);
        j->driveAngularVelocity = NxVec3(-target_velocity, 0.0f, 0.0f);
        if (target_velocity == 0.0f && body_a.get() && body_b.get())
            j->driveOrientation = wheel_rest_orientation(detail::pose_orientation(*body_a.get()),
                                                         detail::pose_orientation(*body_b.get()));
    } else {
        // An unknown kind names no joint: it never gets one.
        return;
    }
    finish_joint_desc(std::move(j));
}

// What every kind shares: the breaking limit and the bodies' collision.
void ConstraintDesc::finish_joint_desc(std::unique_ptr<NxJointDesc> j) {
    if (breaking_threshold > 0.0f)
        j->maxForce = j->maxTorque = breaking_threshold;
    if (internal_collision)
        j->jointFlags |= NX_JF_COLLISION_ENABLED;
    joint_desc = std::move(j);
}
