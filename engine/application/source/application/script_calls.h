#pragma once
// How the frame calls the program's script callbacks: protected, with the
// interpreter's error reporter, so that a script error arrives as
// LuaRuntimeError carrying its source lines and script stack, and the stack
// is as it was before the call. Required callbacks are called whether or not they are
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
