#include "platform/threads/thread.h"

#include <SDL2/SDL_thread.h>

#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace platform {

struct SuspendedThread::Start {
    std::mutex mutex;
    std::condition_variable cv;
    ThreadId id = 0;
    bool resumed = false;
    bool cancelled = false;
    std::string name;
    ThreadBody body = nullptr;
    void* argument = nullptr;
};

namespace {

void* thread_start(void* raw) {
    auto* handed = static_cast<std::shared_ptr<SuspendedThread::Start>*>(raw);
    std::shared_ptr<SuspendedThread::Start> start = std::move(*handed);
    delete handed;
    // The kernel keeps 15 bytes of a thread's name.
    pthread_setname_np(pthread_self(), start->name.substr(0, 15).c_str());
    {
        std::unique_lock lock(start->mutex);
        start->id = current_thread_id();
        start->cv.notify_all();
        start->cv.wait(lock, [&] { return start->resumed; });
        if (start->cancelled)
            return nullptr;
    }
    ThreadBody body = start->body;
    void* argument = start->argument;
    start.reset();
    body(argument);
    // SDL keeps per-thread state (its error text, hints read on the thread)
    // for threads it did not make; the render thread makes windows.
    SDL_TLSCleanup();
    return nullptr;
}

int nice_for(ThreadPriority priority) {
    switch (priority) {
    case ThreadPriority::lowest: return 10;
    case ThreadPriority::below_normal: return 5;
    case ThreadPriority::normal: return 0;
    case ThreadPriority::above_normal: return -5;
    case ThreadPriority::time_critical: return -10;
    }
    return 0;
}

} // namespace

SuspendedThread::~SuspendedThread() {
    if (_start) {
        // Never resumed: let the thread end without running its body.
        std::lock_guard lock(_start->mutex);
        _start->cancelled = true;
        _start->resumed = true;
        _start->cv.notify_all();
    }
}

ThreadId SuspendedThread::create(const std::string& name, size_t stack_size, ThreadBody body, void* argument) {
    auto start = std::make_shared<Start>();
    start->name = name;
    start->body = body;
    start->argument = argument;

    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
        return 0;
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (stack_size != 0) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t minimum = static_cast<size_t>(PTHREAD_STACK_MIN);
        size_t size = stack_size < minimum ? minimum : stack_size;
        size = (size + page - 1) / page * page;
        if (pthread_attr_setstacksize(&attr, size) != 0) {
            pthread_attr_destroy(&attr);
            return 0;
        }
    }
    auto* handed = new std::shared_ptr<Start>(start);
    pthread_t thread;
    const int result = pthread_create(&thread, &attr, thread_start, handed);
    pthread_attr_destroy(&attr);
    if (result != 0) {
        delete handed;
        return 0;
    }
    std::unique_lock lock(start->mutex);
    start->cv.wait(lock, [&] { return start->id != 0; });
    _start = start;
    return start->id;
}

void SuspendedThread::resume() {
    if (!_start)
        return;
    {
        std::lock_guard lock(_start->mutex);
        _start->resumed = true;
        _start->cv.notify_all();
    }
    _start.reset();
}

ThreadId current_thread_id() { return static_cast<ThreadId>(syscall(SYS_gettid)); }

int current_cpu() { return sched_getcpu(); }

bool set_thread_priority(ThreadId id, ThreadPriority priority) {
    return setpriority(PRIO_PROCESS, static_cast<id_t>(id), nice_for(priority)) == 0;
}

int thread_nice_value(ThreadId id) {
    errno = 0;
    return getpriority(PRIO_PROCESS, static_cast<id_t>(id));
}

bool set_thread_affinity(ThreadId id, const CpuMask& mask) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu = 0; cpu < CpuMask::kMaxCpus && cpu < CPU_SETSIZE; ++cpu)
        if (mask.test(cpu))
            CPU_SET(cpu, &set);
    return sched_setaffinity(static_cast<pid_t>(id), sizeof set, &set) == 0;
}

bool get_thread_affinity(ThreadId id, CpuMask& mask) {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(static_cast<pid_t>(id), sizeof set, &set) != 0)
        return false;
    mask = CpuMask();
    for (int cpu = 0; cpu < CpuMask::kMaxCpus && cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set))
            mask.set(cpu);
    return true;
}

void yield_thread() { sched_yield(); }

void sleep_ms(uint32_t milliseconds) {
    timespec ts{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

} // namespace platform
