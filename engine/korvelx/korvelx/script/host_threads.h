#pragma once
// What the script layer needs of the engine's threads: the thread roles that
// code checks, thread ids, a joinable thread and the core count. A narrow
// stand-in owned by the script layer until the thread registry, the thread
// manager and processor information are part of the engine core.
#include <cstdint>
#include <string>

namespace kvl::script_host {

enum ThreadRole : int32_t {
    MAIN_THREAD = 0,
    RENDER_THREAD = 1,
    LOADING_THREAD = 2,
    FILESTREAMER_THREAD = 3,
};

using ThreadId = uint64_t;

// The calling thread's id; never 0.
ThreadId current_thread_id();

class ThreadRegistry {
public:
    static bool in_thread(ThreadRole role);
    static bool in_thread_or_unregistered(ThreadRole role);
    static bool is_registered(ThreadRole role);
    // True when the role is registered to the thread with this id.
    static bool is_thread_of(ThreadRole role, ThreadId id);
    // Records the calling thread for the role.
    static void register_thread(ThreadRole role);
    static void unregister_thread(ThreadRole role);
};

// A started thread running routine(argument); joined by join().
class HostThread {
public:
    using Routine = void (*)(void* argument);

    HostThread() = default;
    ~HostThread();
    HostThread(const HostThread&) = delete;
    HostThread& operator=(const HostThread&) = delete;

    // False when the system refuses the thread.
    bool start(const std::string& name, Routine routine, void* argument);
    void join();
    bool started() const { return _impl != nullptr; }

private:
    struct Impl;
    Impl* _impl = nullptr;
};

// Processor cores available to the process (at least 1).
uint32_t processor_core_count();

} // namespace kvl::script_host
