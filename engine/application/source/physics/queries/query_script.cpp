#include "physics/queries/query_script.h"

#include "physics/bodies/body.h"
#include "physics/queries/body_finder.h"
#include "physics/queries/query_collectors.h"
#include "physics/queries/raycast_query.h"
#include "world/unit.h"
#include "world/world.h"

#include "korvelx/script/binding/lua_table_collector.h"
#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/binding/reference_cast.h"
#include "korvelx/script/values/value_support.h"
#include "korvelx/script/values/vector3_script.h"
#include "korvelx/script/lua_boundary.h"

namespace {
namespace query_stubs {

int world_cast(lua_State* L, const char* method, bool ballistic, bool all) {
    kvl::script::stub_object<World>(L, method);
    RaycastQuery query;
    query._label = "World::script";
    query.parse_script_arguments(L, 2, lua_gettop(L), ballistic);
    return all ? query.script_cast_all(L) : query.script_cast(L);
}

int unit_cast(lua_State* L, const char* method, bool ballistic) {
    Unit* unit = kvl::script::stub_object<Unit>(L, method);
    RaycastQuery query;
    query._label = "Unit::script";
    query.parse_script_arguments(L, 2, lua_gettop(L), ballistic);
    query._ignore_units.push_back(unit);
    return query.script_cast(L);
}

int world_raycast(lua_State* L) { return world_cast(L, "raycast", false, false); }
int world_raycast_all(lua_State* L) { return world_cast(L, "raycast_all", false, true); }
int world_ballistic_raycast(lua_State* L) { return world_cast(L, "ballistic_raycast", true, false); }
int unit_raycast(lua_State* L) { return unit_cast(L, "raycast", false); }
int unit_ballistic_raycast(lua_State* L) { return unit_cast(L, "ballistic_raycast", true); }

enum class FindKind { UNITS, UNITS_QUICK, BODIES };

// The finder's answer as a new table, nearest first. A unit's own search
// reads the unit itself as the unit to leave out.
int find(lua_State* L, FindKind kind, int first) {
    BodyFinder finder;
    finder.intersect(L, first, lua_gettop(L));
    lua_newtable(L);
    kvl::ScriptRef table(L, -1);
    if (kind == FindKind::BODIES) {
        kvl::LuaTableCollector<ps3_name_collision::Body*> collector(&table);
        finder.find_bodies_sorted(collector);
    } else {
        kvl::LuaTableCollector<Unit*> collector(&table);
        if (kind == FindKind::UNITS)
            finder.find_units_sorted(collector);
        else
            finder.find_units_quick_sorted(collector);
    }
    return 1;
}

int world_find_units(lua_State* L) {
    kvl::script::stub_object<World>(L, "find_units");
    return find(L, FindKind::UNITS, 2);
}
int world_find_units_quick(lua_State* L) {
    kvl::script::stub_object<World>(L, "find_units_quick");
    return find(L, FindKind::UNITS_QUICK, 2);
}
int world_find_bodies(lua_State* L) {
    kvl::script::stub_object<World>(L, "find_bodies");
    return find(L, FindKind::BODIES, 2);
}
int unit_find_units(lua_State* L) {
    kvl::script::stub_object<Unit>(L, "find_units");
    return find(L, FindKind::UNITS, 1);
}
int unit_find_units_quick(lua_State* L) {
    kvl::script::stub_object<Unit>(L, "find_units_quick");
    return find(L, FindKind::UNITS_QUICK, 1);
}
int unit_find_bodies(lua_State* L) {
    kvl::script::stub_object<Unit>(L, "find_bodies");
    return find(L, FindKind::BODIES, 1);
}

// find_phantoms(position[, unit]): phantom bodies at the position, without
// those of the unit.
int world_find_phantoms(lua_State* L) {
    kvl::script::stub_object<World>(L, "find_phantoms");
    const kvl::Vector3 point = kvl::script::values::value_copy_of<kvl::ScriptVector3>(L, 2);
    Unit* ignore = kvl::script::reference_cast<Unit>(L, 3);
    lua_newtable(L);
    kvl::ScriptRef table(L, -1);
    kvl::LuaTableCollector<ps3_name_collision::Body*> collector(&table);
    BodyFinder finder;
    if (ignore) {
        IgnorePhantomUnitCollector skip(&collector, ignore);
        finder.find_bodies_at_point(point, skip);
    } else {
        finder.find_bodies_at_point(point, collector);
    }
    return 1;
}

} // namespace query_stubs
} // namespace

void register_world_query_methods(kvl::script::ClassBinding<World>& binding) {
    binding.function("raycast", kvl::lua_guarded<query_stubs::world_raycast>);
    binding.function("raycast_all", kvl::lua_guarded<query_stubs::world_raycast_all>);
    binding.function("ballistic_raycast", kvl::lua_guarded<query_stubs::world_ballistic_raycast>);
    binding.function("find_units", kvl::lua_guarded<query_stubs::world_find_units>);
    binding.function("find_units_quick", kvl::lua_guarded<query_stubs::world_find_units_quick>);
    binding.function("find_bodies", kvl::lua_guarded<query_stubs::world_find_bodies>);
    binding.function("find_phantoms", kvl::lua_guarded<query_stubs::world_find_phantoms>);
}

void register_unit_query_methods(kvl::script::ClassBinding<Unit>& binding) {
    binding.function("raycast", kvl::lua_guarded<query_stubs::unit_raycast>);
    binding.function("ballistic_raycast", kvl::lua_guarded<query_stubs::unit_ballistic_raycast>);
    binding.function("find_units", kvl::lua_guarded<query_stubs::unit_find_units>);
    binding.function("find_units_quick", kvl::lua_guarded<query_stubs::unit_find_units_quick>);
    binding.function("find_bodies", kvl::lua_guarded<query_stubs::unit_find_bodies>);
}
