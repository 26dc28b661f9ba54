#pragma once
// A rotation quaternion (x, y, z, w), w last. It rotates v as q v q^-1;
// applying q1 and then q2 is q2 * q1.
#include "korvelx/utility/maths/matrix4.h"
#include "korvelx/utility/maths/vector3.h"

namespace kvl {

struct GQuat {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;

    constexpr GQuat() = default;
    constexpr GQuat(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

    // The axis is used as given, not normalised.
    static GQuat from_axis_angle(const Vector3& axis, float angle);
    // Rows 0 to 2 are normalised first (a row shorter than 0.0001 becomes zero).
    static GQuat from_matrix(const Matrix4& matrix);
    // The shortest arc taking unit vector a to unit vector b.
    static GQuat from_to(const Vector3& a, const Vector3& b);
    // Turns a1 onto b1, then about b1 until the turned a2 meets b2 (pairs at right angles).
    static GQuat from_two_pairs(const Vector3& a1, const Vector3& a2, const Vector3& b1, const Vector3& b2);
    static GQuat slerp(const GQuat& q1, const GQuat& q2, float t);
    static GQuat slerp_with_spins(const GQuat& q1, const GQuat& q2, float t, int spins);

    void to_axis_angle(Vector3& axis, float& angle) const;
    // The rotation part of the matrix as it stands, rows not normalised.
    void set_from_matrix(const Matrix4& matrix);
    Matrix4 to_matrix() const;

    // (-x, -y, -z, w) divided by the squared length (0 taken as 1).
    GQuat invert() const;
    float dot(const GQuat& o) const { return x * o.x + y * o.y + z * o.z + w * o.w; }
    float length() const;
    float normalized_dot(const GQuat& o) const;
    // q v q*; the quaternion must be unit length.
    Vector3 rotate(const Vector3& v) const;

    GQuat operator*(const GQuat& o) const;
    GQuat operator*(float s) const { return {x * s, y * s, z * s, w * s}; }
    GQuat operator+(const GQuat& o) const { return {x + o.x, y + o.y, z + o.z, w + o.w}; }
    GQuat operator-(const GQuat& o) const { return {x - o.x, y - o.y, z - o.z, w - o.w}; }
    GQuat operator-() const { return {-x, -y, -z, -w}; }
    bool operator==(const GQuat& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
    bool operator!=(const GQuat& o) const { return !(*this == o); }
};

} // namespace kvl
