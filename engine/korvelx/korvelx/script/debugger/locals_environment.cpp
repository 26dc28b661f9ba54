// The locals environment: a table G through which script text (a watch
// expression, an assignment typed in a debugger) reads and writes the locals
// of the running functions, falling back to the globals.
#include "korvelx/script/debugger/lua_debugger.h"

#include "lauxlib.h"

#include <cstring>
#include <string>

namespace kvl {

namespace {

// The chunk is given getlocal and setlocal and answers G. Its odd parameter
// names keep the metamethods' own locals from hiding the script's.
constexpr const char* ENVIRONMENT_CHUNK =
    "\tlocal G = {}\t\n"
    "   getlocal, setlocal = ...\t\n"
    "\tsetmetatable(G, {\t\n"
    "\t\t__index = function(___t,___k) return getlocal(___k) or _G[___k] end,\t\n"
    "\t\t__newindex = function (___t,___k,___v) return setlocal(___k,___v) or rawset(_G,___k,___v) end \n"
    "\t})\t\n"
    "\treturn G\t\t\n";

constexpr int MOST_LEVELS = 1000;
constexpr int MOST_LOCALS = 999;

int append_byte_code(lua_State*, const void* bytes, size_t size, void* out) {
    static_cast<std::string*>(out)->append(static_cast<const char*>(bytes), size);
    return 0;
}

// The chunk's byte code, compiled on the first state that asks: loading it
// costs a fraction of parsing the text, and every remote debugger makes an
// environment. It keeps its debug information, so its functions are those
// the text gives. Empty when that compile failed.
const std::string& environment_byte_code(lua_State* L) {
    static const std::string code = [L] {
        std::string dumped;
        const int top = lua_gettop(L);
        if (luaL_loadstring(L, ENVIRONMENT_CHUNK) != 0 || lua_dump(L, append_byte_code, &dumped, 0, 0) != 0)
            dumped.clear();
        lua_settop(L, top);
        return dumped;
    }();
    return code;
}

// Finds the first local called name from level 0 up; on success the local's
// value is pushed and record/index say where it lives.
bool find_local(lua_State* L, const char* name, lua_Debug& record, int& index) {
    for (int level = 0; level < MOST_LEVELS && lua_getstack(L, level, &record); ++level) {
        for (index = 1; index <= MOST_LOCALS; ++index) {
            const char* local = lua_getlocal(L, &record, index);
            if (!local)
                break;
            if (std::strcmp(local, name) == 0)
                return true;
            lua_pop(L, 1);
        }
    }
    return false;
}

// The name argument when it is a string; other keys name no local.
const char* local_name(lua_State* L) { return lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : nullptr; }

} // namespace

void LuaDebugger::make_environment() {
    const int top = lua_gettop(_state);
    // Fixed text: loading and running it cannot fail short of memory, and
    // an environment that could not be made stays empty.
    const std::string& code = environment_byte_code(_state);
    const int loaded = code.empty() ? luaL_loadstring(_state, ENVIRONMENT_CHUNK)
                                    : luaL_loadbuffer(_state, code.data(), code.size(), ENVIRONMENT_CHUNK);
    if (loaded == 0) {
        lua_pushcfunction(_state, debugger_getlocal);
        lua_pushcfunction(_state, debugger_setlocal);
        if (lua_pcall(_state, 2, 1, 0) == 0)
            _environment.set(_state, -1);
    }
    lua_settop(_state, top);
}

int debugger_getlocal(lua_State* L) {
    const char* name = local_name(L);
    if (!name || !LuaDebugger::find(L))
        return 0;
    lua_Debug record;
    int index = 0;
    return find_local(L, name, record, index) ? 1 : 0;
}

int debugger_setlocal(lua_State* L) {
    const char* name = local_name(L);
    if (!name || !LuaDebugger::find(L))
        return 0;
    lua_settop(L, 2);
    lua_Debug record;
    int index = 0;
    if (!find_local(L, name, record, index))
        return 0;
    lua_pop(L, 1);
    lua_pushvalue(L, 2);
    lua_setlocal(L, &record, index);
    lua_pushboolean(L, 1);
    return 1;
}

} // namespace kvl
