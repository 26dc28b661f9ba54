#pragma once
// Instruction-set extensions of the processor, read once through CPUID.

namespace platform {

struct CpuFeatures {
    bool sse3 = false;
    bool sse41 = false;
};

const CpuFeatures& cpu_features();

} // namespace platform
