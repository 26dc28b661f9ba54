#pragma once
// Every engine thread is created here: named, prioritised, recorded while it lives,
// and waited for at shutdown. One instance per process, built first in main.
#include "korvelx/utility/threads/processor_info.h"
#include "korvelx/utility/singleton.h"
#include "platform/threads/critical_section.h"
#include "platform/threads/event.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>

namespace kvl {

using ThreadId = uint32_t;
constexpr ThreadId INVALID_THREAD_ID = 0;

// 0 lowest, 1 below normal, 2 normal, 3 above normal, 4 time critical.
enum ThreadPriority : int32_t {
    THREAD_PRIORITY_LOWEST = 0,
    THREAD_PRIORITY_BELOW_NORMAL = 1,
    THREAD_PRIORITY_NORMAL = 2,
    THREAD_PRIORITY_ABOVE_NORMAL = 3,
    THREAD_PRIORITY_TIME_CRITICAL = 4,
};

using ThreadFunction = uint32_t (*)(void* argument);

struct ThreadInfo {
    ThreadId id = INVALID_THREAD_ID;
    std::string name;
    ThreadFunction function = nullptr;
    void* argument = nullptr;
    int32_t processor = -1; // the main thread's logical processor at start; -1 for created threads
    size_t stack_size = 0;
    bool left_behind = false; // not waited for at shutdown
};

class ThreadManager : public Singleton<ThreadManager, EmptySingeltonTagStruct> {
public:
    explicit ThreadManager(const std::string& main_thread_name);
    // Blocks until every other registered thread has ended, except those left
    // behind.
    virtual ~ThreadManager();
    // Starts a thread running function(argument); INVALID_THREAD_ID when the system
    // refuses it. stack_size 0 takes the default.
    ThreadId create_thread(const std::string& name, ThreadFunction function, void* argument, int32_t priority,
                           size_t stack_size);
    // The name without the "kvl" prefix, or "<Unknown>".
    std::string thread_name(ThreadId id);
    // Throws std::runtime_error "Cannot access thread" when the system refuses;
    // ignores ids it does not know.
    void set_thread_affinity(ThreadId id, const AffinityMask& mask);
    // The caller holds lock().
    ThreadInfo* find_thread(ThreadId id);
    // A thread that did not stop when asked (reported by whoever asked): the
    // destructor no longer waits for it, and it may outlive this manager.
    void leave_behind(ThreadId id);
    static ThreadId get_cur_id();

    platform::CriticalSection& lock() { return _lock; }
    ThreadId main_thread_id() const { return _main_thread_id; }

private:
    static void thread_entry(void* record);
    void thread_exited();

    platform::CriticalSection _lock{4000};
    platform::Event _thread_exited{false, false};
    std::list<std::unique_ptr<ThreadInfo>> _threads;
    ThreadId _main_thread_id = INVALID_THREAD_ID;
};

// A name that begins with "kvl" loses it; an empty name is "<Unknown>".
std::string strip_engine_prefix(const std::string& name);

} // namespace kvl
