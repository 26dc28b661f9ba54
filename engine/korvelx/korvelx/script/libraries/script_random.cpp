#include "korvelx/script/libraries/script_random.h"

#include <atomic>

namespace kvl::script {

namespace {
// Relaxed atomic: the main and the loading thread may draw at once without a
// data race, and one thread's sequence stays what it would be alone.
std::atomic<uint32_t> state{0};
} // namespace

uint32_t script_random_state() { return state.load(std::memory_order_relaxed); }

void set_script_random_state(uint32_t value) { state.store(value, std::memory_order_relaxed); }

uint32_t next_script_random_state() {
    uint32_t current = state.load(std::memory_order_relaxed);
    uint32_t next;
    do {
        next = current * 1664525u + 1013904223u;
    } while (!state.compare_exchange_weak(current, next, std::memory_order_relaxed));
    return next;
}

long double script_random_unit() { return static_cast<long double>(next_script_random_state()) * 0x1p-32L; }

} // namespace kvl::script
