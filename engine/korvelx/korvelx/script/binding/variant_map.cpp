#include "korvelx/script/binding/variant_map.h"

#include "korvelx/script/binding/convert.h"

#include <string>

namespace kvl {

namespace {

VariantMap& live_map(lua_State* L) {
    VariantMap* map = script::reference_cast<VariantMap>(L, 1);
    if (!map)
        throw LuaRuntimeError("[Lua] VariantMap used after its map is gone");
    return *map;
}

// Names and numbers intern their text; other keys are the empty name.
idstring map_key(lua_State* L) { return script::StackValue(L, 2).to_idstring(); }

int map_index(lua_State* L) {
    VariantMap& map = live_map(L);
    // Reading an absent key adds it with nil.
    map[map_key(L)].push(L);
    return 1;
}

int map_newindex(lua_State* L) {
    VariantMap& map = live_map(L);
    const idstring key = map_key(L);
    map[key] = Variant(L, 3);
    return 0;
}

} // namespace

int32_t VariantMap::get_number(idstring key, int32_t default_value) const {
    const auto it = find(key);
    if (it == end())
        return default_value;
    if (it->second.tag() == Variant::INTEGER || it->second.tag() == Variant::NUMBER)
        return it->second.as_int();
    return default_value;
}

const char* VariantMap::get_string(idstring key, const char* default_value) const {
    const auto it = find(key);
    if (it == end() || !it->second.is_string())
        return default_value;
    return it->second.as_string().c_str();
}

void VariantMap::register_script_methods(script::ClassBinding<VariantMap>& binding) {
    binding.function("__index", lua_guarded<map_index>);
    binding.function("__newindex", lua_guarded<map_newindex>);
}

} // namespace kvl
