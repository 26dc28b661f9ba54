#include "platform/threads/event.h"

#include <algorithm>
#include <chrono>

namespace platform {

struct Event::Waiter {
    std::mutex mutex;
    std::condition_variable cv;
    bool woken = false;
};

Event::Event(bool manual_reset, bool initially_set) : _manual_reset(manual_reset), _state(initially_set) {}

void Event::set() {
    std::lock_guard lock(_mutex);
    // A manual-reset event already set has no waiter left to wake: each one
    // registered before the first set was woken by it, and each one since
    // finds the event set when it checks.
    if (_manual_reset && _state)
        return;
    _state = true;
    if (_manual_reset)
        _cv.notify_all();
    else
        _cv.notify_one();
    for (Waiter* w : _waiters) {
        std::lock_guard wl(w->mutex);
        w->woken = true;
        w->cv.notify_one();
    }
}

void Event::reset() {
    std::lock_guard lock(_mutex);
    _state = false;
}

bool Event::is_set() const {
    std::lock_guard lock(_mutex);
    return _state;
}

bool Event::try_consume_locked() {
    if (!_state)
        return false;
    if (!_manual_reset)
        _state = false;
    return true;
}

bool Event::wait(uint32_t timeout_ms) {
    std::unique_lock lock(_mutex);
    if (timeout_ms == kInfinite) {
        _cv.wait(lock, [this] { return _state; });
    } else if (!_cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return _state; })) {
        return false;
    }
    return try_consume_locked();
}

int Event::wait_any(Event* const* events, int count, uint32_t timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    Waiter waiter;
    for (;;) {
        // Register before checking so that a set between the check and the wait is not lost.
        for (int i = 0; i < count; ++i) {
            std::lock_guard lock(events[i]->_mutex);
            events[i]->_waiters.push_back(&waiter);
        }
        int found = -1;
        for (int i = 0; i < count && found < 0; ++i) {
            std::lock_guard lock(events[i]->_mutex);
            if (events[i]->try_consume_locked())
                found = i;
        }
        bool timed_out = false;
        if (found < 0) {
            std::unique_lock wl(waiter.mutex);
            if (timeout_ms == kInfinite)
                waiter.cv.wait(wl, [&] { return waiter.woken; });
            else
                timed_out = !waiter.cv.wait_until(wl, deadline, [&] { return waiter.woken; });
            waiter.woken = false;
        }
        for (int i = 0; i < count; ++i) {
            std::lock_guard lock(events[i]->_mutex);
            auto& ws = events[i]->_waiters;
            ws.erase(std::remove(ws.begin(), ws.end(), &waiter), ws.end());
        }
        if (found >= 0)
            return found;
        if (timed_out) {
            // A last look: an event set right at the deadline still counts.
            for (int i = 0; i < count; ++i) {
                std::lock_guard lock(events[i]->_mutex);
                if (events[i]->try_consume_locked())
                    return i;
            }
            return -1;
        }
    }
}

} // namespace platform
