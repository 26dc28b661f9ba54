// The script class "DefaultPhysXMover": the common mover methods, then its
// own properties, writers and methods. Numbers are checked at the door.
#include "physics/movers/default_physx_mover.h"
#include "physics/movers/mover_script_methods.h"

#include "korvelx/script/binding/convert.h"
#include "korvelx/script/binding/number_arguments.h"

#include "lauxlib.h"

namespace {
namespace capsule_stubs {

DefaultPhysXMover& self(lua_State* L, const char* method) {
    return *kvl::script::stub_object<DefaultPhysXMover>(L, method);
}

int standing(lua_State* L) { return kvl::script::push_bool(L, self(L, "standing").standing()); }
int standing_normal(lua_State* L) {
    return kvl::script::push_vector3(L, self(L, "standing_normal").standing_normal());
}
int surface_velocity(lua_State* L) {
    return kvl::script::push_vector3(L, self(L, "surface_velocity").surface_velocity());
}
int surface_angular_velocity(lua_State* L) {
    return kvl::script::push_vector3(L, self(L, "surface_angular_velocity").surface_angular_velocity());
}
int damping(lua_State* L) { return kvl::script::push_number(L, self(L, "damping").damping()); }
int set_damping(lua_State* L) {
    DefaultPhysXMover& mover = self(L, "set_damping");
    mover.set_damping(kvl::script::finite_number(L, 2, "DefaultPhysXMover:set_damping", "damping"));
    return 0;
}
int damp_standing(lua_State* L) { return kvl::script::push_number(L, self(L, "damp_standing").damp_standing()); }
int set_damp_standing(lua_State* L) {
    DefaultPhysXMover& mover = self(L, "set_damp_standing");
    mover.set_damp_standing(kvl::script::finite_number(L, 2, "DefaultPhysXMover:set_damp_standing", "damping"));
    return 0;
}
int restitution(lua_State* L) { return kvl::script::push_number(L, self(L, "restitution").restitution()); }
int set_restitution(lua_State* L) {
    DefaultPhysXMover& mover = self(L, "set_restitution");
    mover.set_restitution(
        kvl::script::number_at_least(L, 2, "DefaultPhysXMover:set_restitution", "restitution", 0.0f));
    return 0;
}
int stiff(lua_State* L) { return kvl::script::push_bool(L, self(L, "stiff").stiff()); }
int set_stiff(lua_State* L) {
    self(L, "set_stiff").set_stiff(lua_toboolean(L, 2) != 0);
    return 0;
}
int uphill_cost(lua_State* L) { return kvl::script::push_number(L, self(L, "uphill_cost").uphill_cost()); }
int set_uphill_cost(lua_State* L) {
    DefaultPhysXMover& mover = self(L, "set_uphill_cost");
    mover.set_uphill_cost(kvl::script::finite_number(L, 2, "DefaultPhysXMover:set_uphill_cost", "cost"));
    return 0;
}
int standing_body(lua_State* L) {
    kvl::script::Stack results(L);
    results.push_object(self(L, "standing_body").standing_body());
    return results.num_values();
}
int velocity(lua_State* L) { return kvl::script::push_vector3(L, self(L, "velocity").velocity()); }
// The value is checked before anything is stored: a NaN kept would fail
// every later update.
int set_velocity(lua_State* L) {
    DefaultPhysXMover& mover = self(L, "set_velocity");
    mover.set_velocity(kvl::script::finite_vector(L, 2, "DefaultPhysXMover:set_velocity", "velocity"));
    return 0;
}
int sampled_velocity(lua_State* L) {
    return kvl::script::push_vector3(L, self(L, "sampled_velocity").sampled_velocity());
}
int jump(lua_State* L) {
    self(L, "jump").jump();
    return 0;
}
// test_penetration(position, target): the pushed target, or nothing.
int test_penetration(lua_State* L) {
    DefaultPhysXMover& mover = self(L, "test_penetration");
    kvl::Vector3 position = kvl::script::finite_vector(L, 2, "DefaultPhysXMover:test_penetration", "position");
    kvl::Vector3 target = kvl::script::finite_vector(L, 3, "DefaultPhysXMover:test_penetration", "target");
    if (!mover.penetration_test(position, target))
        return 0;
    return kvl::script::push_vector3(L, target);
}
// test_collision(from, to): the hit's position and normal, or nothing.
int test_collision(lua_State* L) {
    DefaultPhysXMover& mover = self(L, "test_collision");
    const kvl::Vector3 from = kvl::script::finite_vector(L, 2, "DefaultPhysXMover:test_collision", "from");
    const kvl::Vector3 to = kvl::script::finite_vector(L, 3, "DefaultPhysXMover:test_collision", "to");
    const SweepHit hit = mover.sweep(from, to, false);
    if (!hit.hit)
        return 0;
    kvl::script::push_vector3(L, hit.position);
    kvl::script::push_vector3(L, hit.normal);
    return 2;
}
int set_disable_penetration_check(lua_State* L) {
    self(L, "set_disable_penetration_check").set_disable_penetration_check(lua_toboolean(L, 2) != 0);
    return 0;
}
int set_high_quality(lua_State* L) {
    self(L, "set_high_quality").set_high_quality(lua_toboolean(L, 2) != 0);
    return 0;
}

} // namespace capsule_stubs
} // namespace

void DefaultPhysXMover::register_script_methods(kvl::script::ClassBinding<DefaultPhysXMover>& binding) {
    register_common_script_methods(binding);
    binding.property_function("standing", kvl::lua_guarded<capsule_stubs::standing>);
    binding.property_function("standing_normal", kvl::lua_guarded<capsule_stubs::standing_normal>);
    binding.property_function("surface_velocity", kvl::lua_guarded<capsule_stubs::surface_velocity>);
    binding.property_function("surface_angular_velocity", kvl::lua_guarded<capsule_stubs::surface_angular_velocity>);
    binding.property_function("damping", kvl::lua_guarded<capsule_stubs::damping>);
    binding.property_writer_function("set_damping", kvl::lua_guarded<capsule_stubs::set_damping>);
    binding.property_function("damp_standing", kvl::lua_guarded<capsule_stubs::damp_standing>);
    binding.property_writer_function("set_damp_standing", kvl::lua_guarded<capsule_stubs::set_damp_standing>);
    binding.property_function("restitution", kvl::lua_guarded<capsule_stubs::restitution>);
    binding.property_writer_function("set_restitution", kvl::lua_guarded<capsule_stubs::set_restitution>);
    binding.property_function("stiff", kvl::lua_guarded<capsule_stubs::stiff>);
    binding.property_writer_function("set_stiff", kvl::lua_guarded<capsule_stubs::set_stiff>);
    binding.property_function("uphill_cost", kvl::lua_guarded<capsule_stubs::uphill_cost>);
    binding.property_writer_function("set_uphill_cost", kvl::lua_guarded<capsule_stubs::set_uphill_cost>);
    binding.property_function("standing_body", kvl::lua_guarded<capsule_stubs::standing_body>);
    binding.property_function("velocity", kvl::lua_guarded<capsule_stubs::velocity>);
    binding.property_writer_function("set_velocity", kvl::lua_guarded<capsule_stubs::set_velocity>);
    binding.property_function("sampled_velocity", kvl::lua_guarded<capsule_stubs::sampled_velocity>);
    binding.function("jump", kvl::lua_guarded<capsule_stubs::jump>);
    binding.function("test_penetration", kvl::lua_guarded<capsule_stubs::test_penetration>);
    binding.function("test_collision", kvl::lua_guarded<capsule_stubs::test_collision>);
    binding.function("set_disable_penetration_check", kvl::lua_guarded<capsule_stubs::set_disable_penetration_check>);
    binding.function("set_high_quality", kvl::lua_guarded<capsule_stubs::set_high_quality>);
}
