#include "particlesystem/random_unit.h"

#include <atomic>
#include <cmath>

namespace effects_tng {

namespace {
std::atomic<uint32_t> particle_random_state{0};
thread_local uint32_t* thread_stream = nullptr;

uint32_t advance(uint32_t state) { return state * 1664525u + 1013904223u; }
} // namespace

RandomStream::RandomStream(uint32_t& state) : _previous(thread_stream) { thread_stream = &state; }

RandomStream::~RandomStream() { thread_stream = _previous; }

uint32_t random_next() {
    if (thread_stream)
        return *thread_stream = advance(*thread_stream);
    uint32_t current = particle_random_state.load(std::memory_order_relaxed);
    uint32_t next = 0;
    // Retried until no other thread moved the state in between; the failed
    // exchange reloads current.
    do {
        next = advance(current);
    } while (!particle_random_state.compare_exchange_weak(current, next, std::memory_order_relaxed));
    return next;
}

float unit_from_state(uint32_t state) {
    const float unit = static_cast<float>(static_cast<double>(state) * 0x1p-32);
    return unit < 1.0f ? unit : std::nextafter(1.0f, 0.0f);
}

float random_unit() {
    return unit_from_state(random_next());
}

void random_reset_for_tests(uint32_t state) {
    particle_random_state.store(state, std::memory_order_relaxed);
}

} // namespace effects_tng
