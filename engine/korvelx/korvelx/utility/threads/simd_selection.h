#pragma once
// Installs the fastest dot-product routines that the processor information reports.
#include "korvelx/utility/threads/processor_info.h"

namespace kvl {

// Once per process, from the process's processor information (the engine
// singleton's constructor calls it).
void select_simd_routines();
// SSE4.1 forms when the processor has "sse4.1", else SSE3 forms with "sse3";
// otherwise the table keeps its entries.
void select_simd_routines(const ProcessorInfo& info);

} // namespace kvl
