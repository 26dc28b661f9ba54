// The script class "MassUnitManagerInterface".
#include "scene/mass_units/mass_unit_manager_interface.h"

#include "world/unit.h"

#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/binding/number_arguments.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/script/values/rotation_script.h"
#include "korvelx/script/values/value_support.h"
#include "korvelx/script/values/vector3_script.h"

#include "lauxlib.h"

namespace {
namespace mass_unit_stubs {

using kvl::script::idstring_argument;
using kvl::script::string_argument;
using kvl::script::values::value_copy_of;

MassUnitManagerInterface& self(lua_State* L, const char* method) {
    return *kvl::script::stub_object<MassUnitManagerInterface>(L, method);
}

bool present(lua_State* L, int index) { return lua_gettop(L) >= index && !lua_isnil(L, index); }

int spawn_unit(lua_State* L) {
    MassUnitManagerInterface& manager = self(L, "spawn_unit");
    const kvl::idstring name = idstring_argument(L, 2);
    // Packed into a few bits per component: a NaN or infinite one has no packing.
    const kvl::Vector3 position = kvl::script::finite_vector(L, 3, "MassUnitManager:spawn_unit", "position");
    const kvl::GQuat rotation = kvl::script::finite_rotation(L, 4, "MassUnitManager:spawn_unit", "rotation");
    Unit* unit = manager.spawn_unit(L, name, position, rotation);
    kvl::script::Stack results(L);
    results.push_object(unit);
    return results.num_values();
}

int jump(lua_State* L) {
    self(L, "jump").jump(value_copy_of<kvl::ScriptVector3>(L, 2));
    return 0;
}

int load(lua_State* L) {
    MassUnitManagerInterface& manager = self(L, "load");
    const std::string path = string_argument(L, 2);
    kvl::Vector3 offset;
    const bool has_offset = present(L, 3);
    if (has_offset)
        offset = value_copy_of<kvl::ScriptVector3>(L, 3);
    MassUnitManagerInterface::Renames renames;
    const bool has_renames = present(L, 4);
    if (has_renames) {
        luaL_checktype(L, 4, LUA_TTABLE);
        lua_pushnil(L);
        while (lua_next(L, 4) != 0) {
            if (lua_type(L, -2) == LUA_TSTRING && lua_type(L, -1) == LUA_TSTRING)
                renames[kvl::idstring(lua_tostring(L, -2))] = kvl::idstring(lua_tostring(L, -1));
            lua_pop(L, 1);
        }
    }
    manager.load(L, path, has_offset ? &offset : nullptr, has_renames ? &renames : nullptr);
    return 0;
}

template <class T, class Push>
int push_table(lua_State* L, const std::vector<T>& items, Push push) {
    lua_createtable(L, static_cast<int>(items.size()), 0);
    const int table = lua_gettop(L);
    int index = 1;
    for (const T& item : items) {
        push(item);
        lua_rawseti(L, table, index++);
    }
    return 1;
}

int list(lua_State* L) {
    const std::vector<std::string> names = self(L, "list").list(string_argument(L, 2));
    return push_table(L, names, [L](const std::string& name) { lua_pushlstring(L, name.data(), name.size()); });
}

int unit_positions(lua_State* L) {
    const std::vector<kvl::Vector3> positions = self(L, "unit_positions").unit_positions(idstring_argument(L, 2));
    return push_table(L, positions,
                      [L](const kvl::Vector3& p) { kvl::script::values::push_new_value<kvl::ScriptVector3>(L, p); });
}

int unit_rotations(lua_State* L) {
    const std::vector<kvl::GQuat> rotations = self(L, "unit_rotations").unit_rotations(idstring_argument(L, 2));
    return push_table(L, rotations,
                      [L](const kvl::GQuat& q) { kvl::script::values::push_new_value<kvl::ScriptGQuat>(L, q); });
}

int pool_spawned_types_loaded(lua_State* L) {
    const std::vector<kvl::idstring> names = self(L, "pool_spawned_types_loaded").pool_spawned_types_loaded();
    return push_table(L, names, [L](kvl::idstring name) { lua_pushstring(L, name.c_str()); });
}

} // namespace mass_unit_stubs
} // namespace

void MassUnitManagerInterface::register_script_methods(kvl::script::ClassBinding<MassUnitManagerInterface>& binding) {
    using I = MassUnitManagerInterface;
    binding.function("spawn_unit", kvl::lua_guarded<mass_unit_stubs::spawn_unit>);
    binding.method<&I::can_spawn_unit>("can_spawn_unit");
    binding.method<&I::enabled>("enabled");
    binding.method<&I::set_enabled>("set_enabled");
    binding.method<&I::frozen>("frozen");
    binding.method<static_cast<void (I::*)(bool)>(&I::freeze)>("freeze");
    binding.function("jump", kvl::lua_guarded<mass_unit_stubs::jump>);
    binding.method<&I::save>("save");
    binding.function("load", kvl::lua_guarded<mass_unit_stubs::load>);
    binding.function("list", kvl::lua_guarded<mass_unit_stubs::list>);
    binding.function("unit_positions", kvl::lua_guarded<mass_unit_stubs::unit_positions>);
    binding.function("unit_rotations", kvl::lua_guarded<mass_unit_stubs::unit_rotations>);
    binding.function("pool_spawned_types_loaded", kvl::lua_guarded<mass_unit_stubs::pool_spawned_types_loaded>);
    binding.method<&I::delete_all_units>("delete_all_units");
    binding.method<&I::delete_units>("delete_units");
    binding.method<&I::add_external_viewer>("add_external_viewer");
    binding.method<&I::remove_external_viewer>("remove_external_viewer");
    binding.method<&I::set_full_physics_simulation>("set_full_physics_simulation");
    binding.method<&I::set_frequency>("set_frequency");
    binding.method<&I::set_default_frequency>("set_default_frequency");
    binding.method<&I::clear_frequencies>("clear_frequencies");
    binding.method<&I::set_visibility>("set_visibility");
}
