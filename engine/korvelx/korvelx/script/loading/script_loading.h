#pragma once
// The loaders that scripts reach: the globals "require" and "dofile" of every
// interpreter that opens the libraries. Give them to Lua through lua_guarded.
#include "lua.h"

namespace kvl {

// require(name): LuaInterpreter::require on the calling state; answers its results.
int lua_require(lua_State* L);
// dofile(path): LuaInterpreter::load_file on the calling state; answers its results.
int lua_dofile(lua_State* L);

} // namespace kvl
