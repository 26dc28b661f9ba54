#pragma once
// What the processor's vector unit offers, asked one way by every bulk encoder of vertex
// compression: the compiler's own check, which also asks whether the system saves the
// 256-bit registers.
namespace kvl::wd3d {

// AVX2 usable.
bool vector_unit_avx2();
// AVX2 and F16C usable.
bool vector_unit_avx2_f16c();

} // namespace kvl::wd3d
