#pragma once
// A ring queue of owned polymorphic objects behind a lock, for handing objects
// from any thread to the one that deletes them at a safe point.
#include "korvelx/utility/memory/ring_queue.h"
#include "platform/threads/critical_section.h"

#include <atomic>
#include <type_traits>

namespace kvl {

template <class T>
class LockedObjectQueue {
    static_assert(std::has_virtual_destructor_v<T>, "queued objects are deleted through their base");

public:
    LockedObjectQueue() : _lock(4000) {}
    ~LockedObjectQueue() { clear(); }
    LockedObjectQueue(const LockedObjectQueue&) = delete;
    LockedObjectQueue& operator=(const LockedObjectQueue&) = delete;

    void push_back(T* object) {
        platform::ScopedLock hold(_lock);
        _queue.push_back(object);
    }

    // Deletes every queued object in queue order. Each object leaves the queue
    // before it is deleted, and outside the lock, so a destructor may queue
    // further objects (deleted in this same call) and other threads may keep
    // appending meanwhile.
    void clear() {
        for (;;) {
            T* object;
            {
                platform::ScopedLock hold(_lock);
                if (_queue.empty())
                    return;
                object = _queue.pop_front();
            }
            delete object;
        }
    }

    uint32_t count() {
        platform::ScopedLock hold(_lock);
        return _queue.count();
    }

    // In immediate mode the owner deletes objects at once instead of queuing them.
    bool immediate() const { return _immediate.load(std::memory_order_relaxed); }
    void set_immediate(bool on) { _immediate.store(on, std::memory_order_relaxed); }

private:
    platform::CriticalSection _lock;
    RingQueue<T> _queue;
    std::atomic<bool> _immediate{false};
};

} // namespace kvl
