#pragma once
// Running code under a protected call, as the engine's call helpers do, to see
// the message a script error arrives with.
#include "lauxlib.h"
#include "lua.h"

#include <string>

namespace binding_test {

// The message of the error that code raises under lua_pcall ("" when none);
// the stack is left as it was.
inline std::string protected_error(lua_State* L, const std::string& code) {
    const int top = lua_gettop(L);
    std::string message;
    if (luaL_loadbuffer(L, code.data(), code.size(), "=test") != 0 || lua_pcall(L, 0, 0, 0) != 0) {
        const char* text = lua_tostring(L, -1);
        message = text ? text : "(not a text)";
    }
    lua_settop(L, top);
    return message;
}

} // namespace binding_test
