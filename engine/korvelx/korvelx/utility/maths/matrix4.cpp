#include "korvelx/utility/maths/matrix4.h"

#include "korvelx/utility/maths/gquat.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cmath>

namespace kvl {

const Matrix4& Matrix4::identity() {
    static const Matrix4 unit = [] {
        Matrix4 matrix;
        for (int i = 0; i < 4; ++i)
            matrix.m[i][i] = 1.0f;
        return matrix;
    }();
    return unit;
}

Matrix4 Matrix4::from_rotation_position(const GQuat& rotation, const Vector3& position) {
    Matrix4 matrix = rotation.to_matrix();
    matrix.m[3][0] = position.x;
    matrix.m[3][1] = position.y;
    matrix.m[3][2] = position.z;
    matrix.m[3][3] = 1.0f;
    return matrix;
}

Vector3 Matrix4::transform_point(const Vector3& p) const {
    return row(0) * p.x + row(1) * p.y + row(2) * p.z + row(3);
}

Vector3 Matrix4::transform_vector(const Vector3& v) const { return row(0) * v.x + row(1) * v.y + row(2) * v.z; }

Matrix4 Matrix4::operator*(const Matrix4& o) const {
    Matrix4 result;
    const __m128 b0 = _mm_load_ps(o.m[0]);
    const __m128 b1 = _mm_load_ps(o.m[1]);
    const __m128 b2 = _mm_load_ps(o.m[2]);
    const __m128 b3 = _mm_load_ps(o.m[3]);
    for (int i = 0; i < 4; ++i) {
        __m128 r = _mm_mul_ps(_mm_set1_ps(m[i][0]), b0);
        r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(m[i][1]), b1));
        r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(m[i][2]), b2));
        r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(m[i][3]), b3));
        _mm_store_ps(result.m[i], r);
    }
    return result;
}

bool Matrix4::operator==(const Matrix4& o) const {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (m[i][j] != o.m[i][j])
                return false;
    return true;
}

void Matrix4::invert() {
    // Cramer's rule on the transposed matrix, four cofactors at a time
    // (after Intel's streaming-SIMD 4x4 inverse).
    float* src = &m[0][0];
    __m128 minor0, minor1, minor2, minor3;
    __m128 row0, row1, row2, row3;
    __m128 det, tmp1;
    const __m128 zero = _mm_setzero_ps();

    tmp1 = _mm_loadh_pi(_mm_loadl_pi(zero, reinterpret_cast<const __m64*>(src)),
                        reinterpret_cast<const __m64*>(src + 4));
    row1 = _mm_loadh_pi(_mm_loadl_pi(zero, reinterpret_cast<const __m64*>(src + 8)),
                        reinterpret_cast<const __m64*>(src + 12));
    row0 = _mm_shuffle_ps(tmp1, row1, 0x88);
    row1 = _mm_shuffle_ps(row1, tmp1, 0xDD);
    tmp1 = _mm_loadh_pi(_mm_loadl_pi(zero, reinterpret_cast<const __m64*>(src + 2)),
                        reinterpret_cast<const __m64*>(src + 6));
    row3 = _mm_loadh_pi(_mm_loadl_pi(zero, reinterpret_cast<const __m64*>(src + 10)),
                        reinterpret_cast<const __m64*>(src + 14));
    row2 = _mm_shuffle_ps(tmp1, row3, 0x88);
    row3 = _mm_shuffle_ps(row3, tmp1, 0xDD);

    tmp1 = _mm_mul_ps(row2, row3);
    tmp1 = _mm_shuffle_ps(tmp1, tmp1, 0xB1);
    minor0 = _mm_mul_ps(row1, tmp1);
    minor1 = _mm_mul_ps(row0, tmp1);
    tmp1 = _mm_shuffle_ps(tmp1, tmp1, 0x4E);
    minor0 = _mm_sub_ps(_mm_mul_ps(row1, tmp1), minor0);
    minor1 = _mm_sub_ps(_mm_mul_ps(row0, tmp1), minor1);
    minor1 = _mm_shuffle_ps(minor1, minor1, 0x4E);

    tmp1 = _mm_mul_ps(row1, row2);
    tmp1 = _mm_shuffle_ps(tmp1, tmp1, 0xB1);
    minor0 = _mm_add_ps(_mm_mul_ps(row3, tmp1), minor0);
    minor3 = _mm_mul_ps(row0, tmp1);
    tmp1 = _mm_shuffle_ps(tmp1, tmp1, 0x4E);
    minor0 = _mm_sub_ps(minor0, _mm_mul_ps(row3, tmp1));
    minor3 = _mm_sub_ps(_mm_mul_ps(row0, tmp1), minor3);
    minor3 = _mm_shuffle_ps(minor3, minor3, 0x4E);

    tmp1 = _mm_mul_ps(_mm_shuffle_ps(row1, row1, 0x4E), row3);
    tmp1 = _mm_shuffle_ps(tmp1, tmp1, 0xB1);
    row2 = _mm_shuffle_ps(row2, row2, 0x4E);
    minor0 = _mm_add_ps(_mm_mul_ps(row2, tmp1), minor0);
    minor2 = _mm_mul_ps(row0, tmp1);
    tmp1 = _mm_shuffle_ps(tmp1, tmp1, 0x4E);
    minor0 = _mm_sub_ps(minor0, _mm_mul_ps(row2, tmp1));
    minor2 = _mm_sub_ps(_mm_mul_ps(row0, tmp1), minor2);
    minor2 = _mm_shuffle_ps(minor2, minor2, 0x4E);

    tmp1 = _mm_mul_ps(row0, row1);
    tmp1 = _mm_shuffle_ps(tmp1, tmp1, 0xB1);
    minor2 = _mm_add_ps(_mm_mul_ps(row3, tmp1), minor2);
    minor3 = _mm_sub_ps(_mm_mul_ps(row2, tmp1), minor3);
    tmp1 = _mm_shuffle_ps(tmp1, tmp1, 0x4E);
    minor2 = _mm_sub_ps(_mm_mul_ps(row3, tmp1), minor2);
    minor3 = _mm_sub_ps(minor3, _mm_mul_ps(row2, tmp1));

    tmp1 = _mm_mul_ps(row0, row3);
    tmp1 = _mm_shuffle_ps(tmp1, tmp1, 0xB1);
    minor1 = _mm_sub_ps(minor1, _mm_mul_ps(row2, tmp1));
    minor2 = _mm_add_ps(_mm_mul_ps(row1, tmp1), minor2);
    tmp1 = _mm_shuffle_ps(tmp1, tmp1, 0x4E);
    minor1 = _mm_add_ps(_mm_mul_ps(row2, tmp1), minor1);
    minor2 = _mm_sub_ps(minor2, _mm_mul_ps(row1, tmp1));

    tmp1 = _mm_mul_ps(row0, row2);
    tmp1 = _mm_shuffle_ps(tmp1, tmp1, 0xB1);
    minor1 = _mm_add_ps(_mm_mul_ps(row3, tmp1), minor1);
    minor3 = _mm_sub_ps(minor3, _mm_mul_ps(row1, tmp1));
    tmp1 = _mm_shuffle_ps(tmp1, tmp1, 0x4E);
    minor1 = _mm_sub_ps(minor1, _mm_mul_ps(row3, tmp1));
    minor3 = _mm_add_ps(_mm_mul_ps(row1, tmp1), minor3);

    det = _mm_mul_ps(row0, minor0);
    det = _mm_add_ps(_mm_shuffle_ps(det, det, 0x4E), det);
    det = _mm_add_ss(_mm_shuffle_ps(det, det, 0xB1), det);
    // Approximate reciprocal refined by one Newton step: r' = 2r - d r^2.
    tmp1 = _mm_rcp_ss(det);
    det = _mm_sub_ss(_mm_add_ss(tmp1, tmp1), _mm_mul_ss(det, _mm_mul_ss(tmp1, tmp1)));
    det = _mm_shuffle_ps(det, det, 0x00);

    _mm_store_ps(m[0], _mm_mul_ps(det, minor0));
    _mm_store_ps(m[1], _mm_mul_ps(det, minor1));
    _mm_store_ps(m[2], _mm_mul_ps(det, minor2));
    _mm_store_ps(m[3], _mm_mul_ps(det, minor3));
}

void Matrix4::set_rotation_euler(float a1, float a2, float a3) {
    const float s1 = std::sin(a1), c1 = std::cos(a1);
    const float s2 = std::sin(a2), c2 = std::cos(a2);
    const float s3 = std::sin(a3), c3 = std::cos(a3);
    const Matrix4 rotation{{{c2 * c3, c2 * s3, -s2, 0.0f},
                            {s2 * s1 * c3 - s3 * c1, s2 * s1 * s3 + c3 * c1, c2 * s1, 0.0f},
                            {s2 * c1 * c3 + s3 * s1, s2 * c1 * s3 - c3 * s1, c2 * c1, 0.0f},
                            {0.0f, 0.0f, 0.0f, 1.0f}}};
    *this = rotation;
}

void Matrix4::to_yaw_pitch_roll(float& a1, float& a2, float& a3) const {
    const float m02 = m[0][2];
    if (m02 > -0.99999f && m02 < 0.99999f) {
        a2 = std::asin(-std::clamp(m02, -1.0f, 1.0f));
        a1 = std::atan2(m[1][2], m[2][2]);
        a3 = std::atan2(m[0][1], m[0][0]);
    } else {
        // At the poles (or NaN) yaw and roll share one axis: put it all in roll.
        a2 = m02 < 0.0f ? 1.5707964f : -1.5707964f;
        a1 = 0.0f;
        a3 = std::atan2(-m[1][0], m[1][1]);
    }
}

void Matrix4::orthonormalize() {
    const Vector3 r0 = normalized_or_zero(row(0));
    Vector3 r1 = row(1);
    r1 = normalized_or_zero(r1 - r0 * dot(r1, r0));
    set_row(0, r0);
    set_row(1, r1);
    set_row(2, cross(r0, r1));
}

bool nice(const Matrix4& matrix) {
    for (int i = 0; i < 4; ++i)
        if (!nice(matrix.row(i)))
            return false;
    return true;
}

Matrix4 Matrix4::rigid_inverse() const {
    Matrix4 inverse = Matrix4::identity();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            inverse.m[r][c] = m[c][r];
    const Vector3 t = translation();
    for (int c = 0; c < 3; ++c)
        inverse.m[3][c] = -(t.x * inverse.m[0][c] + t.y * inverse.m[1][c] + t.z * inverse.m[2][c]);
    return inverse;
}

} // namespace kvl
