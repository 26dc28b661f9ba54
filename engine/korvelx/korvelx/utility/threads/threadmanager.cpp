#include "korvelx/utility/threads/threadmanager.h"

#include "korvelx/utility/crash/call_guarded.h"
#include "korvelx/utility/crash/crash_callbacks.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/threads/workmanager.h"
#include "platform/crash/pure_call.h"
#include "platform/threads/thread.h"

#include <atomic>
#include <mutex>
#include <stdexcept>

namespace kvl {

namespace {

platform::ThreadPriority platform_priority(int32_t priority) {
    switch (priority) {
    case THREAD_PRIORITY_LOWEST: return platform::ThreadPriority::lowest;
    case THREAD_PRIORITY_BELOW_NORMAL: return platform::ThreadPriority::below_normal;
    case THREAD_PRIORITY_ABOVE_NORMAL: return platform::ThreadPriority::above_normal;
    case THREAD_PRIORITY_TIME_CRITICAL: return platform::ThreadPriority::time_critical;
    default: return platform::ThreadPriority::normal;
    }
}

void pure_call_handler() { KVL_CHECK_MSG(false, "Pure virtual function call"); }

// While a crash report is written no thread is created or removed: the lock is
// entered and kept.
void crash_lock_hook() {
    if (ThreadManager* manager = ThreadManager::instance())
        manager->lock().enter();
}

void crash_thread_information_hook(uint32_t thread_id, std::ostream& out) {
    if (ThreadManager* manager = ThreadManager::instance())
        out << "Current thread: " << manager->thread_name(thread_id) << "\n";
}

// The live manager, for threads that may outlive it: a thread left behind at
// shutdown reports its end only while a manager exists. Never destroyed.
std::mutex g_live_manager_mutex;
ThreadManager* g_live_manager = nullptr;

} // namespace

std::string strip_engine_prefix(const std::string& name) {
    if (name.empty())
        return "<Unknown>";
    if (name.compare(0, 3, "kvl") == 0)
        return name.substr(3);
    return name;
}

ThreadId ThreadManager::get_cur_id() { return platform::current_thread_id(); }

ThreadManager::ThreadManager(const std::string& main_thread_name) {
    register_instance(this);
    _main_thread_id = get_cur_id();
    auto main = std::make_unique<ThreadInfo>();
    main->id = _main_thread_id;
    main->name = main_thread_name;
    main->processor = static_cast<int32_t>(ProcessorInfo::instance()->current_processor());
    _threads.push_back(std::move(main));
    {
        std::lock_guard live(g_live_manager_mutex);
        g_live_manager = this;
    }
    platform::set_pure_call_handler(pure_call_handler);
    workmanager::create_work_manager();
    register_global(crash_lock_hook, crash_callbacks::lock);
    register_global(crash_thread_information_hook, crash_callbacks::thread_information);
}

ThreadManager::~ThreadManager() {
    unregister_global(crash_lock_hook, crash_callbacks::lock);
    unregister_global(crash_thread_information_hook, crash_callbacks::thread_information);
    workmanager::delete_work_manager();
    // Wait for every other thread; each exit wakes this loop, the time-out only
    // guards against a wake-up that raced with the check.
    for (;;) {
        _lock.enter();
        bool others = false;
        for (const auto& info : _threads)
            others |= info->id != _main_thread_id && !info->left_behind;
        if (!others)
            break;
        _lock.leave();
        _thread_exited.wait(100);
    }
    _threads.clear();
    _lock.leave();
    {
        std::lock_guard live(g_live_manager_mutex);
        if (g_live_manager == this)
            g_live_manager = nullptr;
    }
    platform::set_pure_call_handler(nullptr);
}

ThreadId ThreadManager::create_thread(const std::string& name, ThreadFunction function, void* argument,
                                      int32_t priority, size_t stack_size) {
    platform::ScopedLock hold(_lock);
    log_inf << "[ThreadManager] Creating thread " << name << std::endl;
    auto record = std::make_unique<ThreadInfo>();
    record->name = name;
    record->function = function;
    record->argument = argument;
    record->stack_size = stack_size;

    std::string system_name = name.compare(0, 3, "kvl") == 0 ? name.substr(3) : name;
    platform::SuspendedThread thread;
    const ThreadId id = thread.create(system_name, stack_size, &ThreadManager::thread_entry, record.get());
    if (id == INVALID_THREAD_ID)
        return INVALID_THREAD_ID;
    record->id = id;
    // Raising a priority needs privileges this process may lack; the thread then
    // runs at the priority it inherited.
    platform::set_thread_priority(id, platform_priority(priority));
    _threads.push_back(std::move(record));
    thread.resume();
    platform::yield_thread();
    return id;
}

void ThreadManager::thread_entry(void* raw) {
    auto* record = static_cast<ThreadInfo*>(raw);
    // Spread the stacks of the threads over different cache sets.
    const size_t offset = ((reinterpret_cast<uintptr_t>(record) + 1) * 0x9E37u) % 65536u;
    if (offset != 0 && (record->stack_size == 0 || offset < record->stack_size / 4)) {
        volatile char* shift = static_cast<char*>(__builtin_alloca(offset));
        shift[0] = 0;
    }
    ThreadFunction function = record->function;
    void* argument = record->argument;
    call_guarded([&] { function(argument); });
    std::lock_guard live(g_live_manager_mutex);
    if (g_live_manager)
        g_live_manager->thread_exited();
}

void ThreadManager::leave_behind(ThreadId id) {
    platform::ScopedLock hold(_lock);
    if (ThreadInfo* info = find_thread(id))
        info->left_behind = true;
}

void ThreadManager::thread_exited() {
    {
        platform::ScopedLock hold(_lock);
        const ThreadId id = get_cur_id();
        for (auto it = _threads.begin(); it != _threads.end(); ++it) {
            if ((*it)->id == id) {
                log_inf << "[ThreadManager] Thread " << (*it)->name << " exited" << std::endl;
                _threads.erase(it);
                break;
            }
        }
        // Set under the lock: once the lock is left the manager may be gone.
        _thread_exited.set();
    }
}

std::string ThreadManager::thread_name(ThreadId id) {
    platform::ScopedLock hold(_lock);
    ThreadInfo* info = find_thread(id);
    return info ? strip_engine_prefix(info->name) : "<Unknown>";
}

void ThreadManager::set_thread_affinity(ThreadId id, const AffinityMask& mask) {
    platform::ScopedLock hold(_lock);
    if (!find_thread(id))
        return;
    if (!platform::set_thread_affinity(id, mask))
        throw std::runtime_error("Cannot access thread");
}

ThreadInfo* ThreadManager::find_thread(ThreadId id) {
    for (auto& info : _threads)
        if (info->id == id)
            return info.get();
    return nullptr;
}

} // namespace kvl
