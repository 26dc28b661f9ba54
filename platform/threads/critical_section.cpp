#include "platform/threads/critical_section.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>

namespace platform {

namespace {

constexpr unsigned MAX_PAUSES_BETWEEN_READS = 64;

void pause_briefly() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Private futexes: the word never lives in memory shared between processes.
void futex_wait(std::atomic<uint32_t>* word, uint32_t value) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT_PRIVATE, value, nullptr, nullptr, 0);
}

void futex_wake(std::atomic<uint32_t>* word, int count) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

} // namespace

// Spinning only reads the word, so the waiters share its cache line with the
// owner instead of taking it away with every attempt; the exchange is tried
// when the word reads free. The pauses between reads double up to 64, the
// spin count bounding their total: a waiter that looks and takes the word at
// every release moves its cache line back and forth between the threads at
// each hand-over, which cut the throughput of a contended heap up to five-fold.
// Past the spin count the thread marks the word as having sleepers and sleeps
// until a leave wakes it. A woken thread takes the word as "with sleepers",
// since others may still sleep on it.
void CriticalSection::wait_for_word() {
    unsigned delay = 1;
    for (unsigned i = 0; i < _spin_count; i += delay) {
        for (unsigned k = 0; k < delay; ++k)
            pause_briefly();
        uint32_t expected = _word.load(std::memory_order_relaxed);
        if (expected == FREE &&
            _word.compare_exchange_weak(expected, LOCKED, std::memory_order_acquire, std::memory_order_relaxed))
            return;
        if (delay < MAX_PAUSES_BETWEEN_READS)
            delay *= 2;
    }
    while (_word.exchange(SLEEPERS, std::memory_order_acquire) != FREE)
        futex_wait(&_word, SLEEPERS);
}

void CriticalSection::wake_one() { futex_wake(&_word, 1); }

} // namespace platform
