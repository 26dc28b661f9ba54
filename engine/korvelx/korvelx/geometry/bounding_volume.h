#pragma once
// A scene object's bounding volume in its own space: a box and a sphere
// around the local origin, each used only when its flag bit is set.
#include "korvelx/utility/maths/vector3.h"

#include <cstdint>

namespace kvl {

struct BoundingVolume {
    static constexpr uint32_t BOX_VALID = 2;
    static constexpr uint32_t SPHERE_VALID = 4;

    Vector3 min;
    Vector3 max;
    float radius = 0.0f;
    uint32_t flags = 0;
};

} // namespace kvl
