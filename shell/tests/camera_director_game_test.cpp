// A director driven by a game's script: two cameras, a one-second blend to a
// stick camera turned half round by the stick, and a shake ramped in. The
// script checks the engine camera against its own sums of the view each
// frame; the game ends with 0 only when every check held.
#include "executable_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using shell_test::Executable;
using shell_test::GameProcess;

const char* const DIRECTOR_CAMERAS = R"(<cameras>
    <camera name="fixed" type="target"/>
    <camera name="stick" type="target">
        <target><controller type="distance" distance="0"/></target>
        <camera><controller type="stick_rotation" name="turn"/></camera>
    </camera>
</cameras>
)";

const char* const DIRECTOR_SHAKES = R"(<shakes>
    <shake name="side" cx="10" sustain="-1"/>
</shakes>
)";

const char* const DIRECTOR_PROGRAM = R"lua(
local frames = 0
local step = 1 / 30
local function near(a, b, what)
    assert((a - b):length() < 0.05,
           "frame " .. frames .. " " .. what .. ": " .. tostring(a) .. " against " .. tostring(b))
end

-- The camera turned as a camera looking along forward with that up.
local function looks(camera, forward, up, what)
    local expected = Rotation:look_at(forward, up)
    local rotation = camera:new_local_rotation()
    near(rotation:x(), expected:x(), what .. " x")
    near(rotation:y(), expected:y(), what .. " y")
    near(rotation:z(), expected:z(), what .. " z")
end

function init()
    Sample:load("data/scenes/sample.xml")
    cam_a = Sample:create_camera()
    cam_a:set_position(Vector3(-50, -100, 20))
    cam_b = Sample:create_camera()
    cam_b:set_position(Vector3(100, 0, 0))
    viewport = Application:create_scene_viewport(0, 0, 1, 1)
    director = viewport:director()
    Application:set_forced_timestep(step)
    a = director:make_camera(cam_a, "fixed")
    b = director:make_camera(cam_b, "stick")
    a:set_both(Vector3(-50, -100, 20))
    b:set_both(Vector3(0, 0, 0))
    director:set_camera(a)
end

-- The eye's heading in degrees (the script's math library takes degrees)
-- after n frames of the stick at full x: 180 deg/s.
local function stick_heading(n) return -180 * n / 30 end

function update()
    frames = frames + 1
    if frames == 2 then
        director:transition_to_camera(b, 1.0)
    end
    if frames >= 2 and frames < 32 then
        director:input(1, 0, false)
    elseif frames == 32 then
        director:input(0, 0, false)
    end
    -- Each check reads what the director wrote in the frame before.
    if frames == 17 then
        -- Half way: cam_b's eye is halfway between a's eye and b's eye,
        -- which is 15 frames round.
        local h = stick_heading(15)
        local b_eye = Vector3(100 * math.cos(h), 100 * math.sin(h), 0)
        near(cam_b:local_position(), (Vector3(-50, -100, 20) + b_eye) * 0.5, "blended eye")
    elseif frames == 34 then
        near(cam_b:local_position(), Vector3(-100, 0, 0), "eye turned half round")
        looks(cam_b, Vector3(1, 0, 0), Vector3(0, 0, 1), "view towards the target")
        shake = director:shaker():play("side", 0)
        assert(shake == 1, "first shake id " .. tostring(shake))
        director:shaker():set_parameter_ramp(shake, "amplitude", 0, 1, 0.5)
    elseif frames > 35 and frames < 60 then
        -- Written at frame frames - 1: the ramp at (frames - 35) / 15, along right (-y).
        local amplitude = math.min((frames - 35) / 15, 1)
        near(cam_b:local_position(), Vector3(-100, -10 * amplitude, 0), "shaken eye")
        looks(cam_b, Vector3(1, 0, 0), Vector3(0, 0, 1), "shaken view")
    elseif frames == 60 then
        assert(director:camera() == b, "current camera")
        Application:quit(0)
    end
end

function render()
    Application:render("Sample", viewport)
end
)lua";

class CameraDirectorGame : public Executable {};

TEST_F(CameraDirectorGame, BlendsTurnsAndShakesAsTheScriptComputesThem) {
    write_game_file("data/settings/cameras.xml", DIRECTOR_CAMERAS);
    write_game_file("data/settings/shakes.xml", DIRECTOR_SHAKES);
    std::string context = read_file(game / "context.xml");
    const std::string node = "<camera_shakes cameras=\"data/settings/cameras.xml\"/>";
    const size_t at = context.find(node);
    ASSERT_NE(at, std::string::npos);
    context.replace(at, node.size(),
                    "<camera_shakes cameras=\"data/settings/cameras.xml\" shakes=\"data/settings/shakes.xml\"/>");
    write_game_file("context.xml", context);
    write_main(DIRECTOR_PROGRAM);
    const GameProcess run = start(quick_arguments(), "game");
    EXPECT_EQ(wait_status(run), 0) << output(run) << errors(run);
}

} // namespace
