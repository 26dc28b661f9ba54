// The fluid managers' script methods: the first argument is the manager.
// Both only queue: what they ask for happens at the next physics update.
#include "particlesystem/physx/physx_fluid_manager.h"

#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/binding/number_arguments.h"
#include "korvelx/script/lua_boundary.h"

namespace {
namespace fluid_stubs {

// spawn_emitter(name, position, rotation): a missing name is the empty one,
// which no fluid defines.
template <class Manager>
int spawn_emitter(lua_State* L) {
    Manager& manager = *kvl::script::stub_object<Manager>(L, "spawn_emitter");
    const kvl::idstring name = kvl::script::idstring_argument(L, 2);
    const kvl::Vector3 position =
        kvl::script::finite_vector(L, 3, "PhysxFluidManager:spawn_emitter", "position");
    const kvl::GQuat rotation =
        kvl::script::finite_rotation(L, 4, "PhysxFluidManager:spawn_emitter", "rotation");
    manager.spawn_emitter(name, position, rotation);
    return 0;
}

// load(name, [force])
template <class Manager>
int load(lua_State* L) {
    Manager& manager = *kvl::script::stub_object<Manager>(L, "load");
    manager.load(kvl::script::idstring_argument(L, 2), lua_toboolean(L, 3) != 0);
    return 0;
}

} // namespace fluid_stubs
} // namespace

void PhysxFluidManager::register_script_methods(kvl::script::ClassBinding<PhysxFluidManager>& binding) {
    binding.function("spawn_emitter", kvl::lua_guarded<fluid_stubs::spawn_emitter<PhysxFluidManager>>);
    binding.function("load", kvl::lua_guarded<fluid_stubs::load<PhysxFluidManager>>);
}

void NilPhysxFluidManager::register_script_methods(kvl::script::ClassBinding<NilPhysxFluidManager>& binding) {
    binding.function("spawn_emitter", kvl::lua_guarded<fluid_stubs::spawn_emitter<NilPhysxFluidManager>>);
    binding.function("load", kvl::lua_guarded<fluid_stubs::load<NilPhysxFluidManager>>);
}
