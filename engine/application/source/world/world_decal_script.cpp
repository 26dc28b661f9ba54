// The World's decal methods: "project_decal", "remove_decals",
// "pick_decal_effect" and "pick_decal_material".
#include "world/world.h"

#include "decals/decal_manager.h"
#include "world/slot_mask.h"
#include "world/unit.h"

#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/binding/reference_cast.h"
#include "korvelx/script/values/value_support.h"
#include "korvelx/script/values/vector3_script.h"

#include "lauxlib.h"

namespace {
namespace world_decal_script {

World& self(lua_State* L, const char* method) { return *kvl::script::stub_object<World>(L, method); }

bool is_vector(lua_State* L, int index) { return kvl::script::is_value<kvl::ScriptVector3>(L, index); }

// A vector the call needs, finite.
kvl::Vector3 vector_argument(lua_State* L, int index, const char* method, const char* what) {
    if (!is_vector(L, index))
        luaL_error(L, "%s: %s must be a Vector3", method, what);
    const kvl::Vector3 v = kvl::script::values::value_copy_of<kvl::ScriptVector3>(L, index);
    if (!kvl::nice(v))
        luaL_error(L, "%s: %s must be finite", method, what);
    return v;
}

// An optional unit at index: a live one, or null for a dead handle; index
// moves past it when the argument is a script object that is no vector.
Unit* optional_unit(lua_State* L, int& index) {
    if (lua_type(L, index) != LUA_TUSERDATA || is_vector(L, index))
        return nullptr;
    Unit* unit = kvl::script::reference_cast<Unit>(L, index);
    SlotMask mask;
    if (!unit && kvl::script::value_copy(L, index, mask))
        return nullptr;
    ++index;
    return unit;
}

void push_name(lua_State* L, kvl::idstring name) { lua_pushstring(L, name.c_str()); }

int push_pick(lua_State* L, kvl::idstring name, bool hit, const kvl::Vector3& position, const kvl::Vector3& normal) {
    push_name(L, name);
    if (!hit)
        return 1;
    kvl::ScriptVector3 p(position), n(normal);
    kvl::script::Stack results(L);
    results.push_object(&p);
    results.push_object(&n);
    return 1 + results.num_values();
}

// project_decal(name, position, direction[, up[, normal]][, unit], slots...)
int project_decal(lua_State* L) {
    World& world = self(L, "project_decal");
    const kvl::idstring name = kvl::script::idstring_argument(L, 2);
    const kvl::Vector3 position = vector_argument(L, 3, "project_decal", "the position");
    const kvl::Vector3 direction = vector_argument(L, 4, "project_decal", "the direction");
    int index = 5;
    kvl::Vector3 up, normal;
    if (is_vector(L, index))
        up = vector_argument(L, index++, "project_decal", "the up vector");
    if (is_vector(L, index))
        normal = vector_argument(L, index++, "project_decal", "the normal");
    const Unit* leave_out = optional_unit(L, index);
    const SlotMask slots = SlotMask::from_script_arguments(L, index, lua_gettop(L));
    push_name(L, world.project_decal(name, position, direction, up, normal, slots, leave_out));
    return 1;
}

int remove_decals(lua_State* L) {
    self(L, "remove_decals");
    DecalManager::instance()->remove_decals();
    return 0;
}

// pick_decal_effect(effect[, unit], from, to, slots...)
int pick_decal_effect(lua_State* L) {
    self(L, "pick_decal_effect");
    const kvl::idstring effect = kvl::script::idstring_argument(L, 2);
    int index = 3;
    Unit* unit = optional_unit(L, index);
    const kvl::Vector3 from = vector_argument(L, index, "pick_decal_effect", "from");
    const kvl::Vector3 to = vector_argument(L, index + 1, "pick_decal_effect", "to");
    const SlotMask slots = SlotMask::from_script_arguments(L, index + 2, lua_gettop(L));
    bool hit = false;
    kvl::Vector3 position, normal;
    const kvl::idstring found =
        DecalManager::instance()->pick_effect(effect, unit, from, to, slots, hit, position, normal);
    return push_pick(L, found, hit, position, normal);
}

// pick_decal_material([unit], from, to, slots...)
int pick_decal_material(lua_State* L) {
    self(L, "pick_decal_material");
    int index = 2;
    Unit* unit = optional_unit(L, index);
    const kvl::Vector3 from = vector_argument(L, index, "pick_decal_material", "from");
    const kvl::Vector3 to = vector_argument(L, index + 1, "pick_decal_material", "to");
    const SlotMask slots = SlotMask::from_script_arguments(L, index + 2, lua_gettop(L));
    bool hit = false;
    kvl::Vector3 position, normal;
    const kvl::idstring found = DecalManager::instance()->pick_material(unit, from, to, slots, hit, position, normal);
    return push_pick(L, found, hit, position, normal);
}

} // namespace world_decal_script
} // namespace

void World::register_decal_methods(kvl::script::ClassBinding<World>& binding) {
    binding.function("project_decal", kvl::lua_guarded<world_decal_script::project_decal>);
    binding.function("remove_decals", kvl::lua_guarded<world_decal_script::remove_decals>);
    binding.function("pick_decal_effect", kvl::lua_guarded<world_decal_script::pick_decal_effect>);
    binding.function("pick_decal_material", kvl::lua_guarded<world_decal_script::pick_decal_material>);
}
