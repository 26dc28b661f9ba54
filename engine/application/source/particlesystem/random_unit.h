#pragma once
// The particle system's one random source: a 32-bit linear congruential
// generator (state × 1664525 + 1013904223, modulo 2^32) that starts from 0
// when the program starts. Any thread may draw: each draw advances the one
// shared state with a compare-and-swap, so concurrent draws take distinct,
// consecutive states. It is separate from the engine's other generator.
// While a thread holds a RandomStream scope its draws advance that stream's
// own state instead: atoms simulated on workers in parallel each draw from
// their own stream, so what they draw does not hang on the workers' order.
#include <cstdint>

namespace effects_tng {

// Advances the shared state and returns the new one.
uint32_t random_next();

// state × 2^-32 as a float in [0, 1): the few states whose nearest float is
// 1 give the largest float below 1, so a draw times n never reaches n.
float unit_from_state(uint32_t state);

// A draw: unit_from_state(random_next()).
float random_unit();

// a + (b − a) · u with one draw.
inline float random_between(float a, float b) {
    return a + (b - a) * random_unit();
}

// Draws on this thread from `state` (same generator) until the scope ends.
class RandomStream {
public:
    explicit RandomStream(uint32_t& state);
    ~RandomStream();
    RandomStream(const RandomStream&) = delete;
    RandomStream& operator=(const RandomStream&) = delete;

private:
    uint32_t* _previous;
};

// Sets the shared state back to state, so tests can replay the sequence
// from its start; the program itself never reseeds.
void random_reset_for_tests(uint32_t state = 0);

} // namespace effects_tng
