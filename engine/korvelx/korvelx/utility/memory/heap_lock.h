#pragma once
// Holds a heap's lock for a scope; a heap without a lock is used by one
// thread only. Leaving on destruction also covers a callback that throws.
#include "platform/threads/critical_section.h"

namespace kvl {

class HeapLock {
public:
    explicit HeapLock(platform::CriticalSection* lock) : _lock(lock) {
        if (_lock)
            _lock->enter();
    }
    ~HeapLock() {
        if (_lock)
            _lock->leave();
    }
    HeapLock(const HeapLock&) = delete;
    HeapLock& operator=(const HeapLock&) = delete;

private:
    platform::CriticalSection* _lock;
};

} // namespace kvl
