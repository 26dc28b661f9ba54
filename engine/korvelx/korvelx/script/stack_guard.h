#pragma once
// Restores a state's stack top when the scope ends, whatever the engine code
// in between pushed or left behind.
#include "lua.h"

namespace kvl::script {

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

} // namespace kvl::script
