// Tables filled from engine containers, and the stores that take variants.
#include "korvelx/script/script_ref.h"
#include "korvelx/script/variant.h"

namespace kvl {

ScriptRef::ScriptRef(lua_State* L, const std::vector<idstring>& names) {
    build_table(L, [&] { append_idstrings(names); });
}

ScriptRef::ScriptRef(lua_State* L, const std::vector<std::string>& texts) {
    build_table(L, [&] {
        for (const std::string& text : texts)
            append_string(text);
    });
}

ScriptRef::ScriptRef(lua_State* L, const std::vector<Variant>& values) {
    build_table(L, [&] {
        for (const Variant& value : values)
            append_variant(value);
    });
}

ScriptRef::ScriptRef(lua_State* L, const std::map<Variant, Variant>& pairs) {
    build_table(L, [&] {
        for (const auto& [key, value] : pairs)
            set_variant(key, value);
    });
}

void ScriptRef::append_variant(const Variant& value) {
    script::StackGuard guard(_main_thread);
    lua_State* L = push_table();
    const int table = lua_gettop(L);
    value.push(L);
    if (lua_gettop(L) == table)
        return; // the variant pushed nothing
    append_top(L, table);
}

void ScriptRef::set_variant(const Variant& key, const Variant& value) {
    script::StackGuard guard(_main_thread);
    lua_State* L = push_table();
    const int table = lua_gettop(L);
    key.push(L);
    if (lua_gettop(L) == table || lua_isnil(L, -1))
        return; // a key that pushes as nil cannot index a table
    const int key_slot = lua_gettop(L);
    value.push(L);
    if (lua_gettop(L) == key_slot || lua_isnil(L, -1))
        return; // a nil value makes no entry
    lua_settable(L, table);
}

} // namespace kvl
