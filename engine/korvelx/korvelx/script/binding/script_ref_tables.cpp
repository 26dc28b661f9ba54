// Tables filled from engine containers, and the stores that take variants.
#include "korvelx/script/binding/script_ref.h"
#include "korvelx/script/binding/variant.h"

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
    append_with([&](lua_State* L) {
        const int top = lua_gettop(L);
        value.push(L);
        if (lua_gettop(L) == top)
            lua_pushnil(L); // pushed nothing: no entry
    });
}

void ScriptRef::set_variant(const Variant& key, const Variant& value) {
    lua_State* L = table_state();
    // "__newindex" may run script code: its errors keep their message.
    script::with_stack_restored(L, [&] {
        push_held(L);
        const int table = lua_gettop(L);
        if (Variant::push_pair(L, key, value))
            lua_settable(L, table);
    });
}

} // namespace kvl
