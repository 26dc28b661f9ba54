#pragma once
// Dot products of two 4-lane float registers, called through a table so the
// processor-information step can install faster forms. Every form adds the
// lane products in the same order, (0 + 1) + (2 + 3), so results are
// identical whichever is installed.
#include <xmmintrin.h>

namespace kvl {

using DotRoutine = __m128 (*)(__m128 a, __m128 b);

struct VectorRoutines {
    DotRoutine dot4; // all four lanes
    DotRoutine dot3; // lane 3 ignored
};

// The installed routines; the plain SSE forms until select_vector_routines runs.
extern VectorRoutines vector_routines;

__m128 dot4_sse(__m128 a, __m128 b);
__m128 dot3_sse(__m128 a, __m128 b);
__m128 dot4_sse3(__m128 a, __m128 b);
__m128 dot3_sse3(__m128 a, __m128 b);
__m128 dot4_sse41(__m128 a, __m128 b);
__m128 dot3_sse41(__m128 a, __m128 b);

enum class VectorInstructionSet { sse, sse3, sse41 };

// The best set this processor supports.
VectorInstructionSet best_vector_instruction_set();
bool vector_instruction_set_supported(VectorInstructionSet set);
// Installs the forms of the set (which the processor must support).
void select_vector_routines(VectorInstructionSet set);

} // namespace kvl
