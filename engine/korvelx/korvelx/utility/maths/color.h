#pragma once
// A colour of four floats, nominally 0 to 1.
#include <cstdint>
#include <emmintrin.h>

namespace kvl {

struct Color {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;

    constexpr Color() = default;
    constexpr Color(float r_, float g_, float b_, float a_) : r(r_), g(g_), b(b_), a(a_) {}

    // (a << 24) | (r << 16) | (g << 8) | b, each channel clamped to [0, 1],
    // scaled by 255 and truncated.
    uint32_t to_argb32() const { return to_argb32(r, g, b, a); }
    // Inline, the four channels at once: the gui packs a colour on every
    // change of one. NaN is taken as 0 (MAXPS answers its second operand).
    static uint32_t to_argb32(float r, float g, float b, float a) {
        // b, g, r and a in lanes 0 to 3: their bytes in order make the word.
        const __m128 clamped =
            _mm_min_ps(_mm_max_ps(_mm_set_ps(a, r, g, b), _mm_setzero_ps()), _mm_set1_ps(1.0f));
        const __m128i whole = _mm_cvttps_epi32(_mm_mul_ps(clamped, _mm_set1_ps(255.0f)));
        const __m128i halves = _mm_packs_epi32(whole, whole);
        return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(halves, halves)));
    }
};

} // namespace kvl
