#include "pc_d3d9_device/resources/d3d_colour_words.h"

#include "pc_d3d9_device/resources/d3d_vector_unit.h"
#include "pc_d3d9_device/resources/d3d_vertex_compressor.h"

#include <immintrin.h>

#include <cstddef>
#include <cstring>

namespace kvl::wd3d {

namespace {

// A three-float element is loaded with the float after it, which belongs to the next
// element: the last element goes the single way. Returns the elements for groups.
uint32_t colour_words_grouped(uint32_t count, uint32_t components) {
    return components == 4 ? count : (count == 0 ? 0 : count - 1);
}

void colour_words_one_by_one(const unsigned char* source, ptrdiff_t source_stride, unsigned char* destination,
                             ptrdiff_t destination_stride, uint32_t first, uint32_t count, uint32_t components) {
    const uint32_t kept = components == 4 ? 0xFFFFFFFFu : 0x00FFFFFFu;
    for (uint32_t i = first; i < count; ++i) {
        float v[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        std::memcpy(v, source + i * source_stride, components * sizeof(float));
        const uint32_t word = colour_word(_mm_loadu_ps(v)) & kept;
        std::memcpy(destination + i * destination_stride, &word, sizeof word);
    }
}

template <uint32_t Components>
void colour_words_portable_of(const vertexstream::channel_base& to, const vertexstream::channel_base& from,
                              uint32_t count) {
    // Pointers and strides held locally: the word stores may not make the loop read the
    // views again.
    const unsigned char* source = from.element(0);
    unsigned char* destination = to.element(0);
    const ptrdiff_t source_stride = from.stride, destination_stride = to.stride;
    const __m128i kept = _mm_set1_epi32(Components == 4 ? -1 : 0x00FFFFFF);
    const uint32_t grouped = colour_words_grouped(count, Components);
    uint32_t i = 0;
    for (; i + 4 <= grouped; i += 4) {
        const unsigned char* in = source + i * source_stride;
        const __m128i words =
            _mm_and_si128(colour_words(_mm_loadu_ps(reinterpret_cast<const float*>(in)),
                                       _mm_loadu_ps(reinterpret_cast<const float*>(in + source_stride)),
                                       _mm_loadu_ps(reinterpret_cast<const float*>(in + 2 * source_stride)),
                                       _mm_loadu_ps(reinterpret_cast<const float*>(in + 3 * source_stride))),
                          kept);
        store_words(words, destination + i * destination_stride, destination_stride);
    }
    colour_words_one_by_one(source, source_stride, destination, destination_stride, i, count, Components);
}

// b() of the two unit vectors at low and high, as the low bytes of eight lanes.
__attribute__((target("avx2"))) inline __m256i colour_lanes_avx2(const unsigned char* low, const unsigned char* high) {
    const __m256 v = _mm256_loadu2_m128(reinterpret_cast<const float*>(high), reinterpret_cast<const float*>(low));
    const __m256 scaled =
        _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(v, _mm256_set1_ps(0.5f)), _mm256_set1_ps(0.5f)), _mm256_set1_ps(255.0f));
    return _mm256_and_si256(_mm256_cvtps_epi32(scaled), _mm256_set1_epi32(0xFF));
}

// Two vertices to a register: the same float operations as b() on eight lanes, the low
// bytes cut before the saturating packs, and one byte shuffle from (x, y, z, w) to the
// word's order (z, y, x, w).
template <uint32_t Components>
__attribute__((target("avx2"))) void colour_words_avx2_of(const vertexstream::channel_base& to,
                                                          const vertexstream::channel_base& from, uint32_t count) {
    const unsigned char* source = from.element(0);
    unsigned char* destination = to.element(0);
    const ptrdiff_t source_stride = from.stride, destination_stride = to.stride;
    const __m256i order = _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 8, 9, 10, 11, 12, 13, 14, 15, 2, 1, 0, 3, 6, 5, 4,
                                           7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m256i kept = _mm256_set1_epi32(Components == 4 ? -1 : 0x00FFFFFF);
    const uint32_t grouped = colour_words_grouped(count, Components);
    uint32_t i = 0;
    for (; i + 4 <= grouped; i += 4) {
        const unsigned char* in = source + i * source_stride;
        // Lanes: vertices 0 and 2 in the low half, 1 and 3 in the high half.
        const __m256i shorts = _mm256_packs_epi32(colour_lanes_avx2(in, in + source_stride),
                                                  colour_lanes_avx2(in + 2 * source_stride, in + 3 * source_stride));
        const __m256i words = _mm256_and_si256(_mm256_shuffle_epi8(_mm256_packus_epi16(shorts, shorts), order), kept);
        // Vertices 0 and 2 in the low half's first two words, 1 and 3 in the high half's.
        store_words(_mm_unpacklo_epi32(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1)),
                    destination + i * destination_stride, destination_stride);
    }
    colour_words_one_by_one(source, source_stride, destination, destination_stride, i, count, Components);
}

} // namespace

void colour_words_portable(const vertexstream::channel_base& to, const vertexstream::channel_base& from,
                           uint32_t count, uint32_t components) {
    if (components == 4)
        colour_words_portable_of<4>(to, from, count);
    else
        colour_words_portable_of<3>(to, from, count);
}

void colour_words_avx2(const vertexstream::channel_base& to, const vertexstream::channel_base& from, uint32_t count,
                       uint32_t components) {
    if (components == 4)
        colour_words_avx2_of<4>(to, from, count);
    else
        colour_words_avx2_of<3>(to, from, count);
}

void encode_colour_words(const vertexstream::channel_base& to, const vertexstream::channel_base& from,
                         uint32_t count, uint32_t components) {
    if (vector_unit_avx2())
        colour_words_avx2(to, from, count, components);
    else
        colour_words_portable(to, from, count, components);
}

} // namespace kvl::wd3d
