// A navigation graph in the running game: a lattice of points on the
// sample's ground, built and searched; a crate put on its middle row whose
// footprint follows it as a dynamic area, so the search goes round it, and
// through again once the crate and its area are gone; a link closed for
// 2 s; a save and a load; every method of the graph once on a row of its
// own; navpoint vectors. The game ends 0 only when every check held.
#include "executable_fixture.h"
#include "game_console.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using shell_test::Executable;
using shell_test::GameConsole;
using shell_test::GameProcess;

const char* const navigation_game = R"lua(
local frame, phase, since, started = 0, "settle", 0, 0
local nav, crate
local function enter(name) phase, since = name, 0 end
local function footprint(at)
    return Vector3(at.x - 90, at.y - 90, 0), Vector3(at.x + 90, at.y - 90, 0),
           Vector3(at.x + 90, at.y + 90, 0), Vector3(at.x - 90, at.y + 90, 0)
end
-- Whether a path passes within 60 of the crate's place in plan.
local function through_middle(path)
    for _, p in ipairs(path) do
        if math.abs(p.x) < 60 and math.abs(p.y) < 60 then return true end
    end
    return false
end
local from, to = Vector3(-400, 0, 0), Vector3(400, 0, 0)
-- The error a call raises, "ok" when it raises none.
local function fails(f)
    local ok, message = coroutine.resume(coroutine.create(f))
    return ok and "ok" or tostring(message)
end
local function lists(list, p)
    for _, q in ipairs(list) do if q == p then return true end end
    return false
end
-- Every method of the class on a graph of its own: a row of slammed points.
function tour()
    local g = Search:nav("tour")
    g:set_reference_object(nil)
    g:set_local_mode(false)
    assert(g:local_to_world(Vector3(1, 2, 3)) == Vector3(1, 2, 3) and g:world_to_local(Vector3(1, 2, 3)) == Vector3(1, 2, 3))
    g:set_slot_mask()
    g:set_slam_slot_mask()
    assert(type(g:ray_type()) == "string", "ray types as text")
    g:set_ray_type(g:ray_type())
    g:set_ray_height(50, 180, 5)
    g:set_sphere_cast_radius(25)
    g:set_slam(100, 200)
    g:set_autolink(150, 0.8)
    g:set_walk_test_parameters(20, 30, 100)
    g:set_max_search_nodes(150)
    for ix = -4, 4 do g:add_static(Vector3(ix * 100, 300, 50)) end
    -- A lone point that widens the lookup grid over the queries below.
    g:add_static(Vector3(400, -900, 50))
    g:build_static()
    local a = g:find_close(Vector3(-400, 300, 0), false)
    local b = g:find_close(Vector3(-300, 300, 0), false)
    local c = g:find_close(Vector3(-200, 300, 0), false)
    assert(a and b and c and math.abs(a.z) < 1, "slammed onto the ground: " .. tostring(a))
    assert(g:enabled(a) and not g:enabled(Vector3(-400, 300, 50)))
    assert(g:connected(a), "a row of nine is one group")
    -- Rings of 400 and 800 only: 600 away is found, 900 away is not.
    assert(g:find_close(Vector3(-400, -300, 0), true, "radius", 800) == a, "the second ring")
    assert(g:find_close(Vector3(-400, -600, 0), true, "radius", 800) == nil, "nothing beyond 800")
    g:set_one_way(a, b)
    assert(lists(g:neighbors(b), a), "a one-way link listed from its closed side")
    g:disable_temporary(b, c, 30)
    assert(lists(g:neighbors(b), c), "a disabled link is listed")
    assert(#g:search(a, c) == 0 or not lists(g:search(a, c), b), "no way over the closed link")
    assert(lists(g:find_sphere(a, 150), b) and not lists(g:find_sphere(a, 150), c))
    assert(lists(g:find_cylinder(a - Vector3(0, 0, 10), 150, 50), a))
    local asked = 0
    local right = g:find_close(Vector3(-400, -300, 0), false, ground, function(p, q) asked = asked + 1 return p.x > 0 end)
    assert(right and right.x > 0 and asked > 0, "a unit then a filter")
    assert(g:island(a) >= 1)
    assert(g:shape_cast(b, c) and g:step_test(b, c))
    g:debug_draw_path({a, b, c})
    assert(g:validate_path({a, b}) and not g:validate_path({b, a}), "open one way")
    g:set_local_mode(true)
    g:add_link(Vector3(2000, 0, 0), Vector3(2100, 0, 0))
    g:add_link(Vector3(2100, 0, 0), Vector3(2200, 0, 0))
    assert(#g:manual_nodes() == 3)
    g:remove_link(Vector3(2000, 0, 0), Vector3(2100, 0, 0))
    assert(#g:neighbors(Vector3(2000, 0, 0)) == 0)
    g:remove_node(Vector3(2200, 0, 0))
    assert(#g:manual_nodes() == 2)
    g:clear_manual()
    assert(#g:manual_nodes() == 0)
    g:add_dynamic(ground, Vector3(3000, 0, 0), Vector3(3100, 0, 0), Vector3(3100, 100, 0), Vector3(3000, 100, 0))
    g:remove_dynamic(ground)
    g:clear_static()
    assert(g:find_close(a, false) == nil, "no statics left")
end
-- Navpoint vectors: chains, loops, copies and the nearest segment.
function routes()
    local v = ScriptOpt:navpoint_vector()
    v:add(ground, Vector3(0, 0, 0), "route")
    v:add(nil, Vector3(100, 0, 0))
    v:add(nil, Vector3(100, 100, 0))
    assert(v:get(0):prev() == nil and v:get(0):next():pos() == Vector3(100, 0, 0) and v:get(2):next() == nil)
    v:close_loop()
    assert(v:get(2):next():pos() == Vector3(0, 0, 0) and v:get(0):prev():pos() == Vector3(100, 100, 0))
    v:add(nil, Vector3(500, 0, 0))
    assert(v:back():prev() == nil, "a new chain after close_loop")
    local copy = v:copy()
    v:clear()
    assert(copy:size() == 4 and copy:get(0):next():pos() == Vector3(100, 0, 0), "the copy answers inside itself")
    local other = ScriptOpt:navpoint_vector()
    local p = other:add(ground, Vector3(0, 0, 0), "route")
    p:set_goal()
    assert(copy:contains(p), "contains ignores the kind")
    assert(copy:get(0):unit() == ground and copy:get(0):group() == "route")
    assert(copy:closest_segment(Vector3(50, -10, 0)):pos() == Vector3(0, 0, 0))
    local one = ScriptOpt:navpoint_vector()
    one:add(nil, Vector3(0, 0, 0))
    assert(one:closest_segment(Vector3(0, 0, 0)) == nil, "one point: no segment")
    assert(copy:get(4) == nil and copy:get(-1) == nil and v:back() == nil, "outside: nil")
end
function init()
    World:load("data/worlds/sample.xml")
    ground = World:spawn_unit("ground", Vector3(0, 0, 0), Rotation())
    nav = Search:nav("ground")
    assert(Search:nav("ground") == nav, "one graph a name")
end
function update(time, delta)
    frame = frame + 1
    since = since + 1
    assert(frame < 20000, "stuck in " .. phase)
    if phase == "settle" and since == 5 then
        nav:set_autolink(150, 0.8)
        for ix = -4, 4 do
            for iy = -4, 4 do nav:add_static(Vector3(ix * 100, iy * 100, 0)) end
        end
        nav:build_static()
        assert(nav:island(from) >= 1, "built")
        assert(through_middle(nav:search(from, to)), "the open lattice goes straight through")
        crate = World:spawn_unit("crate", Vector3(0, 0, 60), Rotation())
        enter("carve")
    elseif phase == "carve" then
        -- The footprint follows the crate as it settles.
        nav:move_dynamic(crate, 1, footprint(crate:get_objects("crate")[1]:position()))
        if since == 20 then enter("carved") end
    elseif phase == "carved" and since == 30 then
        local path = nav:search(from, to)
        assert(#path > 0, "a way round")
        assert(not through_middle(path), "the search goes round the crate")
        nav:remove_dynamic(crate)
        World:delete_unit(crate)
        enter("removed")
    elseif phase == "removed" and since == 30 then
        assert(through_middle(nav:search(from, to)), "through again after remove_dynamic")
        local a, b = Vector3(-400, -400, 0), Vector3(-300, -400, 0)
        nav:disable_temporary(a, b, 2)
        assert(not nav:validate_path({a, b}), "closed")
        closed_a, closed_b, started = a, b, time
        enter("closed")
    elseif phase == "closed" then
        if time - started < 1.9 then
            assert(not nav:validate_path({closed_a, closed_b}), "still closed at " .. (time - started))
        elseif time - started > 2.2 then
            assert(nav:validate_path({closed_a, closed_b}), "open after 2 s")
            nav:save("navigation_test.nav")
            local other = Search:nav("loaded")
            other:load("navigation_test.nav")
            assert(other:island(from) == -1, "islands are not stored")
            assert(through_middle(other:search(from, to)), "the loaded graph searches")
            assert(fails(function() nav:find_close(from, true, "radius", 0 / 0) end):find("find_close"),
                   "a NaN radius raises")
            assert(fails(function() nav:set_walk_test_parameters(0, 30, 100) end):find("set_walk_test_parameters"),
                   "a step of 0 raises")
            tour()
            routes()
            print("[navigation] all held")
            Application:quit()
        end
    end
end
function render() end
)lua";

TEST_F(Executable, ANavigationGraphGoesRoundADynamicAreaAndOpensClosedLinks) {
    write_main(navigation_game);
    const GameProcess run = start(game_arguments(), "game");
    GameConsole console;
    connect(console);
    console.read_to_end();
    EXPECT_EQ(wait_status(run), 0) << console.transcript() << errors(run) << output(run);
    EXPECT_GE(console.index_of("INF", "[navigation] all held"), 0) << console.transcript() << errors(run);
    EXPECT_GE(console.index_of("ERR", "[NavGraph] add_dynamic is deprecated."), 0) << console.transcript();
}

} // namespace
