#pragma once
// How the frame calls the program's script callbacks: unprotected, so that a
// script error reaches the interpreter's panic and arrives here as an engine
// exception. Required callbacks are called whether or not they are
// functions (calling nil is the script error); optional ones only when they are.
#include "lua.h"

namespace script_calls {

// Calls the global with no arguments.
void call_global(lua_State* L, const char* name, bool required);
// Calls the global with (time, delta).
void call_global(lua_State* L, const char* name, bool required, double time, float delta);
// Calls the global with one boolean.
void call_global(lua_State* L, const char* name, bool required, bool argument);

// Whether the global is a function.
bool global_is_function(lua_State* L, const char* name);

} // namespace script_calls
