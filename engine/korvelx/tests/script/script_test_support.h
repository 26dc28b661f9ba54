#pragma once
// Helpers for tests of the script layer: running chunks unprotected (as engine
// code does) and reading values.
#include "lauxlib.h"
#include "lua.h"

#include <gtest/gtest.h>

#include <string>

namespace kvl::script_test {

// Runs code unprotected; errors leave as exceptions through the panic.
inline void run(lua_State* L, const std::string& code) {
    if (luaL_loadbuffer(L, code.data(), code.size(), "=test") != 0) {
        const std::string message = lua_tostring(L, -1);
        lua_pop(L, 1);
        FAIL() << message;
        return;
    }
    lua_call(L, 0, 0);
}

// Runs code that returns one value and gives it as text ("nil", "true", ...).
inline std::string eval(lua_State* L, const std::string& code) {
    const int top = lua_gettop(L);
    const std::string chunk = "return " + code;
    if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "=test") != 0) {
        const std::string message = lua_tostring(L, -1);
        lua_settop(L, top);
        return "compile error: " + message;
    }
    lua_call(L, 0, 1);
    std::string text;
    switch (lua_type(L, -1)) {
    case LUA_TNIL: text = "nil"; break;
    case LUA_TBOOLEAN: text = lua_toboolean(L, -1) ? "true" : "false"; break;
    case LUA_TNUMBER:
    case LUA_TSTRING: text = lua_tostring(L, -1); break;
    default: text = lua_typename(L, lua_type(L, -1)); break;
    }
    lua_settop(L, top);
    return text;
}

} // namespace kvl::script_test
