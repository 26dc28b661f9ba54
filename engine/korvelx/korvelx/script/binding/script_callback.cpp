#include "korvelx/script/binding/script_callback.h"

#include "korvelx/script/interpreter.h"
#include "korvelx/script/binding/reference_handle.h"
#include "korvelx/script/binding/stack_guard.h"
#include "korvelx/script/script_state.h"
#include "korvelx/utility/error.h"

namespace kvl {

void ScriptCallback::add_string_argument(const std::string& text) {
    lua_State* L = _function.state();
    KVL_CHECK(_function.can_deref());
    script::StackGuard guard(L);
    lua_pushlstring(L, text.data(), text.size());
    _arguments.emplace_back(L, -1);
}

void ScriptCallback::call() {
    if (!_function.can_deref())
        return;
    lua_State* L = _function.state();
    // A protected call with the error reporter below the function: an error
    // keeps its source lines and script stack, and the caller's stack is set
    // back whatever happens.
    script::with_stack_restored(L, [&] {
        lua_checkstack(L, static_cast<int>(_arguments.size()) + 3);
        lua_pushcfunction(L, LuaInterpreter::report_error);
        const int reporter = lua_gettop(L);
        _function.deref(L);
        for (const ScriptRef& argument : _arguments) {
            if (argument.can_deref(L))
                argument.deref(L);
            else
                lua_pushnil(L);
            // A handle to a gone object cancels the call.
            if (script::refers_to_dead_object(L, -1))
                return;
        }
        script::State(L).call(reporter, lua_gettop(L));
    });
}

void ScriptCallback::release() {
    for (ScriptRef& argument : _arguments)
        argument.release();
    _arguments.clear();
    _function.release();
}

void ScriptCallbackList::clear() {
    for (ScriptCallback& callback : *this)
        callback.release();
    std::vector<ScriptCallback>().swap(*this);
}

void ScriptCallbackList::destroy(ScriptCallbackList* list) {
    if (!list)
        return;
    list->clear();
    delete list;
}

} // namespace kvl
