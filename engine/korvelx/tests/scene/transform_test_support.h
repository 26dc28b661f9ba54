#pragma once
// Transforms the scene tests build their expectations from.
#include "korvelx/utility/maths/matrix4.h"

namespace kvl::test {

inline constexpr float HALF_PI = 1.5707964f;

// A move by (x, y, z): the identity with the translation row set.
inline Matrix4 translation(float x, float y, float z) {
    Matrix4 m = Matrix4::identity();
    m.set_row(3, {x, y, z});
    return m;
}

} // namespace kvl::test
