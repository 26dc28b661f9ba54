#include "korvelx/script/script_state.h"

#include "korvelx/script/interpreter.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/script/lua_panic.h"
#include "korvelx/script/memory_error_stack.h"
#include "korvelx/utility/error.h"

#include "lauxlib.h"

namespace kvl::script {

namespace {

// A call that failed: the error reporter has kept the runtime error (or a
// wrapped C function the engine exception) behind the error value. Errors
// the reporter never sees, such as running out of memory, are read here;
// a memory error with the stack noted where it was raised.
[[noreturn]] void throw_call_error(lua_State* L, int status, const ScriptMemoryErrorWatch& watch) {
    rethrow_kept_lua_exception(L);
    if (status == LUA_ERRMEM && !watch.stack().empty())
        throw LuaRuntimeError(lua_error_message(L), watch.stack());
    throw LuaRuntimeError(L, lua_error_message(L));
}

// Pushes the reporter, then the function; answers the reporter's slot.
int push_reporter_and_function(const StackValue& function, Stack& range) {
    range.push_function(LuaInterpreter::report_error);
    range.push_stack_slot(function);
    return range.first();
}

} // namespace

StackValue State::load_string(const std::string& text) {
    if (luaL_loadstring(_state, text.c_str()) != 0)
        throw LuaCompileError(lua_error_message(_state));
    return StackValue(_state, -1);
}

Stack State::run_string(const std::string& text) {
    lua_pushcfunction(_state, LuaInterpreter::report_error);
    const int reporter = lua_gettop(_state);
    load_string(text);
    return call(reporter, lua_gettop(_state));
}

StackValue State::get_global(const char* name) {
    lua_getfield(_state, LUA_GLOBALSINDEX, name);
    return StackValue(_state, -1);
}

Stack State::call(int first, int top) {
    // A protected call with the reporter as message handler: the reporter
    // sees the stack as it was at the error, which the panic never does (Lua
    // resets the stack before it panics).
    const ScriptMemoryErrorWatch watch(_state);
    const int status = lua_pcall(_state, top - first - 1, LUA_MULTRET, first);
    if (status != 0)
        throw_call_error(_state, status, watch);
    return Stack(_state, first + 1);
}

Stack call(const StackValue& function) {
    Stack range(function.state());
    const int first = push_reporter_and_function(function, range);
    return State(function.state()).call(first, lua_gettop(function.state()));
}

Stack call(const StackValue& function, const Stack& arguments) {
    Stack range(function.state());
    const int first = push_reporter_and_function(function, range);
    range.push_range(arguments);
    return State(function.state()).call(first, lua_gettop(function.state()));
}

Stack call(const StackValue& function, const ScriptRef& argument) {
    Stack range(function.state());
    const int first = push_reporter_and_function(function, range);
    range.push_value(argument);
    return State(function.state()).call(first, lua_gettop(function.state()));
}

Stack call(const StackValue& function, const std::string& argument) {
    Stack range(function.state());
    const int first = push_reporter_and_function(function, range);
    range.push_string(argument);
    return State(function.state()).call(first, lua_gettop(function.state()));
}

Stack StackValue::call_with_vector3s(const Vector3& a, const Vector3& b) const {
    // A slot without a state has no top to push at.
    KVL_CHECK(_state);
    Stack range(_state);
    const int first = push_reporter_and_function(*this, range);
    range.push_vector3(a);
    range.push_vector3(b);
    return State(_state).call(first, lua_gettop(_state));
}

} // namespace kvl::script
