#include "pc_d3d9_device/resources/d3d_half_floats.h"

#include "pc_d3d9_device/resources/d3d_vertex_compressor.h"

#include <cpuid.h>
#include <immintrin.h>

#include <algorithm>
#include <cstring>

namespace kvl::wd3d {

namespace {

// The values per group: one 256-bit register of floats.
constexpr size_t half_floats_group = 8;
// Vertices gathered per pass of encode_half_pairs.
constexpr uint32_t half_floats_pair_chunk = 256;

void half_floats_one_by_one(const float* in, uint16_t* out, size_t count) {
    for (size_t i = 0; i < count; ++i)
        out[i] = half(in[i]);
}

} // namespace

void halves_portable(const float* in, uint16_t* out, size_t count) {
    size_t i = 0;
    for (; i + half_floats_group <= count; i += half_floats_group) {
        uint32_t bits[half_floats_group];
        std::memcpy(bits, in + i, sizeof bits);
        uint16_t group[half_floats_group];
        bool slow = false;
        for (size_t lane = 0; lane < half_floats_group; ++lane) {
            const uint32_t magnitude = bits[lane] & 0x7FFFFFFF;
            // Exponents 113 to 141: sign, exponent and the rounded mantissa in one add,
            // whose carry moves into the exponent.
            const bool fast = (magnitude >> 23) - 113u <= 28u;
            slow |= !fast && magnitude != 0;
            group[lane] = fast ? uint16_t(((magnitude - (112u << 23) + 0x1000) >> 13) | (bits[lane] >> 16 & 0x8000))
                               : uint16_t(0);
        }
        if (slow)
            half_floats_one_by_one(in + i, group, half_floats_group);
        std::memcpy(out + i, group, sizeof group);
    }
    half_floats_one_by_one(in + i, out + i, count - i);
}

__attribute__((target("avx2,f16c"))) void halves_f16c(const float* in, uint16_t* out, size_t count) {
    const __m256i magnitude_mask = _mm256_set1_epi32(0x7FFFFFFF);
    const __m256i below_fast = _mm256_set1_epi32(int32_t(113u << 23) - 1);
    const __m256i above_fast = _mm256_set1_epi32(int32_t(142u << 23));
    const __m256i rounding = _mm256_set1_epi32(0x1000);
    size_t i = 0;
    for (; i + half_floats_group <= count; i += half_floats_group) {
        const __m256i bits = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        const __m256i magnitude = _mm256_and_si256(bits, magnitude_mask);
        const __m256i fast =
            _mm256_and_si256(_mm256_cmpgt_epi32(magnitude, below_fast), _mm256_cmpgt_epi32(above_fast, magnitude));
        const __m256i zero = _mm256_cmpeq_epi32(magnitude, _mm256_setzero_si256());
        if (_mm256_movemask_epi8(_mm256_or_si256(fast, zero)) != -1) {
            half_floats_one_by_one(in + i, out + i, half_floats_group);
            continue;
        }
        // Half a step added, then cut towards zero: the rounding of half(). Both zeros
        // become +0.
        const __m256i rounded = _mm256_add_epi32(_mm256_andnot_si256(zero, bits), _mm256_and_si256(fast, rounding));
        const __m128i packed = _mm256_cvtps_ph(_mm256_castsi256_ps(rounded), _MM_FROUND_TO_ZERO);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), packed);
    }
    half_floats_one_by_one(in + i, out + i, count - i);
}

bool half_floats_f16c() {
    static const bool present = [] {
        unsigned a = 0, b = 0, c = 0, d = 0;
        if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_F16C) || !(c & bit_AVX) || !(c & bit_OSXSAVE))
            return false;
        // The system must save the 256-bit registers.
        unsigned low = 0, high = 0;
        __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
        if ((low & 6) != 6)
            return false;
        return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_AVX2);
    }();
    return present;
}

void halves(const float* in, uint16_t* out, size_t count) {
    if (half_floats_f16c())
        halves_f16c(in, out, count);
    else
        halves_portable(in, out, count);
}

void encode_half_pairs(const vertexstream::channel_base& to, const vertexstream::channel_base& from, uint32_t count) {
    float floats[2 * half_floats_pair_chunk];
    uint16_t encoded[2 * half_floats_pair_chunk];
    for (uint32_t first = 0; first < count; first += half_floats_pair_chunk) {
        const uint32_t n = std::min(half_floats_pair_chunk, count - first);
        for (uint32_t i = 0; i < n; ++i)
            std::memcpy(floats + 2 * i, from.element(first + i), 2 * sizeof(float));
        halves(floats, encoded, 2 * size_t(n));
        for (uint32_t i = 0; i < n; ++i)
            std::memcpy(to.element(first + i), encoded + 2 * i, 2 * sizeof(uint16_t));
    }
}

} // namespace kvl::wd3d
