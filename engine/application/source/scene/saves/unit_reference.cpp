#include "scene/saves/unit_reference.h"

#include "world/unit.h"

#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/binding/reference_cast.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/script/binding/stack_guard.h"

#include <set>
#include <utility>

namespace savegame {

namespace {
namespace unit_reference_detail {

// The unit for a placeholder at index pushed (nil when none); false when the
// value is no placeholder, with nothing pushed.
bool push_replacement(lua_State* L, int index, const UnitReferenceRegistry& registry) {
    const UnitReference* placeholder = kvl::script::reference_cast<UnitReference>(L, index);
    if (!placeholder)
        return false;
    if (Unit* unit = registry.unit(placeholder->identity()))
        unit->push(L);
    else
        lua_pushnil(L);
    return true;
}

void resolve_table(lua_State* L, int table, const UnitReferenceRegistry& registry, std::set<const void*>& seen) {
    if (!seen.insert(lua_topointer(L, table)).second || !lua_checkstack(L, 6))
        return;
    const kvl::script::StackGuard guard(L);
    // Keys change after the walk: a walk may not meet keys added during it.
    std::vector<std::pair<kvl::ScriptRef, kvl::ScriptRef>> rekeyed;
    lua_pushnil(L);
    while (lua_next(L, table) != 0) {
        const int key = lua_gettop(L) - 1;
        const int value = key + 1;
        if (push_replacement(L, value, registry)) {
            lua_pushvalue(L, key);
            lua_insert(L, -2);
            lua_rawset(L, table);
        } else if (lua_istable(L, value)) {
            resolve_table(L, value, registry, seen);
        }
        if (kvl::script::reference_cast<UnitReference>(L, key))
            rekeyed.emplace_back(kvl::ScriptRef(L, key), kvl::ScriptRef());
        else if (lua_istable(L, key))
            resolve_table(L, key, registry, seen);
        lua_settop(L, key);
    }
    for (auto& [old_key, unused] : rekeyed) {
        (void)unused;
        const int key = old_key.deref(L);
        lua_pushvalue(L, key);
        lua_rawget(L, table);
        const int value = lua_gettop(L);
        lua_pushvalue(L, key);
        lua_pushnil(L);
        lua_rawset(L, table);
        if (push_replacement(L, key, registry) && !lua_isnil(L, -1)) {
            lua_pushvalue(L, value);
            lua_rawset(L, table);
        }
        lua_settop(L, key - 1);
    }
}

int equal(lua_State* L) {
    const UnitReference* a = kvl::script::reference_cast<UnitReference>(L, 1);
    const UnitReference* b = kvl::script::reference_cast<UnitReference>(L, 2);
    if (!a || !b)
        return 0;
    lua_pushboolean(L, a == b);
    return 1;
}

} // namespace unit_reference_detail
} // namespace

void UnitReference::register_script_methods(kvl::script::ClassBinding<UnitReference>& binding) {
    binding.function("__eq", kvl::lua_guarded<unit_reference_detail::equal>);
}

UnitReferenceRegistry& UnitReferenceRegistry::instance() {
    static UnitReferenceRegistry registry;
    return registry;
}

void UnitReferenceRegistry::clear() {
    _identities.clear();
    _units.clear();
    _pending.clear();
}

void UnitReferenceRegistry::add(uint32_t identity, Unit* unit) {
    _identities[identity] = unit;
    if (unit)
        _units[unit] = identity;
}

bool UnitReferenceRegistry::identity_of(const Unit* unit, uint32_t& identity) const {
    const auto found = _units.find(unit);
    if (found == _units.end())
        return false;
    identity = found->second;
    return true;
}

Unit* UnitReferenceRegistry::unit(uint32_t identity) const {
    const auto found = _identities.find(identity);
    return found == _identities.end() ? nullptr : found->second;
}

void UnitReferenceRegistry::resolve(lua_State* L, int index) {
    if (!lua_istable(L, index))
        return;
    const int table = index > 0 ? index : lua_gettop(L) + index + 1;
    std::set<const void*> seen;
    unit_reference_detail::resolve_table(L, table, *this, seen);
}

} // namespace savegame
