#pragma once
// The rotation of an effect spawned along a surface normal: its z axis is the
// normal as given, its x axis a unit vector perpendicular to it (zero when
// the normal is too short to find one), its y axis normal × x.
#include "korvelx/utility/maths/matrix4.h"
#include "korvelx/utility/maths/vector3.h"

namespace effects_tng {

// Rows 0 to 2 the three axes, row 3 zero translation.
kvl::Matrix4 rotation_from_normal(const kvl::Vector3& normal);

} // namespace effects_tng
