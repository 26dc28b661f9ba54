#pragma once
// The remote Lua debugger of the process: made on first use and never
// destroyed. It keeps the breakpoints and the connection across the states
// that are attached to it, debugs the state of one thread role, and owns the
// profiler of the main thread's state.
#include "korvelx/script/debugger/lua_profiler.h"
#include "korvelx/script/remotedebugger/lua_remote_connection.h"
#include "korvelx/script/remotedebugger/lua_remote_debugger_impl.h"

#include "lua.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kvl {

// The role value that debugs no thread.
constexpr int32_t REMOTE_DEBUG_NO_THREAD = 4;

struct LuaRemoteDebuggerSettings {
    bool enabled = false;
    // A thread role (MAIN_THREAD, LOADING_THREAD, ...) or REMOTE_DEBUG_NO_THREAD.
    int32_t debugged_thread = REMOTE_DEBUG_NO_THREAD;
    bool profile_next_load = false;
    LuaRemoteConnectionSettings connection;
};

class LuaRemoteDebugger {
public:
    static LuaRemoteDebugger& instance();

    // The switch: what korvelx.cfg asks for.
    void configure(const LuaRemoteDebuggerSettings& settings);
    const LuaRemoteDebuggerSettings& settings() const { return _settings; }

    // Attaches the calling thread's state; on the debugged thread this waits
    // for the debugger program and runs the handshake. Throws "No state
    // passed." without a state.
    void attach(lua_State* L);
    // Ends the debugging of the calling thread's state.
    void detach();

    void add_breakpoint(const std::string& file, int32_t line);
    void remove_breakpoint(const std::string& file, int32_t line);
    // "set" and "clear" requests; false for anything else.
    bool handle_breakpoint_request(const std::string& text);
    const std::vector<LuaLineBreakpoint>& breakpoints() const { return _breakpoints; }

    // Resumes a coroutine, debugged like its state when that is debugged.
    int resume_coroutine(lua_State* coroutine, int arguments);

    void set_stop_callback(LuaRemoteStopCallback callback, int32_t argument) {
        _callback = callback;
        _argument = argument;
    }

    LuaProfiler* profiler() { return _profiler.get(); }
    LuaRemoteDebuggerImpl* debugger() { return _debugger.get(); }
    LuaRemoteConnection* connection() { return _connection.get(); }
    lua_State* remembered_state(int32_t role) const;

private:
    LuaRemoteDebugger() = default;
    bool on_debugged_thread() const;
    // False when the client went away during the handshake.
    bool handshake();

    LuaRemoteDebuggerSettings _settings;
    std::unique_ptr<LuaRemoteConnection> _connection;
    std::unique_ptr<LuaRemoteDebuggerImpl> _debugger;
    lua_State* _states[4] = {};
    lua_State* _profiled_state = nullptr;
    std::unique_ptr<LuaProfiler> _profiler;
    std::vector<LuaLineBreakpoint> _breakpoints;
    LuaRemoteStopCallback _callback = nullptr;
    int32_t _argument = 0;
};

} // namespace kvl
