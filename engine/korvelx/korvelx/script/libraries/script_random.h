#pragma once
// The random state of the script "math" functions: one 32-bit value for the
// whole process, shared by the main and the loading interpreter and kept
// apart from the engine generator (shared_random) so that a seeded script
// sequence is not disturbed by engine draws. Each draw steps it as
// state * 1664525 + 1013904223 and reads the new state times 2^-32.
#include <cstdint>

namespace kvl::script {

uint32_t script_random_state();
void set_script_random_state(uint32_t state);

// Steps the state and returns the new one.
uint32_t next_script_random_state();

// A draw in [0, 1) in extended precision, so that the integer forms of
// "random" are exact before they become script numbers.
long double script_random_unit();

} // namespace kvl::script
