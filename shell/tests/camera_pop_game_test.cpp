// The script pop controllers in a running game: made by calling their class
// tables, compared, and asked for positions with nothing in the way, then
// against a crate of the sample's unit database in the sample's world. The
// game ends with 0 only when every check held.
#include "executable_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace camera_pop_game_test {

using shell_test::Executable;
using shell_test::GameProcess;

const char* const CAMERA_POP_PROGRAM = R"lua(
-- No pcall in the game: a coroutine tells a raised error.
local function fails(f)
    local ok = coroutine.resume(coroutine.create(f))
    return not ok
end

function init() end
function render() end

function update()
    local smooth = SmoothPopController()
    local smoother = SmootherPopController()
    local fast = FastSmootherPopController()
    assert(smooth.type_name == "SmoothPopController", "smooth type")
    assert(smoother.type_name == "SmootherPopController", "smoother type")
    assert(fast.type_name == "FastSmootherPopController", "fast type")
    assert(smooth == smooth and fast == fast and smoother == smoother, "itself")
    assert(not (smooth == 1) and not (smooth == "smooth") and not (smooth == nil), "other values")
    assert(not (smooth == smoother) and not (smoother == fast) and not (fast == smooth), "other classes")
    assert(not (smooth == SmoothPopController()), "another object")

    local centre, position = Vector3(0, 0, 0), Vector3(300, 0, 0)
    assert(smooth:wanted_position(centre, position) == position, "smooth P")
    assert(smoother:wanted_position(centre, position) == position, "smoother P")
    assert(fast:wanted_position(centre, position) == 1, "fast 1")
    fast:set_parameter("precision", 0)
    fast:set_parameter("ignore_units", {1, "x"})
    assert(fast:wanted_position(centre, position) == 1, "precision 0")
    assert(fast:wanted_position(position, position) == 1, "on the position")

    assert(fails(function() smooth:wanted_position(1, position) end), "number centre")
    assert(fails(function() SmootherPopController.wanted_position(nil, centre, position) end), "nil receiver")
    assert(fails(function() FastSmootherPopController.set_parameter(smooth, "cull", false) end), "other class")
    Application:quit(0)
end
)lua";

// A crate 1 m wide stands across the line from the centre to the position;
// the cameras see only bodies of the "camera" ray type.
const char* const CAMERA_POP_WORLD_PROGRAM = R"lua(
local centre, position = Vector3(0, 0, 100), Vector3(300, 0, 100)

local function crate_across()
    local crate = World:spawn_unit("crate", Vector3(150, 0, 100), Rotation())
    for _, body in ipairs(World:find_bodies("sphere", Vector3(150, 0, 100), 60)) do
        if body:unit() == crate then body:add_ray_type("camera") end
    end
    return crate
end

function init()
    World:load("data/worlds/sample.xml")
end
function render() end

function update()
    local crate = crate_across()
    local fast = FastSmootherPopController()
    fast:set_parameter("precision", 10)
    assert(fast:wanted_position(centre, position) == 0, "precision 10 on a hit")
    fast:set_parameter("precision", 0)
    local fraction = fast:wanted_position(centre, position)
    assert(fraction > 0 and fraction < 1, "precision 0 returns " .. tostring(fraction))

    fast:set_parameter("ignore_units", {crate})
    assert(fast:wanted_position(centre, position) == 1, "the ignored crate")
    World:delete_unit(crate)
    -- The deleted crate's handle goes at the next call; a new crate in its
    -- place is not ignored.
    assert(fast:wanted_position(centre, position) == 1, "nothing left")
    crate_across()
    assert(fast:wanted_position(centre, position) < 1, "the new crate is hit")
    Application:quit(0)
end
)lua";

class CameraPopGame : public Executable {};

TEST_F(CameraPopGame, ScriptPopControllersHoldEveryCheck) {
    write_main(CAMERA_POP_PROGRAM);
    const GameProcess run = start(quick_arguments(), "game");
    EXPECT_EQ(wait_status(run), 0) << output(run) << errors(run);
}

TEST_F(CameraPopGame, ScriptPopControllersMeetTheWorldsBodies) {
    write_main(CAMERA_POP_WORLD_PROGRAM);
    const GameProcess run = start(quick_arguments(), "game");
    EXPECT_EQ(wait_status(run), 0) << output(run) << errors(run);
}

} // namespace camera_pop_game_test
