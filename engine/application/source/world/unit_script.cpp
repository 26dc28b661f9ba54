// The script class "Unit".
#include "world/unit.h"

#include "physics/query_script.h"

#include "korvelx/script/binding/convert.h"
#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/script/values/rotation_script.h"
#include "korvelx/script/values/value_support.h"
#include "korvelx/script/values/vector3_script.h"

namespace {
namespace unit_stubs {

Unit& self(lua_State* L, const char* method) { return *kvl::script::stub_object<Unit>(L, method); }

// The rotation of the unit's transform.
int rotation(lua_State* L) {
    const Unit& unit = self(L, "rotation");
    kvl::script::Stack results(L);
    results.push_rotation(kvl::GQuat::from_matrix(unit.transform()));
    return results.num_values();
}

// Bodies come with the scene model.
int num_bodies(lua_State* L) {
    self(L, "num_bodies");
    lua_pushinteger(L, 0);
    return 1;
}

// warp_to(position, rotation)
int warp_to(lua_State* L) {
    Unit& unit = self(L, "warp_to");
    const kvl::Vector3 position = kvl::script::values::value_copy_of<kvl::ScriptVector3>(L, 2);
    const kvl::GQuat rotation = kvl::script::values::value_copy_of<kvl::ScriptGQuat>(L, 3);
    unit.warp_to(position, rotation);
    return 0;
}

// set_driving("animation" | "script" | "orientation_object")
int set_driving(lua_State* L) {
    Unit& unit = self(L, "set_driving");
    unit.set_driving(kvl::script::string_argument(L, 2));
    return 0;
}

// A property read by a function of its own: named in "__properties" too.
void add_property_function(kvl::script::ClassBinding<Unit>& binding, const char* name, lua_CFunction function) {
    binding.function(name, function);
    lua_State* L = binding.state();
    lua_getfield(L, binding.table(), "__properties");
    lua_pushstring(L, name);
    lua_rawseti(L, -2, static_cast<int>(lua_objlen(L, -2)) + 1);
    lua_pop(L, 1);
}

} // namespace unit_stubs
} // namespace

void Unit::register_script_methods(kvl::script::ClassBinding<Unit>& binding) {
    binding.property<&Unit::name>("name");
    binding.property<&Unit::type_name>("type");
    unit_stubs::add_property_function(binding, "rotation", kvl::lua_guarded<unit_stubs::rotation>);
    binding.property<&Unit::enabled>("enabled");
    unit_stubs::add_property_function(binding, "num_bodies", kvl::lua_guarded<unit_stubs::num_bodies>);
    binding.property_writer<&Unit::set_visible>("set_visible");
    binding.function("warp_to", kvl::lua_guarded<unit_stubs::warp_to>);
    binding.function("set_driving", kvl::lua_guarded<unit_stubs::set_driving>);
    register_unit_query_methods(binding);
}
