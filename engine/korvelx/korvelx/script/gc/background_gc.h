#pragma once
// The background collector: while the main thread freezes the render state it
// runs no Lua, and a thread of its own steps the main state's collector. The
// hand-over is a start event, a done event and a lock around the lent state.
#include "platform/threads/critical_section.h"
#include "platform/threads/event.h"

#include "lua.h"

#include <exception>
#include <string>

namespace kvl {

class BackgroundGarbageCollector {
public:
    // Enabled by default with at least two cores; "lua_background_gc" decides
    // when it is exactly "true" or "false". When enabled, starts the thread
    // "kvlBackgroundGarbageCollector" through the thread manager.
    BackgroundGarbageCollector();
    ~BackgroundGarbageCollector();
    BackgroundGarbageCollector(const BackgroundGarbageCollector&) = delete;
    BackgroundGarbageCollector& operator=(const BackgroundGarbageCollector&) = delete;

    // Lends the state to the collector thread, which steps it until end.
    void begin(lua_State* state);
    // Takes the state back once the thread has finished its step. An error
    // raised by the collector (a failing finaliser) is rethrown here, on the
    // thread that lent the state.
    void end();

    bool enabled() const { return _enabled; }

    // The rule of the constructor, for a setting's text and a core count.
    static bool enabled_by(const std::string& setting, uint32_t core_count);

private:
    static uint32_t thread_main(void* collector);
    void run();

    platform::CriticalSection _lock{4000};
    platform::Event _start{true, false};
    platform::Event _done{true, false};
    bool _quit = false;
    bool _exited = false;
    bool _enabled = false;
    lua_State* _state = nullptr;
    std::exception_ptr _error; // raised on the collector thread, under _lock
};

} // namespace kvl
