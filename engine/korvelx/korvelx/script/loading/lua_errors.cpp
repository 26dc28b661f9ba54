// The runtime error's text: what failed, where in the source, and the stack.
#include "korvelx/script/debugger/lua_debugger.h"
#include "korvelx/utility/error.h"

namespace kvl {

namespace {

std::string runtime_error_text(lua_State* L, const std::string& message) {
    const LuaDebugger debugger(L);
    return message + "\n\n" + debugger.source_excerpt(1, 1, 1) + "\n\nSCRIPT STACK\n\n" + debugger.stack_trace(1);
}

} // namespace

LuaRuntimeError::LuaRuntimeError(lua_State* L, const std::string& message)
    : LuaError(runtime_error_text(L, message)) {}

LuaRuntimeError::LuaRuntimeError(const std::string& message, const std::string& script_stack)
    : LuaError(message + "\n\n\n\nSCRIPT STACK\n\n" + script_stack) {}

} // namespace kvl
