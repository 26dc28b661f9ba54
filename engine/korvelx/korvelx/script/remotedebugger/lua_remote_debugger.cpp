#include "korvelx/script/remotedebugger/lua_remote_debugger.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/threads/thread_registry.h"

#include "lauxlib.h"

#include <algorithm>
#include <cstdlib>

namespace kvl {

namespace {

// The calling thread's role, or REMOTE_DEBUG_NO_THREAD.
int32_t calling_role() {
    for (int32_t role = MAIN_THREAD; role <= FILESTREAMER_THREAD; ++role)
        if (ThreadRegistry::in_thread(static_cast<ThreadRole>(role)))
            return role;
    return REMOTE_DEBUG_NO_THREAD;
}

// "<command>L<line>@<file>": false when the L or the "@" is missing.
bool parse_breakpoint(const std::string& text, std::string& file, int32_t& line) {
    const std::size_t l = text.find('L');
    const std::size_t at = text.find('@');
    if (l == std::string::npos || at == std::string::npos)
        return false;
    line = std::atoi(text.c_str() + l + 1);
    file = text.substr(at + 1);
    return true;
}

} // namespace

LuaRemoteDebugger& LuaRemoteDebugger::instance() {
    // Never destroyed: a stop may come from a state that outlives statics.
    static LuaRemoteDebugger* manager = new LuaRemoteDebugger;
    return *manager;
}

void LuaRemoteDebugger::configure(const LuaRemoteDebuggerSettings& settings) { _settings = settings; }

bool LuaRemoteDebugger::on_debugged_thread() const {
    const int32_t role = _settings.debugged_thread;
    return role >= MAIN_THREAD && role <= FILESTREAMER_THREAD && ThreadRegistry::in_thread(static_cast<ThreadRole>(role));
}

lua_State* LuaRemoteDebugger::remembered_state(int32_t role) const {
    return role >= 0 && role < 4 ? _states[role] : nullptr;
}

bool LuaRemoteDebugger::handshake() {
    DebuggerChannel& request = _connection->request();
    while (_connection->is_complete()) {
        std::string text;
        if (!_connection->receive_handshake(text))
            return false;
        request.send_ok(true);
        if (handle_breakpoint_request(text))
            continue;
        if (text.rfind("stack", 0) == 0) {
            request.send("", true);
        } else if (text.rfind("identify", 0) == 0) {
            LuaProfiler::set_short_file_names(false);
            log_inf << "[RemoteDebugger] Identify!\n" << std::flush;
        } else if (text == "resume") {
            return true;
        }
    }
    return false;
}

void LuaRemoteDebugger::attach(lua_State* L) {
    KVL_CHECK_MSG(L != nullptr, "No state passed.");
    if (ThreadRegistry::in_thread(MAIN_THREAD)) {
        _profiled_state = L;
        _profiler.reset();
        _profiler = std::make_unique<LuaProfiler>(L);
        if (_settings.profile_next_load) {
            _settings.profile_next_load = false;
            _profiler->set_stats_too(false);
            LuaProfiler::set_frames_to_record(LuaProfiler::frames_to_record() + 2);
            _profiler->start_recording();
        }
    }
    if (_settings.enabled && on_debugged_thread()) {
        KVL_CHECK_MSG(_debugger == nullptr, "Debugging multiple states is not implemented.");
        if (!_connection || !_connection->is_complete()) {
            _connection.reset();
            _connection = std::make_unique<LuaRemoteConnection>(_settings.connection);
            // A close request ended the wait: no debugger this time.
            if (!_connection->is_complete())
                return;
            log_inf << "[RemoteDebugger] Synchronizing breakpoints" << std::endl;
            LuaProfiler::set_short_file_names(true);
            _connection->event().send("started", true);
            if (!handshake())
                return;
            if (_connection->is_complete()) {
                _connection->event().send("resumed client", true);
                log_inf << "[RemoteDebugger] Resumed" << std::endl;
            }
        }
        _debugger = std::make_unique<LuaRemoteDebuggerImpl>(_connection.get(), L, _callback, _argument, true);
        for (const LuaLineBreakpoint& breakpoint : _breakpoints)
            _debugger->add_breakpoint(breakpoint.file, breakpoint.line);
        return;
    }
    if (!_settings.enabled) {
        const int32_t role = calling_role();
        if (role != REMOTE_DEBUG_NO_THREAD)
            _states[role] = L;
    }
}

void LuaRemoteDebugger::detach() {
    const int32_t role = calling_role();
    if (role == REMOTE_DEBUG_NO_THREAD)
        return;
    if (role == MAIN_THREAD && _profiler) {
        // The profiler must not outlive the state it hooks.
        _profiler.reset();
        _profiled_state = nullptr;
    }
    if (_settings.enabled) {
        if (on_debugged_thread() && _connection && _debugger)
            _debugger.reset();
    } else {
        _states[role] = nullptr;
    }
}

void LuaRemoteDebugger::add_breakpoint(const std::string& file, int32_t line) {
    const LuaLineBreakpoint breakpoint{file, line};
    if (std::find(_breakpoints.begin(), _breakpoints.end(), breakpoint) != _breakpoints.end())
        return;
    log_inf << "[RemoteDebugger] Adding line breakpoint: " << file << " [" << line << "]" << std::endl;
    _breakpoints.push_back(breakpoint);
    if (_debugger)
        _debugger->add_breakpoint(file, line);
}

void LuaRemoteDebugger::remove_breakpoint(const std::string& file, int32_t line) {
    const LuaLineBreakpoint breakpoint{file, line};
    const auto it = std::find(_breakpoints.begin(), _breakpoints.end(), breakpoint);
    if (it == _breakpoints.end())
        return;
    log_inf << "[RemoteDebugger] Removing line breakpoint: " << file << " [" << line << "]" << std::endl;
    _breakpoints.erase(it);
    if (_debugger)
        _debugger->remove_breakpoint(file, line);
}

bool LuaRemoteDebugger::handle_breakpoint_request(const std::string& text) {
    const bool set = text.rfind("set", 0) == 0;
    const bool clear = text.rfind("clear", 0) == 0;
    if (!set && !clear)
        return false;
    std::string file;
    int32_t line = 0;
    if (!parse_breakpoint(text, file, line)) {
        log_wrn << (set ? "[RemoteDebugger] Malformed set request" : "[RemoteDebugger] Malformed clear request")
                << std::endl;
        return true;
    }
    if (set)
        add_breakpoint(file, line);
    else
        remove_breakpoint(file, line);
    return true;
}

int LuaRemoteDebugger::resume_coroutine(lua_State* coroutine, int arguments) {
    if (!on_debugged_thread() || !_connection || !_connection->is_complete() || !_debugger)
        return lua_resume(coroutine, arguments);
    lua_State* own = _debugger->state();
    _debugger->set_state(coroutine);
    _debugger->update_hook();
    const int result = lua_resume(coroutine, arguments);
    _debugger->set_state(own);
    return result;
}

} // namespace kvl
