#pragma once
// A recursive lock that stands for a Win32 critical section: one atomic lock
// word, the owner's thread id and a recursion count. A contended enter first
// spins reading the word (pausing between reads, longer each time) up to the
// spin count and only tries to take it when it reads free; then it sleeps on
// a futex, and a leave makes the wake-up call only when a thread sleeps there.
#include <atomic>
#include <cstdint>

namespace platform {

class CriticalSection {
public:
    explicit CriticalSection(unsigned spin_count = 4000) : _spin_count(spin_count) {}
    ~CriticalSection() = default;
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void enter() {
        const uintptr_t self = current_thread_id();
        if (_owner.load(std::memory_order_relaxed) == self) {
            ++_recursion;
            return;
        }
        uint32_t expected = FREE;
        if (!_word.compare_exchange_strong(expected, LOCKED, std::memory_order_acquire, std::memory_order_relaxed))
            wait_for_word();
        _owner.store(self, std::memory_order_relaxed);
        _recursion = 1;
    }

    bool try_enter() {
        const uintptr_t self = current_thread_id();
        if (_owner.load(std::memory_order_relaxed) == self) {
            ++_recursion;
            return true;
        }
        uint32_t expected = FREE;
        if (!_word.compare_exchange_strong(expected, LOCKED, std::memory_order_acquire, std::memory_order_relaxed))
            return false;
        _owner.store(self, std::memory_order_relaxed);
        _recursion = 1;
        return true;
    }

    // Called by the owner only, once for every enter.
    void leave() {
        if (--_recursion != 0)
            return;
        _owner.store(0, std::memory_order_relaxed);
        if (_word.exchange(FREE, std::memory_order_release) == SLEEPERS)
            wake_one();
    }

    unsigned spin_count() const { return _spin_count; }

private:
    // The word's states: free, held, held with (possibly) a thread asleep on it.
    static constexpr uint32_t FREE = 0;
    static constexpr uint32_t LOCKED = 1;
    static constexpr uint32_t SLEEPERS = 2;

    // Unique among live threads and never 0.
    static uintptr_t current_thread_id() {
        static thread_local char marker;
        return reinterpret_cast<uintptr_t>(&marker);
    }

    void wait_for_word();
    void wake_one();

    std::atomic<uint32_t> _word{FREE};
    std::atomic<uintptr_t> _owner{0};
    unsigned _recursion = 0;
    unsigned _spin_count;
};

// Enters on construction, leaves on destruction.
class ScopedLock {
public:
    explicit ScopedLock(CriticalSection& cs) : _cs(cs) { _cs.enter(); }
    ~ScopedLock() { _cs.leave(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    CriticalSection& _cs;
};

} // namespace platform
