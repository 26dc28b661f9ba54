#include "pc_d3d9_device/resources/d3d_vector_unit.h"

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
        __builtin_cpu_init();
        return vector_unit_avx2() && __builtin_cpu_supports("f16c") != 0;
    }();
    return present;
}

} // namespace kvl::wd3d
