// The script pop controllers in a running game: made by calling their class
// tables, compared, and asked for positions with nothing in the way. The
// game ends with 0 only when every check held. (Casts against bodies are
// checked in process, where the tests place the bodies.)
#include "executable_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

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

class CameraPopGame : public Executable {};

TEST_F(CameraPopGame, ScriptPopControllersHoldEveryCheck) {
    write_main(CAMERA_POP_PROGRAM);
    const GameProcess run = start(quick_arguments(), "game");
    EXPECT_EQ(wait_status(run), 0) << output(run) << errors(run);
}

} // namespace
