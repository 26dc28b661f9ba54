#pragma once
// How engine code runs script code: load or run text, fetch a global, and
// call a function held in a slot. Script errors leave as exceptions:
// LuaCompileError for what does not load, LuaRuntimeError (with the source
// lines and the script stack) for what fails while running, and an engine
// exception thrown below a script with its own type. The callers' stack
// guards restore their stack tops when an exception passes.
//
//     kvl::script::StackGuard guard(L);
//     kvl::script::Stack results = kvl::script::State(L).run_string("return 1 + 1");
#include "korvelx/script/binding/convert.h"
#include "korvelx/script/binding/stack_guard.h"

#include "lua.h"

#include <string>

namespace kvl {
class ScriptRef;
}

namespace kvl::script {

// A thin handle on a Lua state.
class State {
public:
    explicit State(lua_State* L) : _state(L) {}
    lua_State* lua() const { return _state; }

    // Pushes the text loaded as a chunk (its chunk name is the text) and
    // answers its slot. A failure throws LuaCompileError with the loader's
    // message, which stays on the stack.
    StackValue load_string(const std::string& text);
    // Loads the text as load_string does and runs it; answers its results.
    Stack run_string(const std::string& text);
    // Pushes the global and answers its slot.
    StackValue get_global(const char* name);

    // Calls the function in slot first + 1 with the values from first + 2 to
    // top; slot first holds the error reporter
    // (LuaInterpreter::report_error). The results run from first + 1 to the
    // new top; the reporter stays below them for the caller's guard.
    Stack call(int first, int top);

private:
    lua_State* _state;
};

// Calls the function in the slot without arguments, with copies of the
// values of a range, with the value of a registry handle, or with a text;
// answers the results, which sit above the error reporter that the call
// pushed first.
Stack call(const StackValue& function);
Stack call(const StackValue& function, const Stack& arguments);
Stack call(const StackValue& function, const ScriptRef& argument);
Stack call(const StackValue& function, const std::string& argument);

} // namespace kvl::script
