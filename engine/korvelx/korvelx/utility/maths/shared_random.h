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
// Advances the state one step and returns the new state, atomically. An
// index among n is (uint64_t(state) * n) >> 32, which stays below n where
// random_float() * n reaches n for the largest states.
uint32_t next_random_state();

} // namespace kvl
