// Stock Lua 5.1 (Debian's liblua5.1) compiling a chunk in process: a fresh
// state, luaL_loadbuffer, then lua_dump into a growing buffer, the same work
// the engine's compile does with its own Lua. Its headers are reached through
// the lua5.1 folder so that they never stand in for the engine's.
#include "stock_lua_compile.h"

#include <lua5.1/lua.hpp>

namespace {

int append_block(lua_State*, const void* block, size_t size, void* output) {
    static_cast<std::string*>(output)->append(static_cast<const char*>(block), size);
    return 0;
}

} // namespace

bool stock_lua_compile(const std::string& name, const std::string& source, std::string& byte_code) {
    byte_code.clear();
    lua_State* L = luaL_newstate();
    if (!L)
        return false;
    const bool loaded = luaL_loadbuffer(L, source.data(), source.size(), name.c_str()) == 0;
    if (loaded)
        lua_dump(L, append_block, &byte_code);
    lua_close(L);
    return loaded;
}
