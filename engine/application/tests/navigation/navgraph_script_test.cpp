// The script class "NavGraph" from Lua, reached through the search
// service's "nav", over a ground with a crate on the physics library.
#include "nav_world_fixture.h"

#include "../world/world_script_support.h"

#include "world/script_search.h"

#include "korvelx/utility/timers/timer_manager.h"

#include <string>

namespace nav_test {
namespace script {

using world_test::eval;
using world_test::run;
using world_test::script_error;

// A 9 x 9 lattice 100 apart from -400 to 400 on the ground, but for the
// crate's place at the centre (a crate from -50 to 50, 100 high).
class NavGraphScripts : public NavWorld {
protected:
    NavGraphScripts() {
        build({ground_box({-1000, -1000, 0}, {1000, 1000, 0}), {"crate", {-50, -50, 0}, {50, 50, 100}}});
        search.push(L);
        lua_setglobal(L, "Search");
        run(L, R"(
            nav = Search:nav("ground")
            nav:set_autolink(150, 0.8)
            for ix = -4, 4 do
                for iy = -4, 4 do
                    if ix ~= 0 or iy ~= 0 then nav:add_static(Vector3(ix * 100, iy * 100, 0)) end
                end
            end
            nav:build_static()
            function near_crate(p) return math.abs(p.x) < 75 and math.abs(p.y) < 75 end
        )");
    }
    NavGraph& graph_of(const char* name) { return search.nav(kvl::idstring(name)); }
    ScriptSearch search;
};

TEST_F(NavGraphScripts, NavKeepsOneGraphAName) {
    EXPECT_EQ(eval(L, "Search:nav('ground') == nav"), "true");
    EXPECT_EQ(eval(L, "Search:nav('other') == nav"), "false");
    EXPECT_EQ(eval(L, "nav.type_name"), "NavGraph");
    EXPECT_EQ(search.num_graphs(), 2u);
    EXPECT_EQ(graph_of("ground")._nodes.size(), 80u);
}

TEST_F(NavGraphScripts, SearchGoesRoundTheCrateAndValidates) {
    run(L, R"(
        path = nav:search(Vector3(-400, 0, 0), Vector3(400, 0, 0))
        assert(#path >= 4, "a path of " .. #path)
        assert(path[1] == Vector3(-400, 0, 0) and path[#path] == Vector3(400, 0, 0))
        for _, p in ipairs(path) do assert(not near_crate(p), tostring(p)) end
        assert(nav:validate_path(path, 2, #path))
        assert(not nav:validate_path({Vector3(-400, 0, 0), Vector3(400, 0, 0)}, 1, 3))
        nav:debug_draw_path(path)
        -- A sphere of exclusion across the lattice's middle row leaves no way.
        assert(#nav:search(Vector3(-400, 0, 0), Vector3(400, 0, 0), "sphere", Vector3(0, 0, 0), 5000) == 0)
    )");
}

TEST_F(NavGraphScripts, NeighborsIslandsAndProbes) {
    run(L, R"(
        local a, b = Vector3(-400, -400, 0), Vector3(-300, -400, 0)
        local function lists(list, p)
            for _, q in ipairs(list) do if q == p then return true end end
            return false
        end
        assert(lists(nav:neighbors(a), b))
        nav:set_one_way(a, b)
        assert(lists(nav:neighbors(b), a), "a one-way link listed from its closed side")
        assert(#nav:neighbors(Vector3(1, 2, 3)) == 0)
        assert(nav:island(a) >= 1 and nav:island(a) == nav:island(Vector3(400, 400, 0)))
        assert(nav:island(Vector3(1, 2, 3)) == -1)
        assert(nav:enabled(a) and nav:connected(a))
        assert(not nav:enabled(Vector3(1, 2, 3)) and not nav:connected(Vector3(1, 2, 3)))
        -- Nearest first; the cylinder looks up from the point only.
        local sphere = nav:find_sphere(Vector3(-390, -400, 0), 150)
        assert(#sphere == 4 and sphere[1] == a and sphere[2] == b, #sphere)
        assert(#nav:find_cylinder(Vector3(-390, -400, 0), 150, 10) == 4)
        assert(#nav:find_cylinder(Vector3(-390, -400, 1), 150, 10) == 0)
        nav:add_link(Vector3(2000, 0, 0), Vector3(2100, 0, 0))
        assert(#nav:manual_nodes() == 2 and nav:manual_nodes()[1] == Vector3(2000, 0, 0))
        nav:remove_link(Vector3(2000, 0, 0), Vector3(2100, 0, 0))
        nav:remove_node(Vector3(2100, 0, 0))
        assert(#nav:manual_nodes() == 1)
        nav:clear_manual()
        assert(#nav:manual_nodes() == 0)
        assert(nav:shape_cast(Vector3(-400, 300, 0), Vector3(400, 300, 0)))
        assert(not nav:shape_cast(Vector3(-400, 0, 0), Vector3(400, 0, 0)))
        assert(nav:step_test(Vector3(-400, 300, 0), Vector3(400, 300, 0)))
        -- After clear_manual: its compression drops the waiting expiries.
        nav:disable_temporary(b, a, 2)
        assert(lists(nav:neighbors(a), b), "a disabled link is listed")
    )");
    const NavGraph& graph = graph_of("ground");
    kvl::TimerManager::instance()->main().advance(3.0f);
    search.update(kvl::Vector3(0, 0, 0));
    const int32_t a = graph.find_node({-400, -400, 0}), b = graph.find_node({-300, -400, 0});
    EXPECT_EQ(graph._nodes[a].find_link(b).flags, 0) << "opened at its expiry";
    EXPECT_EQ(graph._nodes[b].find_link(a).flags, NAV_LINK_ONE_WAY);
}

TEST_F(NavGraphScripts, FindCloseReadsUnitFilterRadiusAndExclusions) {
    run(L, R"(
        crate = World:spawn_unit('crate', Vector3(0, 0, 0), Rotation())
        local a = Vector3(-400, -400, 0)
        assert(nav:find_close(a, true) == a)
        -- 600 from the lattice's corner: outside two rings of 400 and 800? no, inside the second.
        assert(nav:find_close(Vector3(-1000, -400, 0), false, "radius", 800) == Vector3(-400, -400, 0))
        assert(nav:find_close(Vector3(-1300, -400, 0), false, "radius", 800) == nil)
        assert(nav:find_close(Vector3(-1300, -400, 0), false) == Vector3(-400, -400, 0))
        local calls = 0
        local function refuse(candidate, p) calls = calls + 1 return false end
        assert(nav:find_close(Vector3(-1000, -400, 0), false, crate, refuse) == nil and calls > 0)
        calls = 0
        assert(nav:find_close(Vector3(-1000, -400, 0), false, refuse, crate) == nil and calls > 0)
        -- An excluded position is passed over for the next nearest.
        local next = nav:find_close(Vector3(-1000, -400, 0), false, "radius", 800, Vector3(-400, -400, 0))
        assert(next ~= nil and next ~= Vector3(-400, -400, 0))
    )");
    EXPECT_EQ(graph_of("ground")._ignore_unit, nullptr);
    const std::string nan = script_error(L, "nav:find_close(Vector3(0, 0, 0), true, 'radius', 0/0)");
    EXPECT_NE(nan.find("NavGraph:find_close"), std::string::npos) << nan;
    EXPECT_EQ(script_error(L, "assert(nav:find_close(Vector3(-1000, -400, 0), true, 'radius', 0) == nil)"), "");
}

TEST_F(NavGraphScripts, SettingsAndRefusedArguments) {
    run(L, R"(
        nav:set_walk_test_parameters(25, 35, 90, 4)
        nav:set_walk_test_parameters(25, 35, 90)
        nav:set_ray_height(40, 170, 3)
        nav:set_sphere_cast_radius(20)
        nav:set_slam(10, 20)
        nav:set_autolink(300, 0.7)
        nav:set_max_search_nodes(99)
        nav:set_slot_mask(3, 5)
        nav:set_slam_slot_mask()
        nav:set_local_mode(true)
    )");
    const NavGraph& graph = graph_of("ground");
    EXPECT_EQ(graph._walk_step, 25.0f);
    EXPECT_EQ(graph._walk_max_up, 35.0f);
    EXPECT_EQ(graph._walk_max_drop, 90.0f);
    EXPECT_EQ(graph._walk_radius, 0.0f) << "three arguments set the radius to 0";
    EXPECT_EQ(graph._ray_height_low, 40.0f);
    EXPECT_EQ(graph._ray_count, 3);
    EXPECT_EQ(graph._sphere_cast_radius, 20.0f);
    EXPECT_EQ(graph._slam_down, 20.0f);
    EXPECT_EQ(graph._autolink_max_cos, 0.7f);
    EXPECT_EQ(graph._max_search_nodes, 99);
    EXPECT_TRUE(graph._local_mode);
    EXPECT_TRUE(graph._slam_slot_mask == SlotMask::all());

    const struct {
        const char* code;
        const char* method;
    } refused[] = {
        {"nav:set_walk_test_parameters(0, 30, 100)", "set_walk_test_parameters"},
        {"nav:set_walk_test_parameters(-1, 30, 100)", "set_walk_test_parameters"},
        {"nav:set_walk_test_parameters(20, 0/0, 100)", "set_walk_test_parameters"},
        {"nav:add_link(Vector3(0/0, 0, 0), Vector3(0, 0, 0))", "add_link"},
        {"nav:find_sphere(Vector3(0, 0, 0), 1/0)", "find_sphere"},
        {"nav:move_dynamic(42, 1, Vector3(), Vector3(), Vector3(), Vector3())", "move_dynamic"},
        {"nav:disable_temporary(Vector3(), Vector3(), 0/0)", "disable_temporary"},
        {"nav:validate_path(7)", "validate_path"},
        {"nav.search(Search, Vector3(), Vector3())", "search"},
    };
    for (const auto& c : refused) {
        const std::string error = script_error(L, c.code);
        EXPECT_NE(error.find(c.method), std::string::npos) << c.code << ": " << error;
    }
    EXPECT_EQ(graph._walk_step, 25.0f) << "a refused call changes nothing";
}

TEST_F(NavGraphScripts, DynamicAreasOfScriptUnitsAndTheNullOwner) {
    run(L, R"(
        crate = World:spawn_unit('crate', Vector3(0, 0, 0), Rotation())
        gone = World:spawn_unit('crate', Vector3(0, 0, 0), Rotation())
        nav:move_dynamic(crate, 1, Vector3(-90, -90, 0), Vector3(90, -90, 0), Vector3(90, 90, 0), Vector3(-90, 90, 0))
        nav:add_dynamic(crate, Vector3(500, 500, 0), Vector3(600, 500, 0), Vector3(600, 600, 0), Vector3(500, 600, 0))
        World:delete_unit(gone)
        nav:move_dynamic(gone, 2, Vector3(-90, 500, 0), Vector3(90, 500, 0), Vector3(90, 600, 0), Vector3(-90, 600, 0))
        nav:move_dynamic(nil, 3, Vector3(-90, 700, 0), Vector3(90, 700, 0), Vector3(90, 800, 0), Vector3(-90, 800, 0))
    )");
    NavGraph& graph = graph_of("ground");
    for (int frame = 0; frame < 200 && !graph._jobs.empty(); ++frame)
        search.update(kvl::Vector3(0, 0, 0));
    ASSERT_TRUE(graph._jobs.empty());
    EXPECT_EQ(graph._areas.size(), 4u);
    EXPECT_EQ(graph._areas.count({nullptr, 2}) + graph._areas.count({nullptr, 3}), 2u) << "dead and nil share null";
    run(L, "nav:remove_dynamic(crate) nav:remove_dynamic(nil)");
    for (int frame = 0; frame < 200 && !graph._jobs.empty(); ++frame)
        search.update(kvl::Vector3(0, 0, 0));
    EXPECT_TRUE(graph._areas.empty());
}

} // namespace script
} // namespace nav_test
