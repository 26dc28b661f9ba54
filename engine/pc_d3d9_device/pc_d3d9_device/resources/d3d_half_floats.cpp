#include "pc_d3d9_device/resources/d3d_half_floats.h"

#include "pc_d3d9_device/resources/d3d_vector_unit.h"
#include "pc_d3d9_device/resources/d3d_vertex_compressor.h"

#include <immintrin.h>

#include <cstddef>
#include <cstring>

namespace kvl::wd3d {

namespace {

// The values per group: one 256-bit register of floats.
constexpr size_t half_floats_group = 8;

void half_floats_one_by_one(const float* in, uint16_t* out, size_t count) {
    for (size_t i = 0; i < count; ++i)
        out[i] = half(in[i]);
}

// Encodes one group of eight floats given as their bits; false when a value lies outside
// the one-add range and is not a zero (the group then goes through half()).
bool half_group_portable(const uint32_t (&bits)[half_floats_group], uint16_t (&group)[half_floats_group]) {
    bool slow = false;
    for (size_t lane = 0; lane < half_floats_group; ++lane) {
        const uint32_t magnitude = bits[lane] & 0x7FFFFFFF;
        // Exponents 113 to 141: sign, exponent and the rounded mantissa in one add,
        // whose carry moves into the exponent.
        const bool fast = (magnitude >> 23) - 113u <= 28u;
        slow |= !fast && magnitude != 0;
        group[lane] =
            fast ? uint16_t(((magnitude - (112u << 23) + 0x1000) >> 13) | (bits[lane] >> 16 & 0x8000)) : uint16_t(0);
    }
    return !slow;
}

// The same on one register with F16C: false leaves packed unset.
__attribute__((target("avx2,f16c"))) inline bool half_group_f16c(__m256i bits, __m128i& packed) {
    const __m256i magnitude = _mm256_and_si256(bits, _mm256_set1_epi32(0x7FFFFFFF));
    const __m256i fast = _mm256_and_si256(_mm256_cmpgt_epi32(magnitude, _mm256_set1_epi32(int32_t(113u << 23) - 1)),
                                          _mm256_cmpgt_epi32(_mm256_set1_epi32(int32_t(142u << 23)), magnitude));
    const __m256i zero = _mm256_cmpeq_epi32(magnitude, _mm256_setzero_si256());
    if (_mm256_movemask_epi8(_mm256_or_si256(fast, zero)) != -1)
        return false;
    // Half a step added, then cut towards zero: the rounding of half(). Both zeros
    // become +0.
    const __m256i rounded =
        _mm256_add_epi32(_mm256_andnot_si256(zero, bits), _mm256_and_si256(fast, _mm256_set1_epi32(0x1000)));
    packed = _mm256_cvtps_ph(_mm256_castsi256_ps(rounded), _MM_FROUND_TO_ZERO);
    return true;
}

// One float2 element as a FLOAT16_2 word, u in the low half.
void half_pair_one(const unsigned char* from, unsigned char* to) {
    float uv[2];
    std::memcpy(uv, from, sizeof uv);
    const uint16_t pair[2] = {half(uv[0]), half(uv[1])};
    std::memcpy(to, pair, sizeof pair);
}

} // namespace

void halves_portable(const float* in, uint16_t* out, size_t count) {
    size_t i = 0;
    for (; i + half_floats_group <= count; i += half_floats_group) {
        uint32_t bits[half_floats_group];
        std::memcpy(bits, in + i, sizeof bits);
        uint16_t group[half_floats_group];
        if (!half_group_portable(bits, group))
            half_floats_one_by_one(in + i, group, half_floats_group);
        std::memcpy(out + i, group, sizeof group);
    }
    half_floats_one_by_one(in + i, out + i, count - i);
}

__attribute__((target("avx2,f16c"))) void halves_f16c(const float* in, uint16_t* out, size_t count) {
    size_t i = 0;
    for (; i + half_floats_group <= count; i += half_floats_group) {
        __m128i packed;
        if (half_group_f16c(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i)), packed))
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), packed);
        else
            half_floats_one_by_one(in + i, out + i, half_floats_group);
    }
    half_floats_one_by_one(in + i, out + i, count - i);
}

void half_pairs_portable(const vertexstream::channel_base& to, const vertexstream::channel_base& from,
                         uint32_t count) {
    const unsigned char* source = from.element(0);
    unsigned char* destination = to.element(0);
    const ptrdiff_t source_stride = from.stride, destination_stride = to.stride;
    constexpr uint32_t pairs = half_floats_group / 2;
    uint32_t i = 0;
    for (; i + pairs <= count; i += pairs) {
        uint32_t bits[half_floats_group];
        for (uint32_t k = 0; k < pairs; ++k)
            std::memcpy(bits + 2 * k, source + (i + k) * source_stride, 2 * sizeof(float));
        uint16_t group[half_floats_group];
        const bool fast = half_group_portable(bits, group);
        for (uint32_t k = 0; k < pairs; ++k) {
            unsigned char* out = destination + (i + k) * destination_stride;
            if (fast)
                std::memcpy(out, group + 2 * k, 2 * sizeof(uint16_t));
            else
                half_pair_one(source + (i + k) * source_stride, out);
        }
    }
    for (; i < count; ++i)
        half_pair_one(source + i * source_stride, destination + i * destination_stride);
}

__attribute__((target("avx2,f16c"))) void half_pairs_f16c(const vertexstream::channel_base& to,
                                                          const vertexstream::channel_base& from, uint32_t count) {
    const unsigned char* source = from.element(0);
    unsigned char* destination = to.element(0);
    const ptrdiff_t source_stride = from.stride, destination_stride = to.stride;
    uint32_t i = 0;
    // Four pairs to a register, gathered from their vertices.
    for (; i + 4 <= count; i += 4) {
        const unsigned char* in = source + i * source_stride;
        unsigned char* out = destination + i * destination_stride;
        const __m128i low = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in)),
                                               _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + source_stride)));
        const __m128i high =
            _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + 2 * source_stride)),
                               _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + 3 * source_stride)));
        __m128i packed;
        if (!half_group_f16c(_mm256_set_m128i(high, low), packed)) {
            for (uint32_t k = 0; k < 4; ++k)
                half_pair_one(in + k * source_stride, out + k * destination_stride);
            continue;
        }
        store_words(packed, out, destination_stride);
    }
    for (; i < count; ++i)
        half_pair_one(source + i * source_stride, destination + i * destination_stride);
}

void halves(const float* in, uint16_t* out, size_t count) {
    if (vector_unit_avx2_f16c())
        halves_f16c(in, out, count);
    else
        halves_portable(in, out, count);
}

void encode_half_pairs(const vertexstream::channel_base& to, const vertexstream::channel_base& from, uint32_t count) {
    if (vector_unit_avx2_f16c())
        half_pairs_f16c(to, from, count);
    else
        half_pairs_portable(to, from, count);
}

} // namespace kvl::wd3d
