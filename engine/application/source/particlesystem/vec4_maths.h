#pragma once
// Four-lane vector arithmetic for the operators that loop over particle
// records: sums, scalings and dot products on Vec4, record addressing by
// stride, and the processor's fast reciprocal and reciprocal square root
// (relative error below 1.5 × 2⁻¹², no refinement step).
#include "particlesystem/simulator_states.h"

#include <xmmintrin.h>

#include <cstddef>
#include <cstdint>

namespace effects_tng::vec4 {

inline Vec4 operator+(const Vec4& a, const Vec4& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}
inline Vec4 operator-(const Vec4& a, const Vec4& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
}
inline Vec4 operator*(const Vec4& a, const Vec4& b) {
    return {a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w};
}
inline Vec4 operator*(float s, const Vec4& a) {
    return {a.x * s, a.y * s, a.z * s, a.w * s};
}
inline Vec4 splat(float s) {
    return {s, s, s, s};
}
inline Vec4 load(const float* f) {
    return {f[0], f[1], f[2], f[3]};
}
// x, y and z only.
inline float dot3(const Vec4& a, const Vec4& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

inline float fast_rsqrt(float x) {
    return _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(x)));
}
inline float fast_rcp(float x) {
    return _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(x)));
}
// v · rsqrt(v · v), all four lanes scaled.
inline Vec4 fast_normalized(const Vec4& v) {
    return fast_rsqrt(dot3(v, v)) * v;
}

template <class T>
inline T& record(unsigned char* channel, int32_t i, int32_t stride) {
    return *reinterpret_cast<T*>(channel + static_cast<size_t>(i) * static_cast<size_t>(stride));
}
inline Vec4& vec_at(unsigned char* channel, int32_t i, int32_t stride) {
    return record<Vec4>(channel, i, stride);
}
inline float& scalar_at(unsigned char* channel, int32_t i, int32_t stride) {
    return record<float>(channel, i, stride);
}

} // namespace effects_tng::vec4
