#include "platform/system/cpu_features.h"

#include <cpuid.h>

namespace platform {

const CpuFeatures& cpu_features() {
    static const CpuFeatures features = [] {
        CpuFeatures result;
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
            result.sse3 = (ecx & bit_SSE3) != 0;
            result.sse41 = (ecx & bit_SSE4_1) != 0;
        }
        return result;
    }();
    return features;
}

} // namespace platform
