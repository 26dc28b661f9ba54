#pragma once
// Where a script ran out of memory. Lua raises its memory error without
// calling the error reporter, and the script stack is unwound by the time the
// protected call returns; so while a call runs, the allocators note the
// script stack of the called state whenever they refuse a request.
#include "lua.h"

#include <string>

namespace kvl {

// Marks a protected call of a state on this thread for as long as it lives;
// watches nest.
class ScriptMemoryErrorWatch {
public:
    explicit ScriptMemoryErrorWatch(lua_State* L);
    ~ScriptMemoryErrorWatch();
    ScriptMemoryErrorWatch(const ScriptMemoryErrorWatch&) = delete;
    ScriptMemoryErrorWatch& operator=(const ScriptMemoryErrorWatch&) = delete;

    // The script stack at the last refused request of the call; empty when
    // none was refused.
    const std::string& stack() const { return _stack; }

private:
    friend void note_script_memory_failure() noexcept;

    lua_State* _state;
    std::string _stack;
    ScriptMemoryErrorWatch* _outer;
};

// Called by the Lua allocators when they refuse a request. Reads the stack
// only (nothing is allocated in the state) and never throws.
void note_script_memory_failure() noexcept;

} // namespace kvl
