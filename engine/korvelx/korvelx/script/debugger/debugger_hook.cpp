// The debug hook: stepping modes, breakpoints and the stop.
#include "korvelx/script/debugger/debugger_list.h"
#include "korvelx/script/debugger/lua_debugger.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace kvl {

namespace {

constexpr int32_t CALL_AND_RETURN = LUA_MASKCALL | LUA_MASKRET;
// Indexed by mode.
constexpr int32_t BASE_MASKS[] = {0, CALL_AND_RETURN, LUA_MASKLINE, CALL_AND_RETURN | LUA_MASKLINE, CALL_AND_RETURN};

// normalize_source_name(source, true) without making a string: the hook
// compares it on every line.
std::string_view source_base_name(const char* source) {
    std::string_view name(source ? source : "");
    if (!name.empty() && name.front() == '@')
        name.remove_prefix(1);
    const size_t separator = name.find_last_of("/\\");
    if (separator != std::string_view::npos)
        name.remove_prefix(separator + 1);
    return name;
}

// Clears the debugger's current record however the stop ends (on_break may
// raise a Lua error).
struct CurrentRecordScope {
    lua_Debug*& slot;
    CurrentRecordScope(lua_Debug*& current, lua_Debug* record) : slot(current) { slot = record; }
    ~CurrentRecordScope() { slot = nullptr; }
};

} // namespace

int32_t LuaDebugger::wanted_mask() const {
    const int32_t current = mode();
    int32_t mask = current >= 0 && current <= LUA_DEBUG_EVERY_CALL ? BASE_MASKS[current] : 0;
    if (!_line_breakpoints.empty())
        mask |= LUA_MASKLINE;
    if (!_function_breakpoints.empty())
        mask |= LUA_MASKCALL;
    return mask;
}

void LuaDebugger::update_hook() {
    const int32_t own = wanted_mask();
    if (own == installed_mask())
        return;
    // One state has one hook: it must serve every debugger of the state (the
    // main state's profiler and the remote debugger both hook it), so the
    // masks are joined rather than replaced.
    int32_t mask = own;
    {
        DebuggerList& list = debugger_list();
        platform::ScopedLock hold(list.lock);
        for (const LuaDebugger* other : list.debuggers)
            if (other != this && other->_state == _state)
                mask |= other->wanted_mask();
    }
    lua_sethook(_state, lua_debugger_hook, mask, 0);
    _installed_mask.store(own, std::memory_order_relaxed);
}

void LuaDebugger::set_mode(int32_t mode) {
    _depth.store(0, std::memory_order_relaxed);
    _call_seen.store(false, std::memory_order_relaxed);
    _mode.store(mode, std::memory_order_relaxed);
    update_hook();
}

void LuaDebugger::add_breakpoint(const std::string& file, int32_t line) {
    _line_breakpoints.push_back({normalize_source_name(file, true), line});
    update_hook();
}

void LuaDebugger::remove_breakpoint(const std::string& file, int32_t line) {
    const LuaLineBreakpoint gone{normalize_source_name(file, true), line};
    std::erase(_line_breakpoints, gone);
    update_hook();
}

void LuaDebugger::add_function_breakpoint(const std::string& name) {
    _function_breakpoints.push_back(name);
    update_hook();
}

void LuaDebugger::remove_function_breakpoint(const std::string& name) {
    std::erase(_function_breakpoints, name);
    update_hook();
}

bool LuaDebugger::should_stop(lua_Debug* record) {
    const int event = record->event;
    if (event == LUA_HOOKCALL) {
        _depth.fetch_add(1, std::memory_order_relaxed);
        _call_seen.store(true, std::memory_order_relaxed);
    } else if (is_return_event(event)) {
        _depth.fetch_sub(1, std::memory_order_relaxed);
    }

    const int32_t level = depth();
    switch (mode()) {
    case LUA_DEBUG_STEP_RETURN:
        if (level < 0)
            return true;
        break;
    case LUA_DEBUG_STEP_INTO:
    case LUA_DEBUG_EVERY_CALL:
        return true;
    case LUA_DEBUG_STEP_OVER:
        if (is_return_event(event) && call_seen() && level < 0)
            return true;
        if (event == LUA_HOOKLINE && level <= 0)
            return true;
        break;
    default:
        break;
    }

    if (event == LUA_HOOKCALL && !_function_breakpoints.empty()) {
        lua_getinfo(_state, "n", record);
        if (record->name &&
            std::find(_function_breakpoints.begin(), _function_breakpoints.end(), record->name) !=
                _function_breakpoints.end())
            return true;
    }

    if (event == LUA_HOOKLINE && !_line_breakpoints.empty()) {
        lua_getinfo(_state, "lS", record);
        const std::string_view base = source_base_name(record->source);
        for (const LuaLineBreakpoint& breakpoint : _line_breakpoints) {
            if (breakpoint.line == record->currentline && breakpoint.file == base)
                return true;
        }
    }
    return false;
}

void LuaDebugger::hook(lua_Debug* record) {
    CurrentRecordScope current(_current_record, record);
    if (!should_stop(record))
        return;
    // Each stop returns to run; on_break chooses how to go on.
    _depth.store(0, std::memory_order_relaxed);
    _call_seen.store(false, std::memory_order_relaxed);
    _mode.store(LUA_DEBUG_RUN, std::memory_order_relaxed);
    update_hook();
    lua_getinfo(_state, "nSlu", record);
    on_break();
}

void lua_debugger_hook(lua_State* L, lua_Debug* record) {
    // The debuggers are called outside the lock: a stop may wait for a client
    // for a long time, and a debugger may make or end debuggers of its own.
    constexpr int MOST_PER_STATE = 8;
    LuaDebugger* hooked[MOST_PER_STATE];
    int count = 0;
    DebuggerList& list = debugger_list();
    {
        platform::ScopedLock hold(list.lock);
        for (LuaDebugger* debugger : list.debuggers) {
            if (debugger->state() == L && count < MOST_PER_STATE)
                hooked[count++] = debugger;
        }
    }
    for (int i = 0; i < count; ++i) {
        // An earlier stop may have ended a later debugger.
        if (i > 0 && !list.contains(hooked[i]))
            continue;
        hooked[i]->hook(record);
    }
}

} // namespace kvl
