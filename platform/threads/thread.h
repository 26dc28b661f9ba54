#pragma once
// Threads over pthreads. A thread is created suspended: it publishes its id and then
// waits until it is resumed, so that its creator can register it first.
#include "platform/threads/cpu_mask.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// The kernel's thread id (gettid); 0 never names a thread.
using ThreadId = uint32_t;

enum class ThreadPriority { lowest, below_normal, normal, above_normal, time_critical };

using ThreadBody = void (*)(void* argument);

class SuspendedThread {
public:
    SuspendedThread() = default;
    ~SuspendedThread();
    SuspendedThread(const SuspendedThread&) = delete;
    SuspendedThread& operator=(const SuspendedThread&) = delete;

    // Starts a detached thread that will run body(argument) once resumed. The name is
    // cut to the 15 bytes the kernel keeps. stack_size 0 takes the default. Returns
    // the new thread's id, or 0 when the system refuses the thread.
    ThreadId create(const std::string& name, size_t stack_size, ThreadBody body, void* argument);
    // Lets the thread run its body. A created thread must be resumed exactly once.
    void resume();

    struct Start;

private:
    std::shared_ptr<Start> _start;
};

ThreadId current_thread_id();
// Index of the logical CPU the calling thread runs on now, or -1.
int current_cpu();

// Sets a thread's scheduling niceness for the priority. An unprivileged process may
// only lower its threads' priority: a raise that the system refuses keeps the thread
// where it is. Returns false when the system refused.
bool set_thread_priority(ThreadId id, ThreadPriority priority);
// The thread's nice value (0 is normal, higher is lower priority).
int thread_nice_value(ThreadId id);

// Affinity of any thread of this process by id. Both return false on failure.
bool set_thread_affinity(ThreadId id, const CpuMask& mask);
bool get_thread_affinity(ThreadId id, CpuMask& mask);

void yield_thread();
void sleep_ms(uint32_t milliseconds);

} // namespace platform
