#pragma once
// Restoring a state's stack top after engine code pushed or left values.
#include "lua.h"

#include <exception>

namespace kvl::script {

// Restores the top when the scope ends. Only for spans that run no script
// code: a script error unwinding through the guard would lose its message,
// which Lua reads from the stack top where it catches the error.
class StackGuard {
public:
    explicit StackGuard(lua_State* L) : _state(L), _top(lua_gettop(L)) {}
    ~StackGuard() { lua_settop(_state, _top); }
    StackGuard(const StackGuard&) = delete;
    StackGuard& operator=(const StackGuard&) = delete;

    int saved_top() const { return _top; }

private:
    lua_State* _state;
    int _top;
};

// Runs body and sets the stack top back afterwards, also when an engine
// exception leaves body. A script error raised inside body (a called
// function, a metamethod) passes with the stack untouched: Lua takes its
// message from the top and resets the stack itself where it catches it.
template <class Body>
void with_stack_restored(lua_State* L, Body&& body) {
    const int top = lua_gettop(L);
    try {
        body();
    } catch (const std::exception&) {
        lua_settop(L, top);
        throw;
    }
    lua_settop(L, top);
}

} // namespace kvl::script
