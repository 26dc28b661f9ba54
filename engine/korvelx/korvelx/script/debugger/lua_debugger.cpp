#include "korvelx/script/debugger/lua_debugger.h"

#include "korvelx/script/debugger/debugger_list.h"

#include <algorithm>

namespace kvl {

DebuggerList& debugger_list() {
    // Never destroyed: debuggers of static objects may leave after it.
    static DebuggerList* const list = new DebuggerList;
    return *list;
}

bool DebuggerList::contains(const LuaDebugger* debugger) {
    platform::ScopedLock hold(lock);
    return std::find(debuggers.begin(), debuggers.end(), debugger) != debuggers.end();
}

LuaDebugger::LuaDebugger(lua_State* L, bool with_environment) : _state(L) {
    {
        DebuggerList& list = debugger_list();
        platform::ScopedLock hold(list.lock);
        list.debuggers.push_back(this);
    }
    if (with_environment)
        make_environment();
}

LuaDebugger::~LuaDebugger() {
    DebuggerList& list = debugger_list();
    {
        platform::ScopedLock hold(list.lock);
        auto& debuggers = list.debuggers;
        debuggers.erase(std::remove(debuggers.begin(), debuggers.end(), this), debuggers.end());
    }
    // The reference skips its release once the interpreters shut down.
    _environment.release();
}

LuaDebugger* LuaDebugger::find(lua_State* L) {
    DebuggerList& list = debugger_list();
    platform::ScopedLock hold(list.lock);
    for (LuaDebugger* debugger : list.debuggers) {
        if (debugger->_state == L)
            return debugger;
    }
    return nullptr;
}

bool LuaDebugger::get_info(int level, lua_Debug& record) const {
    if (level < 0 && _current_record) {
        record = *_current_record;
    } else if (!lua_getstack(_state, level < 0 ? 0 : level, &record)) {
        return false;
    }
    lua_getinfo(_state, "nSlu", &record);
    return true;
}

} // namespace kvl
