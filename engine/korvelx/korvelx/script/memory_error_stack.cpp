#include "korvelx/script/memory_error_stack.h"

#include "korvelx/script/debugger/lua_debugger.h"

namespace kvl {

namespace {

thread_local ScriptMemoryErrorWatch* t_script_memory_watch = nullptr;

} // namespace

ScriptMemoryErrorWatch::ScriptMemoryErrorWatch(lua_State* L) : _state(L), _outer(t_script_memory_watch) {
    t_script_memory_watch = this;
}

ScriptMemoryErrorWatch::~ScriptMemoryErrorWatch() { t_script_memory_watch = _outer; }

void note_script_memory_failure() noexcept {
    ScriptMemoryErrorWatch* watch = t_script_memory_watch;
    if (!watch)
        return;
    // Level 0 is the function whose request was refused.
    try {
        watch->_stack = script_stack_text(watch->_state, 0);
    } catch (...) {
        watch->_stack.clear();
    }
}

} // namespace kvl
