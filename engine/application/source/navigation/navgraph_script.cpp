// The script class "NavGraph". Points from scripts are checked finite at
// the door; "in" methods take script points to graph space and "out"
// methods give graph points back as script points.
#include "navigation/navgraph.h"
#include "korvelx/collections/symboltable.h"

#include "physics/physicssettings.h"
#include "physics/queries/raycast_query.h"
#include "world/unit.h"

#include "korvelx/drawing/line_object_pair.h"
#include "korvelx/korvel.h"
#include "korvelx/script/binding/convert.h"
#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/binding/number_arguments.h"
#include "korvelx/script/binding/reference_cast.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/files/archive.h"
#include "korvelx/utility/files/virtual_filesystem.h"

#include "lua.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {
namespace navgraph_stubs {

using kvl::Vector3;
using kvl::script::finite_number;
using kvl::script::finite_vector;
using kvl::script::number_at_least;

struct Call {
    lua_State* L;
    std::string name;
    NavGraph& graph;

    Call(lua_State* state, const char* method)
        : L(state), name(std::string("NavGraph:") + method),
          graph(*kvl::script::stub_object<NavGraph>(state, method)) {}

    Vector3 point(int index) const { return finite_vector(L, index, name.c_str(), "point"); }
    Vector3 graph_point(int index) const { return graph.graph_point(point(index)); }
    float number(int index, const char* what) const { return finite_number(L, index, name.c_str(), what); }
    float at_least(int index, const char* what, float low) const {
        return number_at_least(L, index, name.c_str(), what, low);
    }
    int32_t integer(int index, const char* what) const {
        return static_cast<int32_t>(
            kvl::script::number_in_range(L, index, name.c_str(), what, -2147483520.0f, 2147483520.0f));
    }
    // A live unit, or null for a dead handle or nil; other values are the
    // script's mistake.
    const Unit* unit(int index) const {
        const int type = lua_type(L, index);
        if (type != LUA_TUSERDATA && type != LUA_TNIL && type != LUA_TNONE)
            kvl::script::refuse_argument(L, name.c_str(), index, "unit", "a unit",
                                         kvl::script::argument_text(L, index));
        return kvl::script::reference_cast<Unit>(L, index);
    }
    NavGraph::Corners corners(int first) const {
        return {point(first), point(first + 1), point(first + 2), point(first + 3)};
    }
    // A path table of points.
    std::vector<Vector3> path(int index) const {
        if (!lua_istable(L, index))
            kvl::script::refuse_argument(L, name.c_str(), index, "path", "a table of points",
                                         kvl::script::argument_text(L, index));
        std::vector<Vector3> points;
        const int n = static_cast<int>(lua_objlen(L, index));
        for (int i = 1; i <= n; ++i) {
            lua_rawgeti(L, index, i);
            points.push_back(finite_vector(L, -1, name.c_str(), "path point"));
            lua_pop(L, 1);
        }
        return points;
    }
    // The optional first and last entries of a path (1 and n + 1 when absent).
    void range(int index, size_t n, int32_t& first, int32_t& last) const {
        first = lua_isnoneornil(L, index) ? 1 : integer(index, "first");
        last = lua_isnoneornil(L, index + 1) ? static_cast<int32_t>(n) + 1 : integer(index + 1, "last");
    }
    int push_points(const std::vector<Vector3>& points, bool to_script) const {
        lua_createtable(L, static_cast<int>(points.size()), 0);
        for (size_t i = 0; i < points.size(); ++i) {
            kvl::script::push_vector3(L, to_script ? graph.script_point(points[i]) : points[i]);
            lua_rawseti(L, -2, static_cast<int>(i + 1));
        }
        return 1;
    }
    int push_nodes(const std::vector<uint32_t>& nodes) const {
        std::vector<Vector3> points;
        for (const uint32_t n : nodes)
            points.push_back(graph._nodes[n].position);
        return push_points(points, true);
    }
    const NavNode* node_at(int index) const {
        const int32_t found = graph.find_node(graph_point(index));
        return found < 0 ? nullptr : &graph._nodes[static_cast<size_t>(found)];
    }
};

float distance_squared(const Vector3& a, const Vector3& b) {
    const Vector3 d = a - b;
    return kvl::dot(d, d);
}

// The live, usable nodes among the found ones that pass, nearest to p first.
template <class Keep>
std::vector<uint32_t> nearest_first(const NavGraph& graph, std::vector<uint32_t> found, const Vector3& p,
                                    Keep keep) {
    std::erase_if(found, [&](uint32_t n) {
        const NavNode& node = graph._nodes[n];
        return node.type == NAV_FREE || node.disabled || !keep(node.position);
    });
    std::sort(found.begin(), found.end(), [&](uint32_t a, uint32_t b) {
        return distance_squared(graph._nodes[a].position, p) < distance_squared(graph._nodes[b].position, p);
    });
    return found;
}

int set_reference_object(lua_State* L) {
    Call call(L, "set_reference_object");
    call.graph.set_reference_object(kvl::script::reference_cast<kvl::Object3D>(L, 2));
    return 0;
}

int local_to_world(lua_State* L) {
    Call call(L, "local_to_world");
    return kvl::script::push_vector3(L, call.graph.local_to_world(call.point(2)));
}

int world_to_local(lua_State* L) {
    Call call(L, "world_to_local");
    return kvl::script::push_vector3(L, call.graph.world_to_local(call.point(2)));
}

int set_local_mode(lua_State* L) {
    Call call(L, "set_local_mode");
    call.graph._local_mode = lua_toboolean(L, 2) != 0;
    return 0;
}

int add_link(lua_State* L) {
    Call call(L, "add_link");
    call.graph.add_link(call.point(2), call.point(3));
    return 0;
}

int remove_link(lua_State* L) {
    Call call(L, "remove_link");
    call.graph.remove_link(call.point(2), call.point(3));
    return 0;
}

int remove_node(lua_State* L) {
    Call call(L, "remove_node");
    call.graph.remove_node(call.point(2));
    return 0;
}

int set_one_way(lua_State* L) {
    Call call(L, "set_one_way");
    call.graph.set_one_way(call.point(2), call.point(3));
    return 0;
}

int clear_manual(lua_State* L) {
    Call(L, "clear_manual").graph.clear_manual();
    return 0;
}

int add_static(lua_State* L) {
    Call call(L, "add_static");
    call.graph.add_static(call.point(2));
    return 0;
}

int build_static(lua_State* L) {
    Call(L, "build_static").graph.build_static();
    return 0;
}

int clear_static(lua_State* L) {
    Call(L, "clear_static").graph.clear_static();
    return 0;
}

int remove_dynamic(lua_State* L) {
    Call call(L, "remove_dynamic");
    call.graph.remove_dynamic(call.unit(2));
    return 0;
}

int move_dynamic(lua_State* L) {
    Call call(L, "move_dynamic");
    call.graph.move_dynamic(call.unit(2), call.integer(3, "id"), call.corners(4));
    return 0;
}

int add_dynamic(lua_State* L) {
    Call call(L, "add_dynamic");
    call.graph.add_dynamic(call.unit(2), call.corners(3));
    return 0;
}

int disable_temporary(lua_State* L) {
    Call call(L, "disable_temporary");
    call.graph.disable_temporary(call.point(2), call.point(3), call.number(4, "seconds"));
    return 0;
}

int manual_nodes(lua_State* L) {
    Call call(L, "manual_nodes");
    std::vector<uint32_t> nodes;
    for (uint32_t i = 0; i < call.graph._nodes.size(); ++i)
        if (call.graph._nodes[i].type == NAV_MANUAL)
            nodes.push_back(i);
    return call.push_nodes(nodes);
}

int neighbors(lua_State* L) {
    Call call(L, "neighbors");
    std::vector<uint32_t> targets;
    if (const NavNode* node = call.node_at(2))
        for (uint32_t s = 0; s < node->link_count; ++s)
            targets.push_back(node->links[s].target);
    return call.push_nodes(targets);
}

int find_close(lua_State* L) {
    Call call(L, "find_close");
    NavGraph& graph = call.graph;
    const Vector3 p = call.graph_point(2);
    const bool reach = lua_toboolean(L, 3) != 0;
    const int top = lua_gettop(L);
    int next = 4;
    Unit* ignored = nullptr;
    if (next <= top && (ignored = kvl::script::reference_cast<Unit>(L, next)))
        ++next;
    kvl::ScriptRef filter;
    bool has_filter = false;
    if (next <= top && lua_isfunction(L, next)) {
        filter = kvl::ScriptRef(L, next);
        has_filter = true;
        ++next;
    }
    float radius = 5000.0f;
    if (next <= top && lua_type(L, next) == LUA_TSTRING && std::string(lua_tostring(L, next)) == "radius") {
        radius = call.at_least(next + 1, "radius", 0.0f);
        next += 2;
    }
    NavGraph::Exclusions excluded;
    NavGraph::Blockers blockers;
    graph.parse_search_arguments(L, next, top, call.name.c_str(), excluded, blockers);
    // The ignored unit is the graph's for this call only, also when the
    // search raises.
    struct Ignore {
        NavGraph& graph;
        ~Ignore() { graph._ignore_unit = nullptr; }
    } ignore{graph};
    graph._ignore_unit = ignored;
    const int32_t found = graph.find_nearest(p, reach, excluded, blockers, radius, has_filter ? &filter : nullptr);
    if (found < 0) {
        lua_pushnil(L);
        return 1;
    }
    return kvl::script::push_vector3(L, graph.script_point(graph._nodes[static_cast<size_t>(found)].position));
}

int find_sphere(lua_State* L) {
    Call call(L, "find_sphere");
    const Vector3 p = call.graph_point(2);
    const float r = call.at_least(3, "radius", 0.0f);
    std::vector<uint32_t> found;
    call.graph._lookup_grid.cells_near(p, r, found);
    return call.push_nodes(
        nearest_first(call.graph, found, p, [&](const Vector3& q) { return distance_squared(q, p) < r * r; }));
}

int find_cylinder(lua_State* L) {
    Call call(L, "find_cylinder");
    const Vector3 p = call.graph_point(2);
    const float r = call.at_least(3, "radius", 0.0f);
    const float h = call.number(4, "height");
    std::vector<uint32_t> column;
    call.graph._lookup_grid.entries_in_column(p, r, h, column);
    return call.push_nodes(nearest_first(call.graph, column, p, [](const Vector3&) { return true; }));
}

int island(lua_State* L) {
    Call call(L, "island");
    const NavNode* node = call.node_at(2);
    return kvl::script::push_number(L, node ? static_cast<float>(node->island) : -1.0f);
}

int connected(lua_State* L) {
    Call call(L, "connected");
    const int32_t found = call.graph.find_node(call.graph_point(2));
    bool answer = false;
    if (found >= 0) {
        const NavNode& node = call.graph._nodes[static_cast<size_t>(found)];
        answer = node.type != NAV_FREE && !node.disabled &&
                 call.graph.has_connected_group(static_cast<uint32_t>(found));
    }
    return kvl::script::push_bool(L, answer);
}

int enabled(lua_State* L) {
    Call call(L, "enabled");
    const NavNode* node = call.node_at(2);
    return kvl::script::push_bool(L, node && node->type != NAV_FREE && !node->disabled);
}

int search(lua_State* L) {
    Call call(L, "search");
    const Vector3 from = call.graph_point(2);
    const Vector3 to = call.graph_point(3);
    NavGraph::Exclusions excluded;
    NavGraph::Blockers blockers;
    call.graph.parse_search_arguments(L, 4, lua_gettop(L), call.name.c_str(), excluded, blockers);
    std::vector<Vector3> path;
    call.graph.find_path(from, to, excluded, blockers, path);
    return call.push_points(path, true);
}

int validate_path(lua_State* L) {
    Call call(L, "validate_path");
    const std::vector<Vector3> path = call.path(2);
    int32_t first = 0, last = 0;
    call.range(3, path.size(), first, last);
    return kvl::script::push_bool(L, call.graph.validate_path(path, first, last));
}

int debug_draw_path(lua_State* L) {
    Call call(L, "debug_draw_path");
    const std::vector<Vector3> path = call.path(2);
    int32_t first = 0, last = 0;
    call.range(3, path.size(), first, last);
    if (kvl::LineObjectPair* lines = kvl::Korvel::timed_lines())
        NavGraph::debug_draw_path(lines->current(), path, first, last);
    return 0;
}

int set_slot_mask(lua_State* L) {
    Call call(L, "set_slot_mask");
    call.graph._slot_mask = SlotMask::from_script_arguments(L, 2, lua_gettop(L));
    return 0;
}

int set_slam_slot_mask(lua_State* L) {
    Call call(L, "set_slam_slot_mask");
    call.graph._slam_slot_mask = SlotMask::from_script_arguments(L, 2, lua_gettop(L));
    return 0;
}

int ray_type(lua_State* L) {
    Call call(L, "ray_type");
    PhysicsSettings* settings = PhysicsSettings::instance();
    return kvl::script::push_text(
        L, settings ? settings->ray_type_text(call.graph._ray_include, call.graph._ray_exclude) : std::string());
}

int set_ray_type(lua_State* L) {
    Call call(L, "set_ray_type");
    const std::string text = kvl::script::string_at(L, 2);
    // Each word becomes a name, which has to fit a page of the symbol table.
    if (text.size() >= static_cast<size_t>(kvl::SymbolTable::BUFFER_SIZE))
        kvl::script::refuse_argument(L, call.name.c_str(), 2, "ray types", "fewer than 65536 bytes",
                                     std::to_string(text.size()) + " bytes");
    if (PhysicsSettings* settings = PhysicsSettings::instance())
        settings->ray_type_masks(text, call.graph._ray_include, call.graph._ray_exclude);
    return 0;
}

int set_ray_height(lua_State* L) {
    Call call(L, "set_ray_height");
    const float low = call.number(2, "low");
    const float high = call.number(3, "high");
    const int32_t count = call.integer(4, "count");
    call.graph._ray_height_low = low;
    call.graph._ray_height_high = high;
    call.graph._ray_count = count;
    return 0;
}

int set_sphere_cast_radius(lua_State* L) {
    Call call(L, "set_sphere_cast_radius");
    call.graph._sphere_cast_radius = call.at_least(2, "radius", 0.0f);
    return 0;
}

int set_slam(lua_State* L) {
    Call call(L, "set_slam");
    const float up = call.number(2, "up");
    const float down = call.number(3, "down");
    call.graph._slam_up = up;
    call.graph._slam_down = down;
    return 0;
}

int set_autolink(lua_State* L) {
    Call call(L, "set_autolink");
    const float distance = call.at_least(2, "distance", 0.0f);
    const float max_cos = call.number(3, "max cosine");
    call.graph._autolink_distance = distance;
    call.graph._autolink_max_cos = max_cos;
    return 0;
}

int set_walk_test_parameters(lua_State* L) {
    Call call(L, "set_walk_test_parameters");
    // A step of 0 or less would leave the step test dividing by it.
    const float step = kvl::script::number_above(L, 2, call.name.c_str(), "step", 0.0f);
    const float up = call.number(3, "max up");
    const float drop = call.number(4, "max drop");
    const float radius = lua_isnoneornil(L, 5) ? 0.0f : call.at_least(5, "radius", 0.0f);
    call.graph._walk_step = step;
    call.graph._walk_max_up = up;
    call.graph._walk_max_drop = drop;
    call.graph._walk_radius = radius;
    return 0;
}

int set_max_search_nodes(lua_State* L) {
    Call call(L, "set_max_search_nodes");
    call.graph._max_search_nodes = call.integer(2, "count");
    return 0;
}

kvl::VirtualFileSystem& files(const Call& call) {
    kvl::VirtualFileSystem* files = kvl::VirtualFileSystem::instance();
    if (!files)
        throw kvl::LuaRuntimeError("[Lua] " + call.name + " has no file system");
    return *files;
}

int save(lua_State* L) {
    Call call(L, "save");
    const std::string name = kvl::script::string_at(L, 2);
    call.graph.save_file(files(call), name);
    return 0;
}

int load(lua_State* L) {
    Call call(L, "load");
    const std::string name = kvl::script::string_at(L, 2);
    const Vector3 offset = lua_isnoneornil(L, 3) ? Vector3{0, 0, 0} : call.point(3);
    kvl::Archive archive = files(call).open(name, "r", "", 0);
    if (!kvl::is_valid_archive(archive))
        throw kvl::ErrorWithCStack("[NavGraph] Cannot open " + name);
    call.graph.load(archive, offset);
    return 0;
}

int shape_cast(lua_State* L) {
    Call call(L, "shape_cast");
    OverlapQuery query = call.graph.make_shape_query("NavGraph::script_shape_cast");
    return kvl::script::push_bool(L, call.graph.shape_cast(query, call.point(2), call.point(3), true));
}

int step_test(lua_State* L) {
    Call call(L, "step_test");
    RaycastQuery query;
    call.graph.make_ray_query(query, "NavGraph::script_step_test", false);
    return kvl::script::push_bool(L, call.graph.step_test(query, call.point(2), call.point(3)));
}

} // namespace navgraph_stubs
} // namespace

void NavGraph::register_script_methods(kvl::script::ClassBinding<NavGraph>& binding) {
    namespace stubs = navgraph_stubs;
    binding.function("set_reference_object", kvl::lua_guarded<stubs::set_reference_object>);
    binding.function("local_to_world", kvl::lua_guarded<stubs::local_to_world>);
    binding.function("world_to_local", kvl::lua_guarded<stubs::world_to_local>);
    binding.function("set_local_mode", kvl::lua_guarded<stubs::set_local_mode>);
    binding.function("add_link", kvl::lua_guarded<stubs::add_link>);
    binding.function("remove_link", kvl::lua_guarded<stubs::remove_link>);
    binding.function("remove_node", kvl::lua_guarded<stubs::remove_node>);
    binding.function("set_one_way", kvl::lua_guarded<stubs::set_one_way>);
    binding.function("clear_manual", kvl::lua_guarded<stubs::clear_manual>);
    binding.function("add_static", kvl::lua_guarded<stubs::add_static>);
    binding.function("build_static", kvl::lua_guarded<stubs::build_static>);
    binding.function("clear_static", kvl::lua_guarded<stubs::clear_static>);
    binding.function("remove_dynamic", kvl::lua_guarded<stubs::remove_dynamic>);
    binding.function("move_dynamic", kvl::lua_guarded<stubs::move_dynamic>);
    binding.function("add_dynamic", kvl::lua_guarded<stubs::add_dynamic>);
    binding.function("disable_temporary", kvl::lua_guarded<stubs::disable_temporary>);
    binding.function("manual_nodes", kvl::lua_guarded<stubs::manual_nodes>);
    binding.function("neighbors", kvl::lua_guarded<stubs::neighbors>);
    binding.function("find_close", kvl::lua_guarded<stubs::find_close>);
    binding.function("find_sphere", kvl::lua_guarded<stubs::find_sphere>);
    binding.function("find_cylinder", kvl::lua_guarded<stubs::find_cylinder>);
    binding.function("island", kvl::lua_guarded<stubs::island>);
    binding.function("connected", kvl::lua_guarded<stubs::connected>);
    binding.function("enabled", kvl::lua_guarded<stubs::enabled>);
    binding.function("search", kvl::lua_guarded<stubs::search>);
    binding.function("validate_path", kvl::lua_guarded<stubs::validate_path>);
    binding.function("debug_draw_path", kvl::lua_guarded<stubs::debug_draw_path>);
    binding.function("set_slot_mask", kvl::lua_guarded<stubs::set_slot_mask>);
    binding.function("set_slam_slot_mask", kvl::lua_guarded<stubs::set_slam_slot_mask>);
    binding.function("ray_type", kvl::lua_guarded<stubs::ray_type>);
    binding.function("set_ray_type", kvl::lua_guarded<stubs::set_ray_type>);
    binding.function("set_ray_height", kvl::lua_guarded<stubs::set_ray_height>);
    binding.function("set_sphere_cast_radius", kvl::lua_guarded<stubs::set_sphere_cast_radius>);
    binding.function("set_slam", kvl::lua_guarded<stubs::set_slam>);
    binding.function("set_autolink", kvl::lua_guarded<stubs::set_autolink>);
    binding.function("set_walk_test_parameters", kvl::lua_guarded<stubs::set_walk_test_parameters>);
    binding.function("set_max_search_nodes", kvl::lua_guarded<stubs::set_max_search_nodes>);
    binding.function("save", kvl::lua_guarded<stubs::save>);
    binding.function("load", kvl::lua_guarded<stubs::load>);
    binding.function("shape_cast", kvl::lua_guarded<stubs::shape_cast>);
    binding.function("step_test", kvl::lua_guarded<stubs::step_test>);
}
