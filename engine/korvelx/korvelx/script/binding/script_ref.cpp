#include "korvelx/script/binding/script_ref.h"

#include "korvelx/script/binding/convert.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/utility/error.h"

#include "lauxlib.h"

namespace kvl {

ScriptRef::ScriptRef(lua_State* L, int index) { set(L, index); }

ScriptRef::ScriptRef(const script::StackValue& slot) {
    if (slot.state())
        set(slot.state(), slot.index());
}

ScriptRef::ScriptRef(lua_State* L) {
    lua_newtable(L);
    set(L, -1);
    lua_pop(L, 1);
}

ScriptRef::ScriptRef(const ScriptRef& other) { *this = other; }

ScriptRef& ScriptRef::operator=(const ScriptRef& other) {
    if (this == &other)
        return *this;
    drop();
    if (other.can_deref()) {
        lua_State* L = other._main_thread;
        script::StackGuard guard(L);
        other.deref(L);
        take_reference(L, -1);
    }
    return *this;
}

ScriptRef::ScriptRef(ScriptRef&& other) noexcept
    : _reference(other._reference), _main_thread(other._main_thread), _version(other._version) {
    other.clear();
}

ScriptRef& ScriptRef::operator=(ScriptRef&& other) noexcept {
    if (this != &other) {
        release();
        _reference = other._reference;
        _main_thread = other._main_thread;
        _version = other._version;
        other.clear();
    }
    return *this;
}

void ScriptRef::drop() {
    if (!empty()) {
        if (LuaInterpreter* interpreter = LuaInterpreter::find_live(_main_thread, _version))
            interpreter->release_reference(_reference);
    }
    clear();
}

void ScriptRef::release() {
    // The states are being closed with everything they hold.
    if (LuaInterpreter::is_shutting_down())
        return;
    drop();
}

void ScriptRef::set(lua_State* L, int index) {
    drop();
    take_reference(L, index);
}

void ScriptRef::take_reference(lua_State* L, int index) {
    lua_pushvalue(L, index);
    const int reference = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_rawgeti(L, LUA_REGISTRYINDEX, LuaInterpreter::MAIN_THREAD_REFERENCE);
    lua_State* main_thread = lua_tothread(L, -1);
    lua_rawgeti(L, LUA_REGISTRYINDEX, LuaInterpreter::VERSION_REFERENCE);
    const auto version = static_cast<int32_t>(lua_tointeger(L, -1));
    lua_pop(L, 2);
    if (version <= 0) {
        luaL_unref(L, LUA_REGISTRYINDEX, reference);
        const int32_t _version = version;
        KVL_CHECK(_version > 0);
    }
    _reference = reference;
    _main_thread = main_thread;
    _version = version;
}

bool ScriptRef::can_deref() const {
    return !empty() && LuaInterpreter::find_live(_main_thread, _version) != nullptr;
}

bool ScriptRef::can_deref(lua_State* L) const {
    // The live table first: the stored state may be closed already.
    if (!L || !can_deref())
        return false;
    lua_rawgeti(L, LUA_REGISTRYINDEX, LuaInterpreter::MAIN_THREAD_REFERENCE);
    const bool same_interpreter = lua_tothread(L, -1) == _main_thread;
    lua_pop(L, 1);
    return same_interpreter;
}

int ScriptRef::deref(lua_State* L) const {
    KVL_CHECK(can_deref(L));
    push_held(L);
    return lua_gettop(L);
}

lua_State* ScriptRef::table_state() const {
    lua_State* L = _main_thread;
    KVL_CHECK(can_deref(L));
    return L;
}

void ScriptRef::append_top(lua_State* L, int table) const {
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    lua_rawseti(L, table, static_cast<int>(lua_objlen(L, table)) + 1);
}

int ScriptRef::length() const {
    lua_State* L = table_state();
    script::StackGuard guard(L);
    push_held(L);
    return static_cast<int>(lua_objlen(L, -1));
}

int ScriptRef::get_index(int i) const {
    lua_State* L = table_state();
    push_held(L);
    lua_rawgeti(L, -1, i + 1);
    return lua_gettop(L);
}

int ScriptRef::get_field(const char* name) const {
    lua_State* L = table_state();
    push_held(L);
    lua_getfield(L, -1, name);
    return lua_gettop(L);
}

bool ScriptRef::has_field(const char* name) const {
    lua_State* L = table_state();
    bool found = false;
    // "__index" may run script code.
    script::with_stack_restored(L, [&] {
        push_held(L);
        lua_getfield(L, -1, name);
        found = !lua_isnil(L, -1);
    });
    return found;
}

void ScriptRef::append_idstring(idstring name) { append_string(name.to_string()); }

void ScriptRef::append_idstrings(const std::vector<idstring>& names) {
    for (idstring name : names)
        append_idstring(name);
}

void ScriptRef::append_string(const std::string& text) {
    append_with([&](lua_State* L) { lua_pushlstring(L, text.data(), text.size()); });
}

void ScriptRef::append_number(float number) {
    append_with([number](lua_State* L) { lua_pushnumber(L, number); });
}

void ScriptRef::append_table(const ScriptRef& other) {
    append_with([&](lua_State* L) {
        if (other.can_deref(L))
            other.push_held(L);
        else
            lua_pushnil(L);
    });
}

void ScriptRef::append_stack_slot(lua_State* from, int index) {
    // A slot of another thread of this interpreter moves across.
    KVL_CHECK(can_deref(from));
    index = script::absolute_index(from, index);
    append_with([&](lua_State* L) {
        lua_pushvalue(from, index);
        if (from != L)
            lua_xmove(from, L, 1);
    });
}

void ScriptRef::set_table(const char* name, const ScriptRef& other) {
    store_field(name, [&](lua_State* L) {
        if (other.can_deref(L))
            other.push_held(L);
        else
            lua_pushnil(L);
    });
}

void ScriptRef::set_integer(const char* name, int32_t value) {
    store_field(name, [value](lua_State* L) { lua_pushinteger(L, value); });
}

void ScriptRef::set_number(const char* name, float value) {
    store_field(name, [value](lua_State* L) { lua_pushnumber(L, value); });
}

void ScriptRef::set_bool(const char* name, bool value) {
    store_field(name, [value](lua_State* L) { lua_pushboolean(L, value); });
}

void ScriptRef::set_string(const char* name, const std::string& text) {
    store_field(name, [&](lua_State* L) { lua_pushlstring(L, text.data(), text.size()); });
}

std::map<std::string, std::string> ScriptRef::to_string_map() const {
    std::map<std::string, std::string> result;
    lua_State* L = table_state();
    script::StackGuard guard(L);
    push_held(L);
    const int table = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, table)) {
        // Converting a number key in place would derail lua_next: use a copy.
        lua_pushvalue(L, -2);
        result[script::string_at(L, -1)] = script::string_at(L, -2);
        lua_pop(L, 2);
    }
    return result;
}

namespace script {

int push_ref(lua_State* L, const ScriptRef& handle) {
    if (handle.can_deref(L))
        handle.deref(L);
    else
        lua_pushnil(L);
    return 1;
}

} // namespace script

} // namespace kvl
