#pragma once
// The vector and quaternion steps that the IK solves and the rotators share.
#include "korvelx/utility/maths/gquat.h"
#include "korvelx/utility/maths/matrix4.h"
#include "korvelx/utility/maths/vector3.h"

namespace animation::ik {

// v / |v|, or zero when |v| < 0.0001.
inline kvl::Vector3 normalise0(const kvl::Vector3& v) { return kvl::normalized_or_zero(v); }

// The axis that turns direction a towards b: their normalised cross
// product, or, for (nearly) opposite directions that have none, the
// perpendicular axis of the half turn GQuat::from_to takes. Zero when the
// directions agree or one is zero.
kvl::Vector3 turning_axis(const kvl::Vector3& a, const kvl::Vector3& b);

// The rotation of the matrix after normalising its axis rows.
inline kvl::GQuat rotation_of(const kvl::Matrix4& m) { return kvl::GQuat::from_matrix(m); }

// The bone's axis in the matrix's axes (rows not normalised).
inline kvl::Vector3 axis_in(const kvl::Matrix4& m, const kvl::Vector3& axis) {
    return m.row(0) * axis.x + m.row(1) * axis.y + m.row(2) * axis.z;
}

// Turns a world matrix about the point by the rotation matrix:
// M = (M - p) · R + p.
void turn_about(kvl::Matrix4& m, const kvl::Vector3& point, const kvl::Matrix4& rotation);

// Turns rotation r so that its axis row k points along the direction w.
kvl::GQuat align_axis(const kvl::GQuat& r, int k, const kvl::Vector3& w);

// The target rotation g cut down to a turn of current about the axis
// (given in the bone's world axes, not normalised).
kvl::GQuat constrain_to_axis(const kvl::GQuat& g, const kvl::GQuat& current, const kvl::Vector3& axis);

} // namespace animation::ik
