#pragma once
// A queue of owned engine objects that are deleted together at a safe point, or at
// once while the queue is in immediate mode.
#include "korvelx/utility/rtti.h"
#include "platform/threads/critical_section.h"

#include <cstddef>
#include <deque>

namespace kvl {

class GarbageQueue {
public:
    GarbageQueue() = default;
    GarbageQueue(const GarbageQueue&) = delete;
    GarbageQueue& operator=(const GarbageQueue&) = delete;

    void push(RTTI* object);
    // Deletes every queued object in queue order on the calling thread. Objects that
    // their destructors queue meanwhile wait for the next clear.
    void clear();
    size_t size();

    bool immediate() const { return _immediate; }
    void set_immediate(bool immediate) { _immediate = immediate; }

private:
    platform::CriticalSection _lock{4000};
    std::deque<RTTI*> _objects;
    bool _immediate = false;
};

} // namespace kvl
