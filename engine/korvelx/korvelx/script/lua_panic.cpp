#include "korvelx/script/lua_panic.h"

#include "korvelx/script/lua_boundary.h"
#include "korvelx/utility/error.h"

namespace kvl {

std::string lua_error_message(lua_State* L) {
    const int type = lua_gettop(L) > 0 ? lua_type(L, -1) : LUA_TNONE;
    if (type != LUA_TSTRING && type != LUA_TNUMBER)
        return "Unknown lua error";
    size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    return std::string(text, length);
}

int lua_panic(lua_State* L) {
    rethrow_kept_lua_exception(L);
    throw LuaRuntimeError(L, lua_error_message(L));
}

} // namespace kvl
