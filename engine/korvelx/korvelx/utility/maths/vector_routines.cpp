#include "korvelx/utility/maths/vector_routines.h"

#include "platform/system/cpu_features.h"

#include <pmmintrin.h>
#include <smmintrin.h>

namespace kvl {

VectorRoutines vector_routines = {dot4_sse, dot3_sse};

namespace {
inline __m128 lanes_xyz() { return _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1)); }
} // namespace

// The lane-3 product of the three-lane forms is +0, as the dot-product
// instruction makes it, whatever the lane holds (infinities included).
namespace {
__m128 sum_lanes_sse(__m128 p) {
    // (p0 + p1, p0 + p1, p2 + p3, p2 + p3), then the two halves added.
    const __m128 pairs = _mm_add_ps(p, _mm_shuffle_ps(p, p, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_add_ps(pairs, _mm_shuffle_ps(pairs, pairs, _MM_SHUFFLE(1, 0, 3, 2)));
}

__attribute__((target("sse3"))) __m128 sum_lanes_sse3(__m128 p) {
    const __m128 pairs = _mm_hadd_ps(p, p);
    return _mm_hadd_ps(pairs, pairs);
}
} // namespace

__m128 dot4_sse(__m128 a, __m128 b) { return sum_lanes_sse(_mm_mul_ps(a, b)); }

__m128 dot3_sse(__m128 a, __m128 b) { return sum_lanes_sse(_mm_and_ps(_mm_mul_ps(a, b), lanes_xyz())); }

__attribute__((target("sse3"))) __m128 dot4_sse3(__m128 a, __m128 b) { return sum_lanes_sse3(_mm_mul_ps(a, b)); }

__attribute__((target("sse3"))) __m128 dot3_sse3(__m128 a, __m128 b) {
    return sum_lanes_sse3(_mm_and_ps(_mm_mul_ps(a, b), lanes_xyz()));
}

__attribute__((target("sse4.1"))) __m128 dot4_sse41(__m128 a, __m128 b) { return _mm_dp_ps(a, b, 0xFF); }

__attribute__((target("sse4.1"))) __m128 dot3_sse41(__m128 a, __m128 b) { return _mm_dp_ps(a, b, 0x7F); }

bool vector_instruction_set_supported(VectorInstructionSet set) {
    switch (set) {
    case VectorInstructionSet::sse:
        return true;
    case VectorInstructionSet::sse3:
        return platform::cpu_features().sse3;
    case VectorInstructionSet::sse41:
        return platform::cpu_features().sse41;
    }
    return false;
}

VectorInstructionSet best_vector_instruction_set() {
    if (vector_instruction_set_supported(VectorInstructionSet::sse41))
        return VectorInstructionSet::sse41;
    if (vector_instruction_set_supported(VectorInstructionSet::sse3))
        return VectorInstructionSet::sse3;
    return VectorInstructionSet::sse;
}

void select_vector_routines(VectorInstructionSet set) {
    switch (set) {
    case VectorInstructionSet::sse:
        vector_routines = {dot4_sse, dot3_sse};
        break;
    case VectorInstructionSet::sse3:
        vector_routines = {dot4_sse3, dot3_sse3};
        break;
    case VectorInstructionSet::sse41:
        vector_routines = {dot4_sse41, dot3_sse41};
        break;
    }
}

} // namespace kvl
