#pragma once
// A recursive lock that stands for a Win32 critical section. The spin count is
// honoured as a bounded number of try-lock attempts before the thread blocks.
#include <pthread.h>

namespace platform {

class CriticalSection {
public:
    explicit CriticalSection(unsigned spin_count = 4000);
    ~CriticalSection();
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void enter();
    bool try_enter();
    void leave();

private:
    pthread_mutex_t _mutex;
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
