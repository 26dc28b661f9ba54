#include "korvelx/geometry/affine_product.h"

#include <immintrin.h>

namespace kvl {

Matrix4 affine_product(const Matrix4& a, const Matrix4& b) {
    Matrix4 result;
    const __m128 b0 = _mm_load_ps(b.m[0]);
    const __m128 b1 = _mm_load_ps(b.m[1]);
    const __m128 b2 = _mm_load_ps(b.m[2]);
    const __m128 b3 = _mm_load_ps(b.m[3]);
    for (int i = 0; i < 4; ++i) {
        __m128 r = _mm_mul_ps(_mm_set1_ps(a.m[i][0]), b0);
        r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(a.m[i][1]), b1));
        r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(a.m[i][2]), b2));
        if (i == 3)
            r = _mm_add_ps(r, b3);
        _mm_store_ps(result.m[i], r);
        result.m[i][3] = i == 3 ? 1.0f : 0.0f;
    }
    return result;
}

Vector3 affine_point(const Vector3& p, const Matrix4& m) {
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
}

Matrix4 affine_inverse(const Matrix4& m) {
    Matrix4 inverse = m;
    inverse.m[0][3] = inverse.m[1][3] = inverse.m[2][3] = 0.0f;
    inverse.m[3][3] = 1.0f;
    inverse.invert();
    inverse.m[0][3] = inverse.m[1][3] = inverse.m[2][3] = 0.0f;
    inverse.m[3][3] = 1.0f;
    return inverse;
}

} // namespace kvl
