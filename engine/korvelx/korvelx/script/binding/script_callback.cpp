#include "korvelx/script/binding/script_callback.h"

#include "korvelx/script/interpreter.h"
#include "korvelx/script/binding/reference_handle.h"
#include "korvelx/script/binding/stack_guard.h"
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
    // The function's errors pass with their message on top of the stack.
    script::with_stack_restored(L, [&] {
        lua_checkstack(L, static_cast<int>(_arguments.size()) + 2);
        _function.deref(L);
        const int function = lua_gettop(L);
        for (const ScriptRef& argument : _arguments) {
            if (argument.can_deref(L))
                argument.deref(L);
            else
                lua_pushnil(L);
            // A handle to a gone object cancels the call.
            if (script::refers_to_dead_object(L, -1))
                return;
        }
        lua_call(L, lua_gettop(L) - function, LUA_MULTRET);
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
