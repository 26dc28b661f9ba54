#pragma once
// The resolved description of one constraint, made from a definition when a
// scene model is built; the constraint manager owns it once added.
#include "physics/constraints/constraints_init.h"

#include "korvelx/collections/idstring.h"
#include "korvelx/utility/maths/matrix4.h"
#include "korvelx/utility/maths/vector3.h"
#include "korvelx/utility/threads/weak_pointer.h"

#include "platform/physics/nx_foundation.h"

#include <memory>

class SceneModel;
struct NxJointDesc;
struct lua_State;

namespace kvl {
class Object3D;
}

namespace ps3_name_collision {
class Body;
}

// One side's body, held weakly: the body may go with its unit while the
// constraint stays. A side made with a body that is gone since is lost;
// a side made without one joins the world.
class ConstraintSide {
public:
    ConstraintSide& operator=(ps3_name_collision::Body* body);
    ps3_name_collision::Body* get() const;
    bool lost() const { return _joined && get() == nullptr; }

private:
    kvl::WeakPointer<ps3_name_collision::Body> _body;
    bool _joined = false;
};

// A constraint as the manager keeps it: names, the start flag, the two
// bodies (null: the world), the world-space points (cm) and directions, the
// angles in radians, and the joint descriptor in the bodies' local frames.
// Starts blank: empty names, zero values, null pointers.
struct ConstraintDesc {
    ConstraintDesc();
    // From script arguments first to top: "limited_hinge" (name, body A,
    // body B, pivot, axis, min and max angle in degrees, friction) or
    // "ball_and_socket" (name, body A, body B, then pivot A and B). A dead
    // or missing body is the world. Other kinds, or too few arguments, throw.
    ConstraintDesc(kvl::idstring kind, lua_State* L, int first, int top);
    ~ConstraintDesc();
    ConstraintDesc(const ConstraintDesc&) = delete;
    ConstraintDesc& operator=(const ConstraintDesc&) = delete;

    kvl::idstring type;
    kvl::idstring name;
    bool enabled = false;
    ConstraintSide body_a;
    ConstraintSide body_b;
    kvl::Object3D* target_a = nullptr;
    kvl::Object3D* target_b = nullptr;
    kvl::Vector3 pivot;
    kvl::Vector3 pivot_a;
    kvl::Vector3 pivot_b;
    kvl::Vector3 axis, twist_axis, plane_axis;
    float twist_min = 0, twist_max = 0, plane_min = 0, plane_max = 0, cone = 0;
    float friction = 0, min_limit = 0, max_limit = 0, min_restitution = 0, max_restitution = 0;
    float min_angle = 0, max_angle = 0;
    float spring_constant = 0, max_force = 0, target_velocity = 0;
    float target_angle = 0;
    float target_position = 0;
    float damping = 0;
    bool free_spin = false;
    float breaking_threshold = 0;
    bool internal_collision = false;
    float projection = 0;
    // None for a type the joints do not know. "stiff_spring" is a distance
    // joint, every other type a D6 joint.
    std::unique_ptr<NxJointDesc> joint_desc;

    // Fills the blank description from a definition placed by the matrix:
    // bodies and target objects found in the model, points and directions
    // moved into the world, degrees to radians; then the joint descriptor.
    // Without a scene model the value stands in for it and only the world
    // is found.
    void init(const ConstraintsInit::Entry& entry, SceneModel* model, void* value, const kvl::Matrix4& placement);
    // (Re)builds the joint descriptor from the fields and the bodies' poses.
    void build_joint_desc();
    // A side's body was deleted: the constraint is broken for good.
    bool lost_body() const { return body_a.lost() || body_b.lost(); }

private:
    void finish_joint_desc(std::unique_ptr<NxJointDesc> j);
};

// A description made from script arguments, for the units' "make_" methods.
std::unique_ptr<ConstraintDesc> make_constraint_desc(kvl::idstring kind, lua_State* L, int first, int top);

// A turn about a joint's twist axis, as a drive target.
NxQuat about_twist_axis(float angle);
// The wheel's drive target at rest: a quarter turn about y, then from the
// first side's orientation to the second's.
NxQuat wheel_rest_orientation(const NxQuat& first, const NxQuat& second);
