#pragma once
// Win32-style events: manual-reset events stay signalled until reset, auto-reset
// events release one waiter and clear themselves.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace platform {

constexpr uint32_t kInfinite = 0xFFFFFFFFu;

class Event {
public:
    Event(bool manual_reset, bool initially_set);
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void set();
    void reset();
    // True when the event was signalled within timeout_ms (kInfinite waits forever).
    bool wait(uint32_t timeout_ms = kInfinite);
    bool is_set() const;

    // Index of the first signalled event, or -1 on time-out.
    static int wait_any(Event* const* events, int count, uint32_t timeout_ms = kInfinite);

private:
    struct Waiter;
    bool try_consume_locked();

    mutable std::mutex _mutex;
    std::condition_variable _cv;
    std::vector<Waiter*> _waiters;
    bool _manual_reset;
    bool _state;
};

} // namespace platform
