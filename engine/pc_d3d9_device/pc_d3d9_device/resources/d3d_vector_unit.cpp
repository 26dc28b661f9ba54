#include "pc_d3d9_device/resources/d3d_vector_unit.h"

#include <cpuid.h>

namespace kvl::wd3d {

bool vector_unit_avx2() {
    static const bool present = [] {
        // Also when asked before the run-time library's own start-up did it.
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return present;
}

bool vector_unit_avx2_f16c() {
    static const bool present = [] {
        // F16C straight from the processor's feature leaf: not every compiler's
        // run-time check knows its name. Its registers are the AVX ones, which
        // the AVX2 check has already found enabled.
        unsigned a = 0, b = 0, c = 0, d = 0;
        return vector_unit_avx2() && __get_cpuid(1, &a, &b, &c, &d) != 0 && (c & bit_F16C) != 0;
    }();
    return present;
}

} // namespace kvl::wd3d
