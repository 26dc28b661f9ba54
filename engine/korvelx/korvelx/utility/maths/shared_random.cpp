#include "korvelx/utility/maths/shared_random.h"

#include <atomic>

namespace kvl {

namespace {
// Atomic so that threads drawing at once each get their own step of the
// sequence instead of racing on a plain word; no lock is taken.
std::atomic<uint32_t> state{0};
} // namespace

uint32_t next_random_state() {
    uint32_t current = state.load(std::memory_order_relaxed);
    uint32_t next;
    do {
        next = current * 1664525u + 1013904223u;
    } while (!state.compare_exchange_weak(current, next, std::memory_order_relaxed));
    return next;
}

float random_float() { return static_cast<float>(next_random_state()) * (1.0f / 4294967296.0f); }

uint32_t random_state() { return state.load(std::memory_order_relaxed); }

void set_random_state(uint32_t value) { state.store(value, std::memory_order_relaxed); }

} // namespace kvl
