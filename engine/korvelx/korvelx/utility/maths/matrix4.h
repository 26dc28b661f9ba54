#pragma once
// A 4x4 matrix in the row-vector convention: rows 0 to 2 are the images of
// the x, y and z axes, row 3 the translation; a point maps as p * M, and
// applying A then B is A * B. Rows are 16-byte aligned for SSE loads.
#include "korvelx/utility/maths/vector3.h"

namespace kvl {

struct GQuat;

struct alignas(16) Matrix4 {
    float m[4][4] = {};

    // The shared identity matrix.
    static const Matrix4& identity();
    // Rotation of the quaternion with row 3 = (position, 1).
    static Matrix4 from_rotation_position(const GQuat& rotation, const Vector3& position);

    Vector3 row(int i) const { return {m[i][0], m[i][1], m[i][2]}; }
    void set_row(int i, const Vector3& v) {
        m[i][0] = v.x;
        m[i][1] = v.y;
        m[i][2] = v.z;
    }
    Vector3 translation() const { return row(3); }

    Vector3 transform_point(const Vector3& p) const;
    Vector3 transform_vector(const Vector3& v) const;

    Matrix4 operator*(const Matrix4& o) const;
    bool operator==(const Matrix4& o) const;

    // General inverse by cofactors in SSE registers. A singular matrix gives
    // infinities or NaNs; there is no test for it.
    void invert();
    // The inverse of a rotation-and-translation matrix: the rotation
    // transposed, the translation turned back through it.
    Matrix4 rigid_inverse() const;

    // Rx(a1) * Ry(a2) * Rz(a3), angles in radians; clears the translation.
    void set_rotation_euler(float a1, float a2, float a3);
    void to_yaw_pitch_roll(float& a1, float& a2, float& a3) const;

    // Gram-Schmidt on rows 0 to 2; a row shorter than 0.0001 becomes zero.
    void orthonormalize();
};

// x, y and z of every row; the fourth column is not tested.
bool nice(const Matrix4& matrix);

} // namespace kvl
