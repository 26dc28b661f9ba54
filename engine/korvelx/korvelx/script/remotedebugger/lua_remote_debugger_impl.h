#pragma once
// The debugger of the remotely debugged state: at a stop it reports to the
// debugger program and serves its requests until told to go on; while the
// script runs, a watcher thread ("kvlLuaDbgHelper") listens on the suspend
// port and makes the script stop at its next line.
#include "korvelx/script/debugger/lua_debugger.h"
#include "korvelx/script/remotedebugger/debug_variable_registry.h"
#include "korvelx/utility/threads/threadmanager.h"
#include "platform/threads/event.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace kvl {

class LuaRemoteConnection;

// Why the script last stopped or will next stop.
enum LuaRemoteStopReason : int32_t {
    REMOTE_STOP_SUSPEND = 0,
    REMOTE_STOP_BREAKPOINT = 1,
    REMOTE_STOP_STEP_OVER = 2,
    REMOTE_STOP_STEP_INTO = 3,
    REMOTE_STOP_STEP_RETURN = 4,
};

using LuaRemoteStopCallback = void (*)(int32_t argument);

class LuaRemoteDebuggerImpl : public LuaDebugger {
public:
    class LuaDebugStack;

    LuaRemoteDebuggerImpl(LuaRemoteConnection* connection, lua_State* L, LuaRemoteStopCallback callback,
                          int32_t argument, bool start_watcher);
    // Stops the watcher thread and waits for it.
    ~LuaRemoteDebuggerImpl() override;

    // The stop: reports it and serves requests until a resume or step
    // command, or until the connection breaks.
    void on_break() override;

    // Serves one request while suspended. True when it resumes the script;
    // reply is then the event to send.
    bool serve_request(const std::string& request, std::string& reply);

    int32_t stop_reason() const { return _stop_reason.load(std::memory_order_relaxed); }
    DebugVariableRegistry& registry() { return _registry; }
    // Builds the model of the whole stack anew (ids from 1 again).
    void rebuild_stack();
    void clear_stack();

private:
    static uint32_t watcher_entry(void* self);
    void watch_suspend_port();
    void serve_change(const std::string& request);
    // The variable the request names, or null (logged) when the registry
    // does not hold its id.
    DebugVariable* requested_variable(int32_t id, const std::string& request) const;
    void send_stack();
    void resume_with(int32_t reason, int32_t mode);

    LuaRemoteConnection* _connection;
    std::atomic<int32_t> _stop_reason{REMOTE_STOP_BREAKPOINT};
    ThreadId _watcher = INVALID_THREAD_ID;
    platform::Event _stop_event{true, false};
    platform::Event _stopped_event{true, false};
    LuaRemoteStopCallback _callback;
    int32_t _argument;
    DebugVariableRegistry _registry;
    std::unique_ptr<LuaDebugStack> _stack;
    bool _rebuild_pending = true;
};

} // namespace kvl
