// The script class "World".
#include "world/world.h"

#include "culling/culling_octree.h"
#include "gui/gui.h"
#include "scene/scene_manager_methods.h"

#include "particlesystem/effect_manager.h"
#include "physics/physiceffects/physic_effect_script.h"
#include "physics/queries/query_script.h"

#include "physics/physics.h"
#include "physics/physicssettings.h"
#include "physics/scene.h"
#include "particlesystem/physx/physx_fluid_manager.h"
#include "world/unit.h"
#include "world/unit_manager.h"

#include "korvelx/drawing/occlusion_manager.h"
#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/script/values/rotation_script.h"
#include "korvelx/script/values/value_support.h"
#include "korvelx/script/values/vector3_script.h"

#include "lauxlib.h"

#include <string>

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

// set_gravity(vector): the world's and its physics scene's.
int set_gravity(lua_State* L) {
    World& world = self(L, "set_gravity");
    world.set_gravity(kvl::script::values::value_copy_of<kvl::ScriptVector3>(L, 2));
    return 0;
}

int gravity(lua_State* L) {
    kvl::ScriptVector3 value(self(L, "gravity").gravity());
    kvl::script::Stack results(L);
    results.push_object(&value);
    return results.num_values();
}

// set_physics_timing(step_length, max_steps)
int set_physics_timing(lua_State* L) {
    World& world = self(L, "set_physics_timing");
    const lua_Number step_length = luaL_checknumber(L, 2);
    const lua_Number max_steps = luaL_checknumber(L, 3);
    // Steps the solver cannot integrate are refused here, before any scene.
    if (!(step_length >= PhysicsScene::min_step_length && step_length <= PhysicsScene::max_step_length))
        return luaL_error(L, "set_physics_timing: step_length must be greater than 0, from 0.001 to 0.25 seconds");
    if (!(max_steps >= 1 && max_steps <= PhysicsScene::max_step_count))
        return luaL_error(L, "set_physics_timing: max_steps must be greater than 0, from 1 to 100");
    if (PhysicsScene* scene = world.physics_scene())
        scene->set_timings(static_cast<float>(step_length), static_cast<int32_t>(max_steps));
    return 0;
}

// {step_length = , max_steps = }: -1.0 and -1 without a scene.
int physics_timing(lua_State* L) {
    const PhysicsScene* scene = self(L, "physics_timing").physics_scene();
    lua_createtable(L, 0, 2);
    lua_pushnumber(L, scene ? scene->step_length() : -1.0f);
    lua_setfield(L, -2, "step_length");
    lua_pushinteger(L, scene ? scene->max_steps() : -1);
    lua_setfield(L, -2, "max_steps");
    return 1;
}

int set_physics_quality(lua_State* L) {
    self(L, "set_physics_quality");
    if (PhysicsSettings* settings = PhysicsSettings::instance())
        settings->set_physics_quality(static_cast<int32_t>(luaL_checkinteger(L, 2)));
    return 0;
}

int physics_quality(lua_State* L) {
    self(L, "physics_quality");
    const PhysicsSettings* settings = PhysicsSettings::instance();
    lua_pushinteger(L, settings ? settings->physics_quality() : 0);
    return 1;
}

int recommended_physics_quality(lua_State* L) {
    self(L, "recommended_physics_quality");
    const Physics* physics = Physics::instance();
    lua_pushinteger(L, physics && physics->uses_hardware() ? 1 : 0);
    return 1;
}

int has_physx_card(lua_State* L) {
    self(L, "has_physx_card");
    const Physics* physics = Physics::instance();
    lua_pushboolean(L, physics && physics->hardware_present());
    return 1;
}


// A count from a script: a whole number of units, at least one.
int32_t unit_count_argument(lua_State* L, int index) {
    const lua_Number count = luaL_checknumber(L, index);
    if (!(count >= 1 && count <= 1e6) || count != static_cast<lua_Number>(static_cast<int32_t>(count)))
        luaL_error(L, "set_slot_policy: a unit count must be a whole number from 1 to 1000000");
    return static_cast<int32_t>(count);
}

float seconds_argument(lua_State* L, int index) {
    const lua_Number seconds = luaL_checknumber(L, index);
    if (!(seconds > 0 && seconds <= 1e7))
        luaL_error(L, "set_slot_policy: seconds must be a finite number above 0");
    return static_cast<float>(seconds);
}

// set_slot_policy(slot, "infinite")
// set_slot_policy(slot, "limited", count)
// set_slot_policy(slot, "dual_limited", low, high)
// set_slot_policy(slot, "timed", seconds)
// set_slot_policy(slot, "timed_limited", count, seconds)
// The oldest units past the limit go at once, as they would at a spawn.
int set_slot_policy(lua_State* L) {
    World& world = self(L, "set_slot_policy");
    const lua_Number slot = luaL_checknumber(L, 2);
    if (!(slot >= 0 && slot < SlotMask::NUM_SLOTS) || slot != static_cast<lua_Number>(static_cast<int32_t>(slot)))
        return luaL_error(L, "set_slot_policy: the slot must be a whole number from 0 to 63");
    const std::string kind = luaL_checkstring(L, 3);
    int32_t low = 0;
    int32_t high = 0;
    float seconds = 0.0f;
    SlotPolicyKind policy = SlotPolicyKind::INFINITE;
    if (kind == "infinite") {
    } else if (kind == "limited") {
        policy = SlotPolicyKind::LIMITED;
        high = unit_count_argument(L, 4);
    } else if (kind == "dual_limited") {
        policy = SlotPolicyKind::DUAL_LIMITED;
        low = unit_count_argument(L, 4);
        high = unit_count_argument(L, 5);
        if (low > high)
            return luaL_error(L, "set_slot_policy: low must not be above high");
    } else if (kind == "timed") {
        policy = SlotPolicyKind::TIMED;
        seconds = seconds_argument(L, 4);
    } else if (kind == "timed_limited") {
        policy = SlotPolicyKind::TIMED_LIMITED;
        high = unit_count_argument(L, 4);
        seconds = seconds_argument(L, 5);
    } else {
        return luaL_error(L, "set_slot_policy: unknown policy \"%s\" (infinite, limited, dual_limited, timed, "
                             "timed_limited)",
                          kind.c_str());
    }
    world.unit_manager().set_slot_policy(static_cast<int32_t>(slot), policy, low, high, seconds);
    return 0;
}

} // namespace world_stubs
} // namespace

PhysxFluidManagerInterface* World::physx_fluid_manager() const {
    return _physics_scene ? &_physics_scene->fluid_manager() : nullptr;
}

void World::register_script_methods(kvl::script::ClassBinding<World>& binding) {
    // The world is a scene: its lights, cameras, animation groups and model
    // locks are those of every scene; the world's own methods follow.
    scene_manager_methods::bind(binding);
    binding.method<&World::unload>("unload");
    binding.method<&World::loaded>("loaded");
    binding.method<&World::unit_manager_script>("unit_manager");
    binding.method<&World::gui>("gui");
    binding.method<&World::gui>("newgui");
    binding.function("spawn_unit", kvl::lua_guarded<world_stubs::spawn_unit>);
    binding.method<&World::delete_unit>("delete_unit");
    binding.method<&World::occlusion_manager>("occlusion_manager");
    binding.method<&World::culling_octree_script>("culling_octree");
    binding.method<&World::effect_manager_script>("effect_manager");
    binding.function("set_gravity", kvl::lua_guarded<world_stubs::set_gravity>);
    binding.function("gravity", kvl::lua_guarded<world_stubs::gravity>);
    binding.function("set_physics_timing", kvl::lua_guarded<world_stubs::set_physics_timing>);
    binding.function("physics_timing", kvl::lua_guarded<world_stubs::physics_timing>);
    binding.function("set_physics_quality", kvl::lua_guarded<world_stubs::set_physics_quality>);
    binding.function("physics_quality", kvl::lua_guarded<world_stubs::physics_quality>);
    binding.function("recommended_physics_quality", kvl::lua_guarded<world_stubs::recommended_physics_quality>);
    binding.function("has_physx_card", kvl::lua_guarded<world_stubs::has_physx_card>);
    binding.function("set_slot_policy", kvl::lua_guarded<world_stubs::set_slot_policy>);
    binding.method<&World::physx_fluid_manager>("physx_fluid_manager");
    register_decal_methods(binding);
    register_world_query_methods(binding);
    register_physic_effect_methods(binding);
}
