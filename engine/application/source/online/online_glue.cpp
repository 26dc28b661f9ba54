#include "online/online_glue.h"

#include "network/steam/network_text.h"

#include "korvelx/script/binding/number_arguments.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/script/script_state.h"
#include "korvelx/utility/log.h"

#include "lauxlib.h"

#include <cstdio>

namespace zq {

bool steam_id_to_text(uint64_t id, char (&text)[64]) {
    return std::snprintf(text, sizeof text, "%lld", static_cast<long long>(id)) > 0;
}

bool steam_id_from_text(const char* text, uint64_t& id) {
    uint64_t read = 0;
    if (!kvl::network::parse_steam_id(text, read))
        return false;
    id = read;
    return true;
}

const char* result_word(int32_t code, bool io_failure) {
    if (io_failure)
        return "iofailure";
    switch (code) {
    case 1: return "success";
    case 2: return "servererror";
    case 3: return "noconnection";
    case 15: return "accessdenied";
    case 16: return "timeout";
    case 25: return "limitexceeded";
    default: return "error";
    }
}

const char* lobby_enter_word(int32_t code, bool io_failure) {
    if (io_failure)
        return "iofailure";
    switch (code) {
    case 1: return "success";
    case 2: return "nonexisting";
    case 3: return "notallowed";
    case 4: return "isfull";
    case 5: return "servererror";
    case 6: return "banned";
    default: return "error";
    }
}

bool is_callback(lua_State* L, int index) {
    const int type = lua_type(L, index);
    return type == LUA_TFUNCTION || type == LUA_TTHREAD;
}

int32_t integer_argument(lua_State* L, int slot, int argument, const char* call, const char* what) {
    if (!lua_isnumber(L, slot))
        kvl::script::refuse_argument(L, call, argument, what, "a number", luaL_typename(L, slot));
    return kvl::script::checked_integer(L, lua_tonumber(L, slot), argument, call, what);
}

bool store_callback(lua_State* L, int index, kvl::ScriptRef& callback) {
    if (!is_callback(L, index))
        return false;
    callback.set(L, index);
    return true;
}

namespace {

// The reporter below the callback, then the callback and its arguments: a
// script error keeps its source lines and script stack.
void call_stored(const kvl::ScriptRef& callback, const std::function<void(lua_State*)>& push_arguments) {
    lua_State* L = callback.state();
    kvl::script::with_stack_restored(L, [&] {
        lua_checkstack(L, 8);
        lua_pushcfunction(L, kvl::LuaInterpreter::report_error);
        const int reporter = lua_gettop(L);
        callback.deref(L);
        push_arguments(L);
        kvl::script::State(L).call(reporter, lua_gettop(L));
    });
}

} // namespace

void call_listener_callback(const kvl::ScriptRef& callback, const char* first, const char* second) {
    if (!callback.can_deref())
        return;
    call_stored(callback, [&](lua_State* L) {
        if (first)
            lua_pushstring(L, first);
        if (second)
            lua_pushstring(L, second);
    });
}

bool call_stored_callback(const kvl::ScriptRef& callback, const std::function<void(lua_State*)>& push_arguments) {
    if (!callback.can_deref())
        return false;
    call_stored(callback, push_arguments);
    return true;
}

bool call_checked_callback(const kvl::ScriptRef& callback, const char* handler,
                           const std::function<void(lua_State*)>& push_arguments, const char* lost_text) {
    bool callable = false;
    if (callback.can_deref()) {
        lua_State* L = callback.state();
        kvl::script::StackGuard guard(L);
        callback.deref(L);
        callable = is_callback(L, -1);
    }
    if (!callable) {
        kvl::log_inf << handler << " : Can not deref/call lua callback." << lost_text << "\n" << std::flush;
        return false;
    }
    call_stored(callback, push_arguments);
    return true;
}

} // namespace zq
