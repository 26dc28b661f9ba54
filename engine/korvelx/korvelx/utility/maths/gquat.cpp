#include "korvelx/utility/maths/gquat.h"

#include <algorithm>
#include <cmath>

namespace kvl {

GQuat GQuat::from_axis_angle(const Vector3& axis, float angle) {
    const float s = std::sin(angle * 0.5f);
    return {axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f)};
}

void GQuat::to_axis_angle(Vector3& axis, float& angle) const {
    const Vector3 v(x, y, z);
    const float length = v.length();
    angle = 2.0f * std::atan2(length, w);
    axis = length == 0.0f ? v : v / length;
}

float GQuat::length() const { return std::sqrt(dot(*this)); }

GQuat GQuat::invert() const {
    float n = dot(*this);
    if (n == 0.0f)
        n = 1.0f;
    return {-x / n, -y / n, -z / n, w / n};
}

float GQuat::normalized_dot(const GQuat& o) const {
    float a = length();
    float b = o.length();
    if (a == 0.0f)
        a = 1.0f;
    if (b == 0.0f)
        b = 1.0f;
    return dot(o) / (a * b);
}

GQuat GQuat::operator*(const GQuat& o) const {
    return {w * o.x + x * o.w + y * o.z - z * o.y, w * o.y - x * o.z + y * o.w + z * o.x,
            w * o.z + x * o.y - y * o.x + z * o.w, w * o.w - x * o.x - y * o.y - z * o.z};
}

Vector3 GQuat::rotate(const Vector3& v) const {
    const GQuat r = *this * GQuat(v.x, v.y, v.z, 0.0f) * GQuat(-x, -y, -z, w);
    return {r.x, r.y, r.z};
}

Matrix4 GQuat::to_matrix() const {
    const float n = dot(*this);
    const float s = n == 0.0f ? 1.0f : 2.0f / n;
    Matrix4 matrix;
    auto& m = matrix.m;
    m[0][0] = 1.0f - s * (y * y + z * z);
    m[0][1] = s * (x * y + w * z);
    m[0][2] = s * (x * z - w * y);
    m[1][0] = s * (x * y - w * z);
    m[1][1] = 1.0f - s * (x * x + z * z);
    m[1][2] = s * (y * z + w * x);
    m[2][0] = s * (x * z + w * y);
    m[2][1] = s * (y * z - w * x);
    m[2][2] = 1.0f - s * (x * x + y * y);
    m[3][3] = 1.0f;
    return matrix;
}

void GQuat::set_from_matrix(const Matrix4& matrix) {
    const auto& m = matrix.m;
    const float d = m[0][0] + m[1][1] + m[2][2] + m[3][3];
    if (d >= 1.0f) {
        // This branch gives the representative with w at or below zero.
        const float s = 2.0f * std::sqrt(d);
        w = -0.25f * s;
        x = (m[2][1] - m[1][2]) / s;
        y = (m[0][2] - m[2][0]) / s;
        z = (m[1][0] - m[0][1]) / s;
        return;
    }
    int i = m[0][0] > m[1][1] ? 0 : 1;
    if (m[2][2] > m[i][i])
        i = 2;
    const int j = (i + 1) % 3;
    const int k = (j + 1) % 3;
    const float s = 2.0f * std::sqrt(m[i][i] - m[j][j] - m[k][k] + 1.0f);
    float* const q[3] = {&x, &y, &z};
    *q[i] = 0.25f * s;
    *q[j] = (m[j][i] + m[i][j]) / s;
    *q[k] = (m[k][i] + m[i][k]) / s;
    w = (m[j][k] - m[k][j]) / s;
}

GQuat GQuat::from_matrix(const Matrix4& matrix) {
    Matrix4 copy = matrix;
    for (int i = 0; i < 3; ++i)
        copy.set_row(i, normalized_or_zero(copy.row(i)));
    GQuat q;
    q.set_from_matrix(copy);
    return q;
}

GQuat GQuat::slerp(const GQuat& q1, const GQuat& q2_in, float t) {
    GQuat q2 = q2_in;
    float c = q1.dot(q2);
    if (c < 0.0f) {
        c = -c;
        q2 = -q2;
    }
    if (c < 0.95f) {
        const float theta = std::acos(std::clamp(c, -1.0f, 1.0f));
        const float inv_sin = 1.0f / std::sin(theta);
        return (q1 * std::sin((1.0f - t) * theta) + q2 * std::sin(t * theta)) * inv_sin;
    }
    const GQuat blended = q1 + (q2 - q1) * t;
    const float length = blended.length();
    if (length == 0.0f)
        return GQuat();
    return blended * (1.0f / length);
}

GQuat GQuat::slerp_with_spins(const GQuat& q1, const GQuat& q2, float t, int spins) {
    const float signed_c = q1.normalized_dot(q2);
    const float c = std::fabs(signed_c);
    float w1, w2;
    if (1.0f - c < 1.1920929e-7f) {
        w1 = 1.0f - t;
        w2 = t;
    } else {
        const float theta = std::acos(c);
        const float phi = theta + static_cast<float>(spins) * 3.1415927f;
        const float sin_theta = std::sin(theta);
        w1 = std::sin(theta - t * phi) / sin_theta;
        w2 = std::sin(t * phi) / sin_theta;
    }
    if (signed_c < 0.0f)
        w2 = -w2;
    return q1 * w1 + q2 * w2;
}

namespace gquat_arc {

// Shortest arcs are worked out in double precision: the half-way vector and
// the normalisations stay exact enough there right up to opposite vectors,
// and from_two_pairs keeps its intermediate vector off single precision.
struct D3 {
    double x, y, z;
};
struct DQuat {
    double x, y, z, w;
};

D3 d3(const Vector3& v) { return {v.x, v.y, v.z}; }
double dot(const D3& a, const D3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
D3 cross(const D3& a, const D3& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
D3 scaled(const D3& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double length(const D3& a) { return std::sqrt(dot(a, a)); }

DQuat product(const DQuat& a, const DQuat& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

D3 rotate(const DQuat& q, const D3& v) {
    const DQuat r = product(product(q, {v.x, v.y, v.z, 0.0}), {-q.x, -q.y, -q.z, q.w});
    return {r.x, r.y, r.z};
}

GQuat to_float(const DQuat& q) {
    return {static_cast<float>(q.x), static_cast<float>(q.y), static_cast<float>(q.z), static_cast<float>(q.w)};
}

// The arc is taken from the half-way vector m = a + b: q = (a x m, a . m)
// with a and m of unit length. Unlike sqrt(2 (1 + a . b)) that stays
// accurate near opposite vectors, where a . b has lost its digits.
DQuat from_to(D3 a, D3 b) {
    const double a_length = length(a);
    const double b_length = length(b);
    if (a_length == 0.0 || b_length == 0.0)
        return {0.0, 0.0, 0.0, 1.0};
    a = scaled(a, 1.0 / a_length);
    b = scaled(b, 1.0 / b_length);
    const D3 m = {a.x + b.x, a.y + b.y, a.z + b.z};
    const double m_length = length(m);
    // Only vectors opposite within single precision have no half-way vector.
    constexpr double opposite_limit = 4.0 * 1.1920929e-7;
    if (m_length > opposite_limit) {
        const D3 half = scaled(m, 1.0 / m_length);
        const D3 axis = cross(a, half);
        return {axis.x, axis.y, axis.z, dot(a, half)};
    }
    // Opposite vectors: a half turn about an axis perpendicular to a. The x
    // axis, made perpendicular to a, is exactly x when a already is; near x
    // the y axis is used instead.
    D3 axis = {1.0 - a.x * a.x, -a.x * a.y, -a.x * a.z};
    if (dot(axis, axis) < 0.25)
        axis = {-a.y * a.x, 1.0 - a.y * a.y, -a.y * a.z};
    axis = scaled(axis, 1.0 / length(axis));
    return {axis.x, axis.y, axis.z, 0.0};
}

// The second turn is about b1, by the angle from the turned a2 to b2 seen
// along b1. For pairs at right angles that is their shortest arc; taken from
// the half-way vector instead, its axis was lost when the turned a2 came
// near the opposite of b2 (a half turn): single-precision inputs a millionth
// off square then tipped the axis, and b1 with it, by a degree.
DQuat turn_about(const D3& axis, const D3& from, const D3& to) {
    const double axis_length = length(axis);
    if (axis_length == 0.0)
        return {0.0, 0.0, 0.0, 1.0};
    const D3 u = scaled(axis, 1.0 / axis_length);
    const D3 p = {from.x - u.x * dot(from, u), from.y - u.y * dot(from, u), from.z - u.z * dot(from, u)};
    const D3 r = {to.x - u.x * dot(to, u), to.y - u.y * dot(to, u), to.z - u.z * dot(to, u)};
    const double half = 0.5 * std::atan2(dot(cross(p, r), u), dot(p, r));
    const D3 v = scaled(u, std::sin(half));
    return {v.x, v.y, v.z, std::cos(half)};
}

} // namespace gquat_arc

GQuat GQuat::from_to(const Vector3& a, const Vector3& b) {
    return gquat_arc::to_float(gquat_arc::from_to(gquat_arc::d3(a), gquat_arc::d3(b)));
}

GQuat GQuat::from_two_pairs(const Vector3& a1, const Vector3& a2, const Vector3& b1, const Vector3& b2) {
    using namespace gquat_arc;
    const DQuat q1 = gquat_arc::from_to(d3(a1), d3(b1));
    const DQuat q2 = turn_about(d3(b1), gquat_arc::rotate(q1, d3(a2)), d3(b2));
    return to_float(product(q2, q1));
}

} // namespace kvl
