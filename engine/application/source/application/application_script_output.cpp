// Script methods of "Application" that write the scripts' diagnostics: the
// "debug" and "error" lines, the script stack, the debug scope names and the
// deprecated profiling calls.
#include "application_script.h"

#include "application.h"

#include "korvelx/script/binding/convert.h"
#include "korvelx/script/debugger/lua_debugger.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/utility/log.h"

#include <string>
#include <vector>

namespace application_script {
namespace {

std::vector<std::string>& scope_stack() {
    static std::vector<std::string> scopes;
    return scopes;
}

// "[app:script] " and the arguments through the script's own "tostring",
// tab-separated. "tostring" runs unprotected: an error in it reaches the
// caller, and what was written so far stays in the channel.
void write_values(lua_State* L, std::ostream& channel) {
    channel << "[app:script] ";
    const int top = lua_gettop(L);
    lua_getglobal(L, "tostring");
    const int tostring = lua_gettop(L);
    for (int i = 2; i <= top; ++i) {
        if (i > 2) channel << '\t';
        lua_pushvalue(L, tostring);
        lua_pushvalue(L, i);
        lua_call(L, 1, 1);
        size_t length = 0;
        const char* text = lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER
                               ? lua_tolstring(L, -1, &length)
                               : nullptr;
        if (text) channel.write(text, static_cast<std::streamsize>(length));
        lua_settop(L, tostring);
    }
    lua_settop(L, top);
}

int debug(lua_State* L) {
    self(L, "debug");
    write_values(L, kvl::log_inf);
    kvl::log_inf << std::endl;
    return 0;
}

// The line ends with where the calling script function stands.
int error(lua_State* L) {
    const Application& app = self(L, "error");
    write_values(L, kvl::log_err);
    std::string location;
    if (const kvl::LuaInterpreter* interpreter = app.interpreter()) {
        const kvl::LuaDebugger debugger(interpreter->state());
        location = debugger.location(1);
    }
    kvl::log_err << " (" << location << ")" << std::endl;
    return 0;
}

int stack(lua_State* L) {
    const std::string text = script_stack(self(L, "stack").interpreter());
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

int stack_dump(lua_State* L) {
    kvl::log_inf << script_stack(self(L, "stack_dump").interpreter()) << std::endl;
    return 0;
}

int push_debug_scope(lua_State* L) {
    self(L, "push_debug_scope");
    scope_stack().push_back(kvl::script::string_argument(L, 2));
    return 0;
}

int pop_debug_scope(lua_State* L) {
    self(L, "pop_debug_scope");
    if (!scope_stack().empty()) scope_stack().pop_back();
    return 0;
}

template <const char* Name>
int deprecated_profiling(lua_State* L) {
    self(L, Name);
    kvl::log_err << "Script profiling from the Application class is deprecated. "
                 << "Use the new commands in the Profiler class instead." << std::endl;
    return 0;
}

template <const char* Name>
int no_effect(lua_State* L) {
    self(L, Name);
    return 0;
}

constexpr char reset_profiler_name[] = "reset_profiler";
constexpr char profile_step_name[] = "profile_step";
constexpr char profile_end_step_name[] = "profile_end_step";
constexpr char profile_start_name[] = "profile_start";
constexpr char profile_stop_name[] = "profile_stop";
constexpr char throw_exception_name[] = "throw_exception";
constexpr char close_register_name[] = "close_register";
constexpr char verify_memory_name[] = "verify_memory";

} // namespace

std::string script_stack(const kvl::LuaInterpreter* interpreter) {
    if (!interpreter) return {};
    const kvl::LuaDebugger debugger(interpreter->state());
    return debugger.stack_trace(1);
}

const std::vector<std::string>& debug_scopes() { return scope_stack(); }

void add_output_rows(Rows& rows) {
    using kvl::lua_guarded;
    rows.insert(rows.end(), {
        {"debug", lua_guarded<debug>},
        {"error", lua_guarded<error>},
        {"stack", lua_guarded<stack>},
        {"stack_dump", lua_guarded<stack_dump>},
        {"push_debug_scope", lua_guarded<push_debug_scope>},
        {"pop_debug_scope", lua_guarded<pop_debug_scope>},
        {"reset_profiler", lua_guarded<deprecated_profiling<reset_profiler_name>>},
        {"profile_step", lua_guarded<deprecated_profiling<profile_step_name>>},
        {"profile_end_step", lua_guarded<deprecated_profiling<profile_end_step_name>>},
        {"profile_start", lua_guarded<deprecated_profiling<profile_start_name>>},
        {"profile_stop", lua_guarded<deprecated_profiling<profile_stop_name>>},
        {"throw_exception", lua_guarded<no_effect<throw_exception_name>>},
        {"close_register", lua_guarded<no_effect<close_register_name>>},
        {"verify_memory", lua_guarded<no_effect<verify_memory_name>>},
    });
}

} // namespace application_script
