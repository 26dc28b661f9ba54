#pragma once
// The boundary between Lua and engine code. Lua is compiled as C++ and its
// protected calls catch every exception, so an engine exception that crossed a
// C function unconverted would surface as a status without a message. Every C
// function given to Lua therefore runs through lua_guarded: an exception is kept
// for its state and raised as a Lua error with its text; where the error leaves
// Lua (the panic, or a protected-call helper) the kept exception is rethrown
// with its own type.
#include "lua.h"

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

// The panic function of the engine's states: rethrows the kept exception of
// the error, else throws ErrorWithCStack with the error's text.
int lua_throwing_panic(lua_State* L);

} // namespace kvl
