#include "script_calls.h"

namespace script_calls {
namespace {

// Pushes the global; false (and nothing pushed) when it is optional and no function.
bool push_callable(lua_State* L, const char* name, bool required) {
    lua_getglobal(L, name);
    if (required || lua_isfunction(L, -1)) return true;
    lua_pop(L, 1);
    return false;
}

} // namespace

void call_global(lua_State* L, const char* name, bool required) {
    if (!push_callable(L, name, required)) return;
    lua_call(L, 0, 0);
}

void call_global(lua_State* L, const char* name, bool required, double time, float delta) {
    if (!push_callable(L, name, required)) return;
    // Script numbers are 32-bit floats.
    lua_pushnumber(L, static_cast<lua_Number>(static_cast<float>(time)));
    lua_pushnumber(L, static_cast<lua_Number>(delta));
    lua_call(L, 2, 0);
}

void call_global(lua_State* L, const char* name, bool required, bool argument) {
    if (!push_callable(L, name, required)) return;
    lua_pushboolean(L, argument);
    lua_call(L, 1, 0);
}

bool global_is_function(lua_State* L, const char* name) {
    lua_getglobal(L, name);
    const bool is_function = lua_isfunction(L, -1);
    lua_pop(L, 1);
    return is_function;
}

} // namespace script_calls
