// Capsule movers in the running game: a level of fixed boxes 30 m up (a
// floor whose top is at z = 3000, a 15 cm step from x = 300 at y = 0 and a
// wall from x = 300 at y = 1000) and walker units whose first mover is a
// capsule of radius 50 and total height 180. The program walks one walker
// up the step and another into the wall, and checks the mover's script
// methods on numbers taken from the boxes; it ends 0 only when every check
// held.
#include "executable_fixture.h"
#include "game_console.h"

#include "../../engine/application/tests/physics/body_models.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace mover_game_test {

using shell_test::Executable;
using shell_test::GameConsole;
using shell_test::GameProcess;

std::vector<body_test::BodyMesh> level_meshes() {
    body_test::BodyMesh floor = body_test::box_mesh("floor", {-2000, -2000, -20}, {2000, 2000, 0});
    body_test::BodyMesh step = body_test::box_mesh("step", {300, -200, 0}, {1000, 200, 15});
    body_test::BodyMesh wall = body_test::box_mesh("wall", {300, 800, 0}, {330, 1200, 300});
    return {floor, step, wall};
}

const char* const level_object = R"(<dynamic_object><korvel file="units/level.korvel" orientation_object="floor"/>
    <object name="floor"/><object name="step"/><object name="wall"/>
    <body name="floor_body" fixed="true" collides_with_mover="true"><object name="floor" collision_type="box"/></body>
    <body name="step_body" fixed="true" collides_with_mover="true"><object name="step" collision_type="box"/></body>
    <body name="wall_body" fixed="true" collides_with_mover="true"><object name="wall" collision_type="box"/></body>
    </dynamic_object>)";

const char* const walker_object = R"(<dynamic_object><korvel file="units/walker.korvel" orientation_object="body"/>
    <object name="body"/></dynamic_object>)";

const char* const program = R"lua(
local FLOOR, STEP, FACE, R, OFFSET = 3000, 15, 300, 50, 90
local function at(unit) return unit:get_objects("body")[1]:position() end
local function near(a, b, tolerance, what) assert(math.abs(a - b) <= tolerance, what .. ": " .. a .. " not " .. b) end
function render() end
function init()
    -- One physics step a frame, however loaded the machine: the lazy
    -- height tests fall on the same frames in every run.
    Application:set_forced_timestep(1 / 60)
    World:load("data/worlds/sample.xml")
    World:spawn_unit("level", Vector3(0, 0, FLOOR), Rotation())
    climber = World:spawn_unit("walker", Vector3(0, 0, FLOOR + 30), Rotation())
    blocked = World:spawn_unit("walker", Vector3(0, 1000, FLOOR + 30), Rotation())
    tester = World:spawn_unit("walker", Vector3(-500, 0, FLOOR + 30), Rotation())
    local mover = tester:mover()
    assert(mover and DefaultPhysXMover.alive(mover), "the first mover drives")
    near(tester:get_active_mover_offset(), OFFSET, 0.001, "the centre's offset")
    assert(tester:mover_by_name("spare"), "the second mover is kept")
    -- A NaN velocity is a script error naming the call, and nothing is stored.
    mover:set_velocity(Vector3(1, 2, 3))
    local ok, err = coroutine.resume(coroutine.create(function() mover:set_velocity(Vector3(0 / 0, 0, 0)) end))
    assert(not ok and tostring(err):find("set_velocity"), "a NaN velocity is refused: " .. tostring(err))
    near(mover:velocity().z, 3, 0, "the velocity stays")
    mover:set_restitution(0.25)
    near(mover:restitution(), 0.25, 0.0001, "restitution reads back")
    ok, err = coroutine.resume(coroutine.create(function() mover:set_restitution(-1) end))
    assert(not ok, "a negative restitution is refused")
    mover:set_velocity(Vector3(0, 0, -300))
    mover:jump()
    near(mover:velocity().z, 0, 0, "a jump stops the fall")
    frame = 0
end
local function checks()
    local mover = tester:mover()
    -- Straight down onto the floor: the centre stops 0.2 cm above touching.
    local position, normal = mover:test_collision(Vector3(-500, 0, FLOOR + 300), Vector3(-500, 0, FLOOR))
    assert(position, "the sweep meets the floor")
    -- Short of touching (0.2 cm and the library's sweep margin), never in it.
    assert(position.z >= FLOOR + OFFSET + 0.1 and position.z <= FLOOR + OFFSET + 1.3, "the sweep's stop: " .. position.z)
    near(normal.z, 1, 0.001, "the floor's normal")
    assert(mover:test_collision(Vector3(-500, 0, FLOOR + 300), Vector3(-500, 0, FLOOR + 200)) == nil, "nothing above")
    -- 5 cm into the floor: pushed up by at least 5.1 cm.
    local target = mover:test_penetration(Vector3(-500, 0, FLOOR + OFFSET - 5), Vector3(-500, 0, FLOOR + OFFSET - 5))
    assert(target and target.z >= FLOOR + OFFSET + 0.1 - 0.01, "pushed out of the floor: " .. tostring(target))
    -- The drop reaches twice the centre's offset below the point.
    tester:warp_to_floor(Vector3(-400, 0, FLOOR + 60))
    assert(at(tester).z >= FLOOR + 0.1 and at(tester).z <= FLOOR + 1.3, "warped onto the floor: " .. at(tester).z)
    near(at(tester).x, -400, 0.01, "warped where asked")
end
function update()
    frame = frame + 1
    if frame > 30 then
        climber:warp_to(at(climber) + Vector3(2.5, 0, 0), Rotation())
        blocked:warp_to(at(blocked) + Vector3(2.5, 0, 0), Rotation())
    end
    if frame == 330 then
        local up, stop = at(climber), at(blocked)
        assert(up.x > FACE + 10, "the climber went on: " .. tostring(up))
        -- On the step's top: a normal-quality mover tests its height only
        -- every fifth frame, so it may hover a little above it.
        assert(up.z >= FLOOR + STEP and up.z < FLOOR + STEP + 1.5, "the climber stands on the step: " .. up.z)
        assert(climber:mover():standing(), "the climber stands")
        -- Pressing on the wall the mover stays within a few cm of touching it.
        assert(math.abs(stop.x - (FACE - R)) < 3.5, "the wall stops the other: " .. stop.x)
        assert(stop.z >= FLOOR and stop.z < FLOOR + 1.5, "the other stays on the floor: " .. stop.z)
        checks()
        print("[movers] all held")
        Application:quit()
    end
end
)lua";

class MoverGame : public Executable {};

TEST_F(MoverGame, WalkersClimbAStepAndStopAtAWall) {
    namespace fs = std::filesystem;
    for (const char* folder : {"data/units", "data/objects", "units"})
        fs::create_directories(game / folder);
    write_game_file("units/level.korvel", body_test::body_models_bytes(level_meshes()));
    write_game_file("units/walker.korvel",
                    body_test::body_models_bytes({body_test::box_mesh("body", {-1, -1, -1}, {1, 1, 1})}));
    write_game_file("data/objects/level.xml", level_object);
    write_game_file("data/objects/walker.xml", walker_object);
    write_game_file("data/units/level.xml", R"(<unit slot="6" object="level.xml"/>)");
    write_game_file("data/units/walker.xml", R"(<unit slot="5" object="walker.xml"><mover name="feet" size="100 100 180" high_quality="true"/>)"
                                             R"(<mover name="spare" size="60 60 180"/></unit>)");
    write_main(program);
    const GameProcess run = start(game_arguments(), "game");
    GameConsole console;
    connect(console);
    console.read_to_end();
    const std::string log = console.transcript();
    EXPECT_EQ(wait_status(run), 0) << log << errors(run) << output(run);
    EXPECT_GE(console.index_of("INF", "[movers] all held"), 0) << log << errors(run) << output(run);
}

} // namespace mover_game_test
