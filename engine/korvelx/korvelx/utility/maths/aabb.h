#pragma once
// An axis-aligned box, {minimum, maximum}.
#include "korvelx/utility/maths/vector3.h"

#include <algorithm>

namespace kvl {

struct AABB {
    Vector3 minimum;
    Vector3 maximum;

    // The smallest box holding both.
    AABB merged(const AABB& other) const {
        return {Vector3(std::min(minimum.x, other.minimum.x), std::min(minimum.y, other.minimum.y),
                        std::min(minimum.z, other.minimum.z)),
                Vector3(std::max(maximum.x, other.maximum.x), std::max(maximum.y, other.maximum.y),
                        std::max(maximum.z, other.maximum.z))};
    }
    bool operator==(const AABB&) const = default;
};

} // namespace kvl
