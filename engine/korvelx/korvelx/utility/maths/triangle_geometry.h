#pragma once
// Closest point on a triangle, for movers that crawl over meshes.
#include "korvelx/utility/maths/vector3.h"

namespace kvl {

// The point projected onto the triangle's plane, then pulled onto each edge
// whose outside it lies on, edges (a, b), (b, c), (c, a) in turn.
Vector3 closest_point_on_triangle(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& point);

} // namespace kvl
