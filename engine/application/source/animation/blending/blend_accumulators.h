#pragma once
// Running weighted averages of positions and rotations for the blend. They
// live on the stack: the blend allocates nothing.
#include "korvelx/utility/maths/gquat.h"
#include "korvelx/utility/maths/vector3.h"

#include <cmath>

namespace animation {

struct PositionAccumulator {
    kvl::Vector3 position{0.0f, 0.0f, 0.0f};
    float total = 0.0f;

    void add(const kvl::Vector3& p, float w) {
        if (total == 0.0f) {
            position = p;
            total = w;
            return;
        }
        const float t = total + w;
        position = p * (w / t) + position * (total / t);
        total = t;
    }
};

struct RotationAccumulator {
    bool found = false;
    kvl::GQuat sum{0.0f, 0.0f, 0.0f, 0.0f};

    // A quaternion and its negation are one rotation: each joins on the
    // side of the sum so far.
    void add(const kvl::GQuat& q, float w) {
        sum = sum.dot(q) >= 0.0f ? sum + q * w : sum - q * w;
        found = true;
    }
    kvl::GQuat result() const {
        const float length = std::sqrt(sum.dot(sum));
        if (length == 0.0f)
            return kvl::GQuat(0.0f, 0.0f, 0.0f, 1.0f);
        return sum * (1.0f / length);
    }
};

} // namespace animation
