// Constraints in the running game: the chain's weight hangs from its anchor
// on a stiff spring; the program reads it, switches it off, lets the weight
// fall, switches it on again to catch it and removes it, all through the
// unit's constraint methods. A powered hinge through the weight's centre
// turns it to the angle the program asks. The game ends 0 only when every
// check held.
#include "executable_fixture.h"
#include "game_console.h"

#include "../../engine/application/tests/physics/constraints/chain_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace constraint_game_test {

using shell_test::Executable;
using shell_test::GameConsole;
using shell_test::GameProcess;

// 80 cm from the anchor's underside to the weight's top.
const char* const spring_link = R"(<stiff_spring name="link" body_a="anchor_body" body_b="weight_body"
    pivot_a="vector:0 0 -10" pivot_b="vector:0 0 -90"/>)";

// Both programs start with the chain 10 m up in the sample's world; positions in cm.
const char* const chain_spawn = R"lua(
local function spawn_chain()
    World:load("data/worlds/sample.xml")
    return World:spawn_unit("chain", Vector3(0, 0, 1000), Rotation())
end
function render() end
)lua";

const char* const chain_program = R"lua(
local function gap(a, b) return math.sqrt((a.x - b.x)^2 + (a.y - b.y)^2 + (a.z - b.z)^2) end
function init()
    chain = spawn_chain()
    assert(chain:has_constraint("link"), "the chain has its link")
    assert(not chain:has_constraint("rope"), "nor any other")
    assert(chain:constraint_type("link") == "stiff_spring", "the link is a stiff spring")
    assert(chain:constraint_type("pin") == "ball_and_socket", "the pin is a socket")
    assert(chain:is_constraint_enabled("link"), "the link starts enabled")
    anchor = chain:get_objects("anchor")[1]
    weight = chain:get_objects("weight")[1]
    frame = 0
end
-- Frames are short in a running game: each phase counts its own frames
-- and the fall waits for the weight to drop. On an idle machine a frame
-- takes well under a physics step, so the catch waits for game time, not
-- frames: the spring needs a few dozen steps to pull the weight back.
local phase, since, caught_for = "hang", 0, 0
local function enter(name) phase, since, caught_for = name, 0, 0 end
function update(time, delta)
    frame = frame + 1
    since = since + 1
    assert(frame < 20000, "stuck in " .. phase)
    if phase == "hang" then
        if since >= 2 then
            local d = gap(anchor:to_world(Vector3(0, 0, -10)), weight:to_world(Vector3(0, 0, 10)))
            assert(math.abs(d - 80) < 3, "the spring keeps 80 cm at frame " .. frame .. ": " .. d)
        end
        if since == 120 then
            assert(math.abs(weight:position().z - 900) < 3, "the weight hangs: " .. tostring(weight:position()))
            chain:disable_constraint("link")
            assert(not chain:is_constraint_enabled("link"), "the link is off")
            enter("fall")
        end
    elseif phase == "fall" then
        if weight:position().z < 850 then
            -- Switched on again, the spring pulls the weight back to its length.
            chain:enable_constraint("link")
            assert(chain:is_constraint_enabled("link"), "the link is on again")
            enter("caught")
        end
    elseif phase == "caught" then
        caught_for = caught_for + delta
        if caught_for > 3 then
            local d = gap(anchor:to_world(Vector3(0, 0, -10)), weight:to_world(Vector3(0, 0, 10)))
            assert(math.abs(d - 80) < 3, "the spring is back at 80 cm: " .. d)
        end
        if caught_for > 4 then
            chain:remove_constraint("link")
            assert(not chain:has_constraint("link"), "the link is gone")
            assert(chain:constraint_type("link") == nil, "and has no type")
            print("[constraints] all held")
            Application:quit()
        end
    end
end
)lua";

// A powered hinge about y through the weight's centre: asked for 90
// degrees, the weight turns right hand about y (its x axis comes to point
// down) and stays on its pivot.
const char* const hinge_link = R"(<powered_hinge name="link" body_a="@world" body_b="weight_body"
    pivot="vector:0 0 -100" axis="vector:0 1 0" min_angle="-180" max_angle="180" spring_constant="50" damping="5"/>)";

const char* const hinge_program = R"lua(
function init()
    chain = spawn_chain()
    weight = chain:get_objects("weight")[1]
    frame, held = 0, 0
end
local function turned()
    local x = weight:to_world(Vector3(100, 0, 0)) - weight:position()
    -- The engine's atan2 answers in degrees.
    return math.atan2(-x.z, x.x)
end
function update()
    frame = frame + 1
    assert(frame < 20000, "the hinge never settled: " .. turned())
    if frame == 2 then
        assert(math.abs(turned()) < 1, "the hinge starts at 0: " .. turned())
        chain:configure_constraint("link", "target_angle", 90)
    elseif frame > 2 then
        held = math.abs(turned() - 90) < 1 and held + 1 or 0
        if held == 120 then
            local at = weight:position()
            assert(math.abs(at.z - 900) < 2 and math.abs(at.x) < 2, "the weight stays on its pivot: " .. tostring(at))
            print("[constraints] the hinge holds 90")
            Application:quit()
        end
    end
end
)lua";

// The link removed twice: the second call only warns, and the pin, whose
// id the manager still holds, keeps its type and its own switch ("has_constraint"
// of a missing name warns as well, so the program does not ask it).
const char* const remove_twice_program = R"lua(
function init()
    chain = spawn_chain()
    frame = 0
end
function update()
    frame = frame + 1
    if frame == 2 then
        chain:remove_constraint("link")
        chain:remove_constraint("link")
        assert(chain:constraint_type("pin") == "ball_and_socket", "the pin is still a socket")
        assert(chain:is_constraint_enabled("pin"), "the pin is still on")
        chain:disable_constraint("pin")
        assert(not chain:is_constraint_enabled("pin"), "the pin answers its own id")
        -- Two constraints made after it take two ids of their own.
        local anchor = World:find_bodies("sphere", Vector3(0, 0, 1000), 30)[1]
        local weight = World:find_bodies("sphere", Vector3(0, 0, 900), 30)[1]
        assert(anchor and weight, "the chain's bodies are found")
        chain:make_ball_and_socket("tie", anchor, weight, Vector3(0, 0, 950))
        chain:make_ball_and_socket("knot", anchor, weight, Vector3(0, 0, 950))
        chain:disable_constraint("tie")
        assert(chain:is_constraint_enabled("knot"), "the second new constraint keeps its own id")
        assert(not chain:is_constraint_enabled("tie"), "the first new constraint is off")
        assert(not chain:is_constraint_enabled("pin"), "the pin stays off")
        chain:enable_constraint("pin")
        assert(not chain:is_constraint_enabled("tie"), "the pin's id is not the tie's")
        print("[constraints] removed twice")
        Application:quit()
    end
end
)lua";

class ConstraintGame : public Executable {
protected:
    // Runs the program on the chain with the link; it must end 0 having
    // printed the line.
    // The console's lines, one "CHANNEL text" a line.
    std::string play(const char* link, const char* program, const char* line) {
        namespace fs = std::filesystem;
        for (const char* folder : {"data/units", "data/objects", "units"})
            fs::create_directories(game / folder);
        write_game_file("units/chain.korvel", body_test::body_models_bytes(constraint_world_test::chain_meshes()));
        write_game_file("data/objects/chain.xml", constraint_world_test::chain_object(constraint_world_test::PIN, link));
        write_game_file("data/units/chain.xml", R"(<unit slot="6" object="chain.xml"/>)");
        write_main(std::string(chain_spawn) + program);

        const GameProcess run = start(game_arguments(), "game");
        GameConsole console;
        connect(console);
        console.read_to_end();
        const std::string log = console.transcript();
        EXPECT_EQ(wait_status(run), 0) << log << errors(run) << output(run);
        EXPECT_GE(console.index_of("INF", line), 0) << log << errors(run) << output(run);
        return log;
    }
};

TEST_F(ConstraintGame, ProgramDrivesAUnitsConstraints) {
    play(spring_link, chain_program, "[constraints] all held");
}

TEST_F(ConstraintGame, APoweredHingeTurnsToTheAngleAsked) {
    play(hinge_link, hinge_program, "[constraints] the hinge holds 90");
}

TEST_F(ConstraintGame, ASecondRemoveOnlyWarnsOnce) {
    const std::string log = play(spring_link, remove_twice_program, "[constraints] removed twice");
    const std::string warning = "WRN [SceneModel] Constraint not found link\n";
    size_t count = 0;
    for (size_t at = log.find(warning); at != std::string::npos; at = log.find(warning, at + 1))
        ++count;
    EXPECT_EQ(count, 1u) << log;
}

} // namespace constraint_game_test
