// A navigation graph in the running game: a lattice of points on the
// sample's ground, built and searched; a crate put on its middle row whose
// footprint follows it as a dynamic area, so the search goes round it, and
// through again once the crate and its area are gone; a link closed for
// 2 s; a save and a load. The game ends 0 only when every check held.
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
function init()
    World:load("data/worlds/sample.xml")
    World:spawn_unit("ground", Vector3(0, 0, 0), Rotation())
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
}

} // namespace
