#include "platform/threads/critical_section.h"

#include <cerrno>
#include <cstdlib>

namespace platform {

CriticalSection::CriticalSection(unsigned spin_count) : _spin_count(spin_count) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    if (pthread_mutex_init(&_mutex, &attr) != 0)
        std::abort();
    pthread_mutexattr_destroy(&attr);
}

CriticalSection::~CriticalSection() { pthread_mutex_destroy(&_mutex); }

void CriticalSection::enter() {
    for (unsigned i = 0; i < _spin_count; ++i) {
        if (pthread_mutex_trylock(&_mutex) == 0)
            return;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    pthread_mutex_lock(&_mutex);
}

bool CriticalSection::try_enter() { return pthread_mutex_trylock(&_mutex) == 0; }

void CriticalSection::leave() { pthread_mutex_unlock(&_mutex); }

} // namespace platform
