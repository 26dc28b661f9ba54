#include "script_calls.h"

#include "korvelx/script/binding/stack_guard.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/script/script_state.h"

namespace script_calls {
namespace {

// Pushes the error reporter, then the global; false when it is optional and
// no function (the caller's guard pops what was pushed).
bool push_callable(lua_State* L, const char* name, bool required) {
    lua_pushcfunction(L, kvl::LuaInterpreter::report_error);
    lua_getglobal(L, name);
    return required || lua_isfunction(L, -1);
}

// Calls the function above the reporter with the values pushed after it: a
// script error leaves as LuaRuntimeError with its source lines and script stack.
void call_pushed(lua_State* L, int reporter) { kvl::script::State(L).call(reporter, lua_gettop(L)); }

} // namespace

void call_global(lua_State* L, const char* name, bool required) {
    kvl::script::with_stack_restored(L, [&] {
        const int reporter = lua_gettop(L) + 1;
        if (!push_callable(L, name, required)) return;
        call_pushed(L, reporter);
    });
}

void call_global(lua_State* L, const char* name, bool required, double time, float delta) {
    kvl::script::with_stack_restored(L, [&] {
        const int reporter = lua_gettop(L) + 1;
        if (!push_callable(L, name, required)) return;
        // Script numbers are 32-bit floats.
        lua_pushnumber(L, static_cast<lua_Number>(static_cast<float>(time)));
        lua_pushnumber(L, static_cast<lua_Number>(delta));
        call_pushed(L, reporter);
    });
}

void call_global(lua_State* L, const char* name, bool required, bool argument) {
    kvl::script::with_stack_restored(L, [&] {
        const int reporter = lua_gettop(L) + 1;
        if (!push_callable(L, name, required)) return;
        lua_pushboolean(L, argument);
        call_pushed(L, reporter);
    });
}

bool global_is_function(lua_State* L, const char* name) {
    lua_getglobal(L, name);
    const bool is_function = lua_isfunction(L, -1);
    lua_pop(L, 1);
    return is_function;
}

} // namespace script_calls
