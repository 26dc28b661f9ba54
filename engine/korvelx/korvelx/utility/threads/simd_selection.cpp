#include "korvelx/utility/threads/simd_selection.h"

#include "korvelx/utility/maths/vector_routines.h"

#include <mutex>

namespace kvl {

void select_simd_routines(const ProcessorInfo& info) {
    if (info.has_feature("sse4.1"))
        select_vector_routines(VectorInstructionSet::sse41);
    else if (info.has_feature("sse3"))
        select_vector_routines(VectorInstructionSet::sse3);
}

void select_simd_routines() {
    static std::once_flag once;
    std::call_once(once, [] { select_simd_routines(*ProcessorInfo::instance()); });
}

} // namespace kvl
