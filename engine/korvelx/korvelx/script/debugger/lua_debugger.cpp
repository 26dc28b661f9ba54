#include "korvelx/script/debugger/lua_debugger.h"

#include "platform/threads/critical_section.h"

#include <algorithm>
#include <vector>

namespace kvl {

namespace {

// Debuggers in order of construction. Short-lived debuggers come and go on
// the main and the loading thread at once, so every use takes the lock.
struct DebuggerList {
    platform::CriticalSection lock{4000};
    std::vector<LuaDebugger*> debuggers;
};

DebuggerList& debugger_list() {
    // Never destroyed: debuggers of static objects may leave after it.
    static DebuggerList* const list = new DebuggerList;
    return *list;
}

} // namespace

LuaDebugger::LuaDebugger(lua_State* L) : _state(L) {
    DebuggerList& list = debugger_list();
    platform::ScopedLock hold(list.lock);
    list.debuggers.push_back(this);
}

LuaDebugger::~LuaDebugger() {
    DebuggerList& list = debugger_list();
    platform::ScopedLock hold(list.lock);
    auto& debuggers = list.debuggers;
    debuggers.erase(std::remove(debuggers.begin(), debuggers.end(), this), debuggers.end());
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
