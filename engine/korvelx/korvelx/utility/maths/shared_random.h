#pragma once
// The process-wide random generator shared by expressions, the script maths
// library and gameplay code: state = state * 1664525 + 1013904223, starting
// at 0, each draw yielding state * 2^-32 in single precision (0 to 1
// inclusive: the 128 largest states round to 1.0).
#include <cstdint>

namespace kvl {

float random_float();

uint32_t random_state();
void set_random_state(uint32_t state);

} // namespace kvl
