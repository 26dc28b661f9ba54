#pragma once
// One bone of a blender's pose: where the blend (or a modifier) put it this
// frame, and whether it takes part in blending at all.
#include "korvelx/utility/maths/gquat.h"
#include "korvelx/utility/maths/vector3.h"

#include <cstdint>

namespace animation {

struct PoseEntry {
    kvl::Vector3 position{0.0f, 0.0f, 0.0f};
    // Not read while changed is false.
    kvl::GQuat rotation;
    // Written by this frame's blend.
    uint8_t changed = 0;
    uint8_t animated = 1;
};

} // namespace animation
