#include "animation/modifiers/ik_turns.h"

#include "korvelx/geometry/affine_product.h"

#include <algorithm>
#include <cmath>

namespace animation::ik {

kvl::Vector3 turning_axis(const kvl::Vector3& a, const kvl::Vector3& b) {
    const kvl::Vector3 axis = normalise0(kvl::cross(a, b));
    if (axis.length() != 0.0f || kvl::dot(a, b) >= 0.0f)
        return axis;
    const kvl::GQuat half_turn = kvl::GQuat::from_to(a, b);
    return normalise0(kvl::Vector3(half_turn.x, half_turn.y, half_turn.z));
}

void turn_about(kvl::Matrix4& m, const kvl::Vector3& point, const kvl::Matrix4& rotation) {
    m.set_row(3, m.row(3) - point);
    m = kvl::affine_product(m, rotation);
    m.set_row(3, m.row(3) + point);
}

kvl::GQuat align_axis(const kvl::GQuat& r, int k, const kvl::Vector3& w) {
    const kvl::Vector3 v = r.to_matrix().row(k);
    const kvl::Vector3 difference = v - w;
    if (std::fabs(difference.x) <= 0.00001f && std::fabs(difference.y) <= 0.00001f &&
        std::fabs(difference.z) <= 0.00001f)
        return r;
    const kvl::Vector3 c = kvl::cross(v, w);
    float theta = std::asin(std::min(c.length(), 1.0f));
    if (kvl::dot(v, w) < 0.0f)
        theta = 3.1415927f - theta;
    return kvl::GQuat::from_axis_angle(turning_axis(v, w), theta) * r;
}

kvl::GQuat constrain_to_axis(const kvl::GQuat& g, const kvl::GQuat& current, const kvl::Vector3& axis) {
    const float a[3] = {axis.x, axis.y, axis.z};
    int k = 0, i1 = 1, i2 = 2;
    if (std::fabs(a[0]) > std::fabs(a[1])) {
        k = 1;
        i1 = 0;
    }
    if (std::fabs(a[k]) > std::fabs(a[2])) {
        i2 = k;
        k = 2;
    }
    float p[3] = {0.0f, 0.0f, 0.0f};
    p[i1] = a[i2];
    p[i2] = -a[i1];
    const kvl::Vector3 p0 = normalise0(kvl::Vector3(p[0], p[1], p[2]));
    const kvl::GQuat d = g * current.invert();
    const kvl::Vector3 v = d.rotate(p0);
    const kvl::Vector3 projected = normalise0(v - axis * kvl::dot(axis, v));
    const kvl::Vector3 m = normalise0(kvl::cross(p0, projected));
    const float theta = std::acos(std::clamp(kvl::dot(p0, projected), -1.0f, 1.0f));
    return kvl::GQuat::from_axis_angle(m, theta) * current;
}

} // namespace animation::ik
