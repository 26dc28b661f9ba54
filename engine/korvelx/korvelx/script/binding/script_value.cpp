#include "korvelx/script/binding/script_value.h"

#include "korvelx/script/binding/class_registry.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/script/binding/reference_handle.h"
#include "korvelx/script/binding/var.h"
#include "korvelx/utility/files/archive.h"
#include "korvelx/utility/error.h"
#include "platform/threads/critical_section.h"

#include "lauxlib.h"

#include <cstring>
#include <memory>
#include <unordered_map>

namespace kvl {

void ScriptValueBase::load(Archive& archive) { archive.checked_read(data(), data_size()); }

void ScriptValueBase::save(Archive& archive) const { archive.checked_write(data(), data_size()); }

namespace script {

namespace {

// Value classes are bound on the main and the loading thread.
struct FactoryTable {
    platform::CriticalSection lock{4000};
    std::unordered_map<uint32_t, ValueFactory> by_type;
};

FactoryTable& factories() {
    static FactoryTable* table = new FactoryTable();
    return *table;
}

int do_nothing(lua_State*) { return 0; }

// The value on top of the stack: its last argument.
int save_last_argument(lua_State* L) {
    if (lua_gettop(L) == 0)
        lua_pushnil(L);
    return 1;
}

} // namespace

void register_value_factory(uint32_t type_id, ValueFactory factory) {
    FactoryTable& table = factories();
    platform::ScopedLock lock(table.lock);
    table.by_type[type_id] = factory;
}

ValueFactory value_factory(uint32_t type_id) {
    FactoryTable& table = factories();
    platform::ScopedLock lock(table.lock);
    const auto it = table.by_type.find(type_id);
    return it == table.by_type.end() ? nullptr : it->second;
}

namespace {

// The type id that the engine wrote behind a value's bytes when it made the
// userdata; false for a userdata too short to hold one.
bool userdata_type_tag(lua_State* L, int index, uint32_t& type_id) {
    if (lua_type(L, index) != LUA_TUSERDATA)
        return false;
    const size_t length = lua_objlen(L, index);
    if (length < VALUE_TYPE_TAG_SIZE)
        return false;
    std::memcpy(&type_id, static_cast<const char*>(lua_touserdata(L, index)) + length - VALUE_TYPE_TAG_SIZE,
                VALUE_TYPE_TAG_SIZE);
    return true;
}

} // namespace

ScriptValueBase* value_from_userdata(lua_State* L, int index) {
    // The userdata's own type, not its metatable's: a script can give any
    // userdata a value class's metatable.
    uint32_t type_id = 0;
    if (!is_value_userdata(L, index) || !userdata_type_tag(L, index, type_id))
        return nullptr;
    const ValueFactory factory = value_factory(type_id);
    if (!factory)
        return nullptr;
    std::unique_ptr<ScriptValueBase> value(factory());
    const ScriptValueBase* o = value.get();
    if (!o)
        return nullptr; // a class whose factory makes no object
    const size_t len = lua_objlen(L, index) - VALUE_TYPE_TAG_SIZE;
    KVL_CHECK(len == o->data_size());
    std::memcpy(value->data(), lua_touserdata(L, index), len);
    return value.release();
}

void push_value_userdata(lua_State* L, const void* data, uint32_t size, int32_t class_index, uint32_t type_id) {
    lua_checkstack(L, 3);
    auto* memory = static_cast<char*>(lua_newuserdata(L, size + VALUE_TYPE_TAG_SIZE));
    std::memcpy(memory, data, size);
    std::memcpy(memory + size, &type_id, VALUE_TYPE_TAG_SIZE);
    push_class_table(L, class_index);
    lua_setmetatable(L, -2);
}

bool is_value_of(lua_State* L, int index, int32_t class_index, size_t size, uint32_t type_id) {
    uint32_t own_type = 0;
    if (lua_type(L, index) != LUA_TUSERDATA || lua_objlen(L, index) != size + VALUE_TYPE_TAG_SIZE ||
        !userdata_type_tag(L, index, own_type) || own_type != type_id || !lua_getmetatable(L, index))
        return false;
    push_class_table(L, class_index);
    const bool same = lua_rawequal(L, -1, -2);
    lua_pop(L, 2);
    return same;
}

void throw_wrong_value_argument(lua_State* L, int index, const char* type_name) {
    throw LuaRuntimeError(std::string("[Lua] argument ") + std::to_string(index) + " is not a " + type_name +
                          " but a " + luaL_typename(L, index));
}

void build_value_class_table(lua_State* L, const char* name, uint32_t type_id, int32_t& class_index,
                             lua_CFunction tostring) {
    const int table = new_class_table(L, name, class_index);
    lua_pushboolean(L, true);
    lua_setfield(L, table, "script_value");
    lua_pushboolean(L, false);
    lua_setfield(L, table, "script_reference");
    lua_pushstring(L, name);
    lua_setfield(L, table, "type_name");
    lua_pushlightuserdata(L, reinterpret_cast<void*>(static_cast<uintptr_t>(type_id)));
    lua_setfield(L, table, "type_id");
    lua_pushcfunction(L, tostring); // one function under both keys
    lua_pushvalue(L, -1);
    lua_setfield(L, table, "__tostring");
    lua_setfield(L, table, "tostring");
    lua_newtable(L);
    lua_setfield(L, table, "__properties");
    lua_newtable(L);
    lua_setfield(L, table, "__property_writers");
    lua_newtable(L);
    lua_setfield(L, table, "__temp");
    lua_pushinteger(L, 0);
    lua_setfield(L, table, "__temp_next");
    lua_pushcfunction(L, lua_guarded<do_nothing>);
    lua_setfield(L, table, "temp");
    lua_pushcfunction(L, lua_guarded<do_nothing>);
    lua_setfield(L, table, "untemp");
    lua_pushcfunction(L, lua_guarded<save_last_argument>);
    lua_setfield(L, table, "save");
    lua_newtable(L);
    lua_setfield(L, table, "__free");
    lua_pushcfunction(L, lua_guarded<do_nothing>);
    lua_setfield(L, table, "free");
}

} // namespace script

} // namespace kvl
