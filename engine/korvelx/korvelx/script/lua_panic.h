#pragma once
// The panic function of every interpreter: engine code calls scripts without
// catching Lua errors, so an error that no call helper takes reaches here and
// leaves as an exception.
#include "lua.h"

#include <string>

namespace kvl {

// Rethrows the engine exception kept for the error with its own type (see
// lua_boundary.h); otherwise throws LuaRuntimeError with the error's text, or
// "Unknown lua error" when the error value is neither a string nor a number.
int lua_panic(lua_State* L);

// The text of the error value on top of L's stack, as lua_panic reads it.
std::string lua_error_message(lua_State* L);

} // namespace kvl
