// The script class "World".
#include "world/world.h"

#include "world/unit.h"
#include "world/unit_manager.h"

#include "korvelx/drawing/occlusion_manager.h"
#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/script/values/rotation_script.h"
#include "korvelx/script/values/value_support.h"
#include "korvelx/script/values/vector3_script.h"

namespace {
namespace world_stubs {

World& self(lua_State* L, const char* method) { return *kvl::script::stub_object<World>(L, method); }

// spawn_unit(type, position, rotation): the unit, or nil for an unknown type.
int spawn_unit(lua_State* L) {
    World& world = self(L, "spawn_unit");
    const kvl::idstring type = kvl::script::idstring_argument(L, 2);
    const kvl::Vector3 position = kvl::script::values::value_copy_of<kvl::ScriptVector3>(L, 3);
    const kvl::GQuat rotation = kvl::script::values::value_copy_of<kvl::ScriptGQuat>(L, 4);
    Unit* unit = world.spawn_unit(L, type, position, rotation);
    kvl::script::Stack results(L);
    results.push_object(unit);
    return results.num_values();
}

} // namespace world_stubs
} // namespace

void World::register_script_methods(kvl::script::ClassBinding<World>& binding) {
    binding.method<&World::unit_manager_script>("unit_manager");
    binding.function("spawn_unit", kvl::lua_guarded<world_stubs::spawn_unit>);
    binding.method<&World::delete_unit>("delete_unit");
    binding.method<&World::occlusion_manager>("occlusion_manager");
}
