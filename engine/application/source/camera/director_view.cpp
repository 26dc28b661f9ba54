// The director's view maths: the polar blend of two views and the shake.
#include "camera/director.h"

#include "korvelx/utility/maths/gquat.h"
#include "korvelx/utility/maths/matrix4.h"
#include "korvelx/utility/maths/polar.h"

#include <cmath>
#include <numbers>

namespace {
namespace director_view_detail {

constexpr float PI = std::numbers::pi_v<float>;
constexpr float TWO_PI = 2.0f * PI;

kvl::Vector3 unit_or_zero(const kvl::Vector3& v) {
    const float length = v.length();
    return length < 0.0001f ? kvl::Vector3() : v * (1.0f / length);
}

kvl::Polar interpolate_polar(const kvl::Polar& from, const kvl::Polar& to, float x, bool& turn) {
    kvl::Polar result;
    result.r = (1.0f - x) * from.r + x * to.r;
    result.pitch = (1.0f - x) * from.pitch + x * to.pitch;
    float h0 = from.spin;
    const float h1 = to.spin;
    while (h1 - h0 > PI)
        h0 += TWO_PI;
    while (h0 - h1 > PI)
        h0 -= TWO_PI;
    // Opposite headings: keep turning the way the last frame turned.
    if (std::fabs(std::fabs(h0 - h1) - PI) < 0.0001f) {
        if (turn && h0 > h1)
            h0 -= TWO_PI;
        else if (!turn && h1 > h0)
            h0 += TWO_PI;
    }
    turn = h1 > h0;
    result.spin = (1.0f - x) * h0 + x * h1;
    return result;
}

// v turned about axis by angle, as the rotation's matrix turns row vectors.
kvl::Vector3 turned(const kvl::Vector3& v, const kvl::Vector3& axis, float angle) {
    const kvl::Matrix4 m = kvl::GQuat::from_axis_angle(axis, angle).to_matrix();
    return m.row(0) * v.x + m.row(1) * v.y + m.row(2) * v.z;
}

} // namespace director_view_detail
} // namespace

namespace director_view {

CameraVectors interpolate(const CameraVectors& from, const CameraVectors& to, float x, bool& look_turn,
                          bool& up_turn) {
    using director_view_detail::interpolate_polar;
    CameraVectors result;
    result.camera = from.camera * (1.0f - x) + to.camera * x;
    kvl::Polar look_from, look_to, up_from, up_to;
    const kvl::Vector3 origin;
    kvl::rect_to_polar(look_from, from.target - from.camera, origin);
    kvl::rect_to_polar(look_to, to.target - to.camera, origin);
    kvl::polar_to_rect(result.target, interpolate_polar(look_from, look_to, x, look_turn), result.camera);
    kvl::rect_to_polar(up_from, from.up, origin);
    kvl::rect_to_polar(up_to, to.up, origin);
    kvl::polar_to_rect(result.up, interpolate_polar(up_from, up_to, x, up_turn), origin);
    return result;
}

CameraVectors apply_shake(const CameraVectors& view, const ShakeOffset& s) {
    using director_view_detail::turned;
    using director_view_detail::unit_or_zero;
    kvl::Vector3 f = unit_or_zero(view.target - view.camera);
    kvl::Vector3 u = unit_or_zero(view.up - f * kvl::dot(view.up, f));
    kvl::Vector3 r = kvl::cross(f, u);
    const float distance = (view.target - view.camera).length();
    CameraVectors result;
    result.camera = view.camera + r * s[0] + f * s[1] + u * s[2];
    if (s[3] != 0.0f) {
        r = turned(r, u, s[3]);
        f = turned(f, u, s[3]);
    }
    if (s[4] != 0.0f) {
        u = turned(u, r, s[4]);
        f = turned(f, r, s[4]);
    }
    if (s[5] != 0.0f)
        u = turned(u, f, s[5]);
    result.target = result.camera + f * distance;
    result.up = u;
    return result;
}

} // namespace director_view
