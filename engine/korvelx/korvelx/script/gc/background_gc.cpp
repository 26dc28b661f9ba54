#include "korvelx/script/gc/background_gc.h"

#include "korvelx/utility/engine_config.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/threads/processor_info.h"
#include "korvelx/utility/threads/threadmanager.h"

#include <chrono>
#include <thread>
#include <utility>

namespace kvl {

bool BackgroundGarbageCollector::enabled_by(const std::string& setting, uint32_t core_count) {
    if (setting == "true")
        return true;
    if (setting == "false")
        return false;
    return core_count >= 2;
}

BackgroundGarbageCollector::BackgroundGarbageCollector()
    : _enabled(enabled_by(EngineConfig::get_string("lua_background_gc"),
                          static_cast<uint32_t>(ProcessorInfo::instance()->core_count()))) {
    if (_enabled) {
        ThreadManager* manager = ThreadManager::instance();
        const ThreadId h = manager ? manager->create_thread("kvlBackgroundGarbageCollector", thread_main, this,
                                                            THREAD_PRIORITY_NORMAL, 0)
                                   : INVALID_THREAD_ID;
        KVL_CHECK_MSG(h != INVALID_THREAD_ID, "Could not create thread");
    }
    log_inf << (_enabled ? "[Lua] Lua background GC is enabled" : "[Lua] Lua background GC is disabled")
            << std::endl;
}

BackgroundGarbageCollector::~BackgroundGarbageCollector() {
    if (!_enabled)
        return;
    {
        platform::ScopedLock lock(_lock);
        _quit = true;
    }
    for (;;) {
        {
            platform::ScopedLock lock(_lock);
            if (_exited)
                break;
        }
        _start.set();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void BackgroundGarbageCollector::begin(lua_State* state) {
    if (!_enabled)
        return;
    platform::ScopedLock lock(_lock);
    _state = state;
    _done.reset();
    _start.set();
}

void BackgroundGarbageCollector::end() {
    if (!_enabled)
        return;
    {
        platform::ScopedLock lock(_lock);
        _state = nullptr;
    }
    _done.wait();
    std::exception_ptr error;
    {
        platform::ScopedLock lock(_lock);
        error = std::exchange(_error, nullptr);
    }
    if (error)
        std::rethrow_exception(error);
}

uint32_t BackgroundGarbageCollector::thread_main(void* collector) {
    static_cast<BackgroundGarbageCollector*>(collector)->run();
    return 0;
}

void BackgroundGarbageCollector::run() {
    for (;;) {
        _start.wait();
        _start.reset();
        {
            platform::ScopedLock lock(_lock);
            if (_quit)
                break;
        }
        for (;;) {
            lua_State* state = nullptr;
            {
                platform::ScopedLock lock(_lock);
                state = _state;
            }
            if (!state)
                break;
            try {
                lua_gc(state, LUA_GCSTEP, 0);
            } catch (...) {
                // The state is left alone until the owner takes it back and
                // sees the error.
                platform::ScopedLock lock(_lock);
                _error = std::current_exception();
                _state = nullptr;
            }
        }
        _done.set();
    }
    platform::ScopedLock lock(_lock);
    _exited = true;
}

} // namespace kvl
