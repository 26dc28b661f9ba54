#pragma once
// Running chunks in a test interpreter and reading their answers.
#include "korvelx/script/script_state.h"
#include "korvelx/utility/error.h"

#include "lua.h"

#include <exception>
#include <string>

namespace world_test {

// The chunk's first result as text ("nil", "true", numbers and strings as
// Lua prints them, else the type's name).
inline std::string eval(lua_State* L, const std::string& code) {
    kvl::script::StackGuard guard(L);
    const kvl::script::Stack results = kvl::script::State(L).run_string("return " + code);
    const int index = results.first();
    if (results.num_values() == 0) return "none";
    switch (lua_type(L, index)) {
    case LUA_TNIL: return "nil";
    case LUA_TBOOLEAN: return lua_toboolean(L, index) ? "true" : "false";
    case LUA_TNUMBER:
    case LUA_TSTRING: return lua_tostring(L, index);
    default: return lua_typename(L, lua_type(L, index));
    }
}

inline void run(lua_State* L, const std::string& code) {
    kvl::script::StackGuard guard(L);
    kvl::script::State(L).run_string(code);
}

// The message of the error the chunk raises (a script error, or an engine
// exception passing through the script with its own type), empty when it
// raises none.
inline std::string script_error(lua_State* L, const std::string& code) {
    try {
        run(L, code);
    } catch (const std::exception& error) {
        return error.what();
    }
    return std::string();
}

} // namespace world_test
