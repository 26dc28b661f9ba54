#include "script_print.h"

#include "korvelx/utility/log.h"
#include "lauxlib.h"

#include <string>

int script_print(lua_State* L) {
    const int count = lua_gettop(L);
    std::string line;
    lua_getglobal(L, "tostring");
    for (int i = 1; i <= count; ++i) {
        lua_pushvalue(L, -1);
        lua_pushvalue(L, i);
        lua_call(L, 1, 1);
        // A result that is neither text nor number (a replaced "tostring")
        // is written as its type name.
        size_t length = 0;
        const char* text = lua_tolstring(L, -1, &length);
        if (i > 1) line += '\t';
        if (text)
            line.append(text, length);
        else
            line += luaL_typename(L, -1);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    kvl::log_inf << line << std::endl;
    return 0;
}
