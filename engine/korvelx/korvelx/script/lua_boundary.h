#pragma once
// The boundary between Lua and engine code. Lua is compiled as C++ and its
// protected calls catch every exception, so an engine exception that crossed a
// C function unconverted would surface as a status without a message. Every C
// function given to Lua therefore runs through lua_guarded: an exception is kept
// for its state and raised as a Lua error with its text; where the error leaves
// Lua (the panic, or a protected-call helper) the kept exception is rethrown
// with its own type.
#include "lua.h"

#include <exception>

namespace kvl {

// Runs function(L); an exception derived from std::exception becomes a Lua
// error with its text (what()), the exception itself kept for L. Lua's own
// errors pass through untouched.
int call_lua_cfunction_guarded(lua_State* L, lua_CFunction function);

// The form to hand to Lua: lua_pushcfunction(L, kvl::lua_guarded<my_function>).
template <lua_CFunction Function>
int lua_guarded(lua_State* L) {
    return call_lua_cfunction_guarded(L, Function);
}

// When an exception is kept for L and its text is the error value on top of
// L's stack, rethrows it (forgetting it); otherwise only forgets it.
void rethrow_kept_lua_exception(lua_State* L);
// Forgets an exception kept for L (a state being closed).
void forget_kept_lua_exception(lua_State* L);

// Keeps exception for L as the cause of the error value on top of L's stack,
// replacing what was kept before. The error reporter keeps its runtime
// errors this way.
void keep_lua_exception(lua_State* L, std::exception_ptr exception);
// An exception is kept for L and its text is the error value on top of L's stack.
bool has_kept_lua_exception(lua_State* L);

} // namespace kvl
