#include "korvelx/script/binding/reference_class.h"

#include "korvelx/script/binding/class_registry.h"
#include "korvelx/script/binding/script_reference.h"
#include "korvelx/script/binding/stack_guard.h"

#include <cinttypes>
#include <cstdio>
#include <string>

namespace kvl::script {

ScriptReferenceBase* resolve_reference(lua_State* L, int index, uint32_t type_id) {
    ScriptReferenceBase* object = resolve_handle(L, index);
    return object && object->is_a(type_id) ? object : nullptr;
}

bool is_reference_of(lua_State* L, int index, uint32_t type_id) {
    ScriptReferenceBase* object = handle_object(L, index);
    return object && object->is_a(type_id);
}

int reference_alive(lua_State* L, uint32_t type_id) {
    lua_pushboolean(L, resolve_reference(L, 1, type_id) != nullptr);
    return 1;
}

int reference_key(lua_State* L, uint32_t type_id) {
    ScriptReferenceBase* object = resolve_reference(L, 1, type_id);
    if (!object)
        return 0;
    lua_pushlightuserdata(L, reinterpret_cast<void*>(static_cast<uintptr_t>(object->key())));
    return 1;
}

int reference_eq(lua_State* L, uint32_t type_id) {
    if (!is_reference_of(L, 1, type_id) || !is_reference_of(L, 2, type_id)) {
        lua_pushboolean(L, false);
        return 1;
    }
    lua_pushboolean(L, resolve_reference(L, 1, type_id) == resolve_reference(L, 2, type_id));
    return 1;
}

int reference_tostring(lua_State* L, uint32_t type_id, const char* type_name, int32_t class_index) {
    ScriptReferenceBase* object = resolve_reference(L, 1, type_id);
    std::string text = "[";
    text += type_name;
    text += ' ';
    if (!object) {
        text += "NULL";
    } else {
        // No guard here: "name" is script code, and its errors must keep
        // their message on top of the stack.
        const int top = lua_gettop(L);
        push_class_table(L, class_index);
        if (lua_istable(L, -1)) {
            lua_getfield(L, -1, "name");
            if (lua_isfunction(L, -1)) {
                lua_pushvalue(L, 1);
                lua_call(L, 1, 1);
                size_t length = 0;
                // A name that is not a text shows as empty.
                const char* name = lua_tolstring(L, -1, &length);
                text += '"';
                if (name)
                    text.append(name, length);
                text += "\" ";
            }
        }
        lua_settop(L, top);
        char address[24];
        std::snprintf(address, sizeof address, "%016" PRIXPTR, reinterpret_cast<uintptr_t>(object));
        text += address;
    }
    text += ']';
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

int reference_extension(lua_State* L, uint32_t type_id) {
    ScriptReferenceBase* object = resolve_reference(L, 1, type_id);
    if (object && object->extension().can_deref(L))
        object->extension().deref(L);
    else
        lua_pushnil(L);
    return 1;
}

int reference_set_extension(lua_State* L, uint32_t type_id) {
    ScriptReferenceBase* object = resolve_reference(L, 1, type_id);
    if (!object)
        return 0; // nothing to attach to
    if (lua_gettop(L) < 2)
        lua_settop(L, 2);
    object->extension().set(L, 2);
    return 0;
}

void build_reference_class_table(lua_State* L, const char* name, uint32_t type_id, int32_t& class_index,
                                 const ReferenceClassFunctions& functions) {
    const int table = new_class_table(L, name, class_index);
    lua_pushcfunction(L, lua_guarded<reference_userdata_gc>);
    lua_setfield(L, table, "__gc");
    lua_pushcfunction(L, functions.eq);
    lua_setfield(L, table, "__eq");
    lua_pushboolean(L, true);
    lua_setfield(L, table, "script_reference");
    lua_pushboolean(L, false);
    lua_setfield(L, table, "script_value");
    lua_pushstring(L, name);
    lua_setfield(L, table, "type_name");
    lua_pushlightuserdata(L, reinterpret_cast<void*>(static_cast<uintptr_t>(type_id)));
    lua_setfield(L, table, "type_id");
    lua_pushcfunction(L, functions.alive);
    lua_setfield(L, table, "alive");
    lua_pushcfunction(L, functions.key);
    lua_setfield(L, table, "key");
    lua_pushcfunction(L, functions.tostring); // one function under both keys
    lua_pushvalue(L, -1);
    lua_setfield(L, table, "__tostring");
    lua_setfield(L, table, "tostring");
    lua_pushcfunction(L, functions.extension);
    lua_setfield(L, table, "extension");
    lua_pushcfunction(L, functions.set_extension);
    lua_setfield(L, table, "set_extension");
    lua_newtable(L);
    lua_setfield(L, table, "__properties");
    lua_newtable(L);
    lua_setfield(L, table, "__property_writers");
}

} // namespace kvl::script
