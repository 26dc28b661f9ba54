#pragma once
// Products of scene transforms, which are affine: the fourth column is never
// read (rows 0 to 2 are directions, row 3 a point) and comes out (0, 0, 0, 1).
#include "korvelx/utility/maths/matrix4.h"
#include "korvelx/utility/maths/vector3.h"

namespace kvl {

// a then b: each row of a taken through b.
Matrix4 affine_product(const Matrix4& a, const Matrix4& b);
// The point p × m.
Vector3 affine_point(const Vector3& p, const Matrix4& m);
// The affine inverse by the general 4×4 inverse, its fourth column made exact.
Matrix4 affine_inverse(const Matrix4& m);

} // namespace kvl
