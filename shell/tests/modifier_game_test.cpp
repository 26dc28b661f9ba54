// Modifiers in the running game: the arm's state names them, so its machine
// forces them; programs reach them through "get_modifier", steer them and
// read the arm's objects where they landed the next frame.
#include "executable_fixture.h"
#include "game_console.h"

#include "../../engine/application/tests/animation/modifiers/arm_files.h"
#include "../../engine/application/tests/animation/modifiers/legs_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace modifier_game_test {

using shell_test::Executable;
using shell_test::GameConsole;
using shell_test::GameProcess;

// "reach" moves the shoulder so that the hand lands on its script target;
// "both" groups two IK modifiers of their own.
const char* const ik_definitions = R"(
    <modifier type="ik" name="reach" iterations="1">
        <target name="hand"/><position type="script"/><bone name="shoulder" translate="1"/>
    </modifier>
    <modifier type="ik" name="left"><target name="hand"/></modifier>
    <modifier type="ik" name="right"><target name="hand"/></modifier>
    <modifier type="group" name="both"><modifier name="left"/><modifier name="right"/></modifier>)";

// The arm's machine: its one state forces the modifiers named.
std::string forcing_machine(const std::vector<std::string>& modifiers) {
    std::string requests;
    for (const std::string& name : modifiers)
        requests += "<modifier name=\"" + name + "\"/>";
    return R"(<state_machines><state_machine name="m" timebase="seconds">
    <segment name="base"/>
    <default state="idle"/>
    <state name="idle" type="loop" segment="base"><anim name="walk"/>)" +
           requests + "</state></state_machine></state_machines>";
}

// The objects take a frame's pose in the frame after: the hand's world
// position is checked two frames after the target is set.
const char* const ik_program = R"lua(
local function near(a, b) return math.abs(a - b) < 0.01 end
function init()
    arm = World:spawn_unit("arm", Vector3(0, 0, 0), Rotation())
    machine = arm:animation_state_machine()
    assert(machine ~= nil, "the arm has a machine")
    machine:force_modifier("reach")
    reach = machine:get_modifier("reach")
    assert(reach ~= nil and reach.type_name == "IKModifierInstance", "reach is an IK instance")
    local group = machine:get_modifier("both")
    assert(group ~= nil and group.type_name == "GroupModifierInstance", "both is a group")
    local left = group:get("left")
    assert(left ~= nil and left.type_name == "IKModifierInstance", "the group's member")
    assert(group:get("nobody") == nil, "no such member")
    hand = arm:get_objects("hand")[1]
    assert(hand ~= nil, "the hand")
    frame = 0
end
function update()
    frame = frame + 1
    if frame == 3 then
        reach:set_target_position(Vector3(5, 7, 80))
    elseif frame == 5 then
        local p = hand:position()
        assert(near(p.x, 5) and near(p.y, 7) and near(p.z, 80), "the hand on the target: " .. tostring(p))
        print("[ik] all held")
        Application:quit()
    end
end
function render() end
)lua";

class ModifierGame : public Executable {
protected:
    // The arm's files, its machine forcing the modifiers, and the program;
    // the game runs to its end, which the program's last line announces.
    // The definition file holds the arm's sets unless another is given
    // with the files it needs.
    void run_game(const std::string& modifiers, const std::vector<std::string>& forced, const std::string& program,
                  const std::string& end_line,
                  const std::vector<std::pair<std::string, std::string>>& other_definitions = {}) {
        namespace fs = std::filesystem;
        for (const char* folder : {"data/anims", "data/units", "data/objects", "data/worlds", "anims", "units"})
            fs::create_directories(game / folder);
        write_game_file("data/anims/arm.xml", arm_files::arm_definitions(modifiers));
        write_game_file("data/anims/machines.xml", forcing_machine(forced));
        write_game_file("anims/arm.blb", arm_files::arm_blb());
        write_game_file("units/arm.korvel", arm_files::arm_korvel());
        write_game_file("data/objects/arm.xml", arm_files::arm_objects);
        write_game_file("data/units/arm.xml", R"(<unit slot="6" object="arm.xml" state_machine="m"/>)");
        for (const auto& [path, bytes] : other_definitions)
            write_game_file(path, bytes);
        std::string context = read_file(game / "context.xml");
        context.insert(context.find("</context>"),
                       "    <animations def=\"data/anims/arm.xml\" state_machine=\"data/anims/machines.xml\"/>\n");
        write_game_file("context.xml", context);
        write_main(program);

        // No "-fl_boot": the boot's file-access log ends the game after its first frame.
        const GameProcess run = start(game_arguments(), "game");
        GameConsole console;
        connect(console);
        console.read_to_end();
        EXPECT_EQ(wait_status(run), 0) << errors(run) << output(run);
        const std::string log = console.transcript();
        EXPECT_GE(console.index_of("INF", end_line), 0) << log << errors(run) << output(run);
    }
};

TEST_F(ModifierGame, ProgramSteersAnIKModifierAndReachesAGroupsMember) {
    // The script forces "reach"; the state asks for no modifier.
    run_game(ik_definitions, {}, ik_program, "[ik] all held");
}

// "turn" turns the shoulder and the hand about the arm's line; "push" moves
// the elbow by half the displacement and the wrist by all of it; "tie" links
// a hand to the elbow of a second arm standing at (50, 20, 0).
const char* const ground_definitions = R"(
    <modifier type="shoulder" name="turn" bone_1="shoulder" bone_2="hand"/>
    <modifier type="displacement" name="push"><bone name="elbow" ratio="0.5"/><bone name="wrist"/></modifier>
    <modifier type="link" name="tie"/>)";

const char* const ground_program = R"lua(
local function near(v, x, y, z)
    return math.abs(v.x - x) < 0.01 and math.abs(v.y - y) < 0.01 and math.abs(v.z - z) < 0.01
end
local function object(unit, name) return unit:get_objects(name)[1] end
function init()
    arm = World:spawn_unit("arm", Vector3(0, 0, 0), Rotation())
    other = World:spawn_unit("arm", Vector3(50, 20, 0), Rotation())
    local machine = arm:animation_state_machine()
    turn = machine:get_modifier("turn")
    push = machine:get_modifier("push")
    tie = machine:get_modifier("tie")
    assert(turn.type_name == "ShoulderModifierInstance", "turn is a shoulder instance")
    assert(push.type_name == "DisplacementModifierInstance", "push is a displacement instance")
    assert(tie.type_name == "DynamicLinkModifierInstance", "tie is a link instance")
    frame = 0
end
function update()
    frame = frame + 1
    if frame == 3 then
        push:set_displacement(Vector3(0, 4, 0))
    elseif frame == 5 then
        assert(near(object(arm, "elbow"):position(), 10, 2, 100), "the elbow moved half: " .. tostring(object(arm, "elbow"):position()))
        assert(near(object(arm, "wrist"):position(), 20, 4, 100), "the wrist moved all: " .. tostring(object(arm, "wrist"):position()))
        assert(near(object(arm, "hand"):position(), 30, 4, 100), "the hand followed: " .. tostring(object(arm, "hand"):position()))
        push:set_displacement(Vector3(0, 0, 0))
        turn:set_rotation(90)
    elseif frame == 7 then
        -- The shoulder's y axis turned a quarter about the arm's line (x).
        local y = object(arm, "shoulder"):to_world(Vector3(0, 10, 0))
        assert(math.abs(y.y) < 0.01 and math.abs(math.abs(y.z - 100) - 10) < 0.01, "the shoulder turned: " .. tostring(y))
        assert(near(object(arm, "wrist"):position(), 20, 0, 100), "the push is over: " .. tostring(object(arm, "wrist"):position()))
        turn:set_rotation(0)
        tie:link(object(arm, "hand"), object(other, "elbow"))
    elseif frame == 9 then
        assert(near(object(arm, "hand"):position(), 60, 20, 100), "the hand on the other elbow: " .. tostring(object(arm, "hand"):position()))
        World:delete_unit(other)
    elseif frame == 12 then
        assert(near(object(arm, "hand"):position(), 30, 0, 100), "unlinked with its target gone: " .. tostring(object(arm, "hand"):position()))
        print("[modifiers] all held")
        Application:quit()
    end
end
function render() end
)lua";

TEST_F(ModifierGame, ProgramDrivesShoulderDisplacementAndLinkInstances) {
    run_game(ground_definitions, {"turn", "push", "tie"}, ground_program, "[modifiers] all held");
}

// The two-leg unit on its step (legs_files.h): ground 10 cm above the left
// sole and 4 cm above the right. The speeds are high enough for one frame
// of any length to reach the targets.
const char* const stand_definitions =
    R"(<modifier type="stand" name="stand"><leg thigh="thigh_l" knee="knee_l" foot="foot_l"/>
       <leg thigh="thigh_r" knee="knee_r" foot="foot_r"/><raycast slots="9"/>
       <character speed="1000000"/><feet speed="1000000"/></modifier>)";

const char* const stand_program = R"lua(
local function near(v, x, y, z)
    return math.abs(v.x - x) < 0.05 and math.abs(v.y - y) < 0.05 and math.abs(v.z - z) < 0.05
end
local function at(name) return legs:get_objects(name)[1]:position() end
function init()
    -- Loading a world makes its physics scene.
    World:load("data/worlds/stand.xml")
    World:spawn_unit("step", Vector3(0, 10, -5), Rotation())
    World:spawn_unit("step", Vector3(0, -10, -11), Rotation())
    legs = World:spawn_unit("legs", Vector3(0, 0, 0), Rotation())
    stand = legs:animation_state_machine():get_modifier("stand")
    assert(stand.type_name == "StandModifierInstance", "stand is a stand instance")
    frame = 0
end
function update()
    frame = frame + 1
    if frame == 4 then
        -- The body 4 up, the left foot lifted 6: both feet on their ground.
        assert(near(at("pelvis"), 0, 0, 34), "the body rose: " .. tostring(at("pelvis")))
        assert(near(at("foot_l"), 0, 10, 10), "the left foot on its ground: " .. tostring(at("foot_l")))
        assert(near(at("foot_r"), 0, -10, 4), "the right foot on its ground: " .. tostring(at("foot_r")))
        assert(near(at("knee_l"), 9, 10, 22), "the left knee bent forward: " .. tostring(at("knee_l")))
        stand:set_direction(Vector3(0, 0, 1))
    elseif frame == 8 then
        -- Cast up, the rays meet the undersides 20 and 26 cm below the soles.
        assert(near(at("pelvis"), 0, 0, 10), "the body went down: " .. tostring(at("pelvis")))
        assert(near(at("foot_r"), 0, -10, -14), "the right foot 6 up its leg: " .. tostring(at("foot_r")))
        print("[stand] all held")
        Application:quit()
    end
end
function render() end
)lua";

TEST_F(ModifierGame, ProgramDrivesAStandInstanceOverBulletGround) {
    run_game("", {"stand"}, stand_program, "[stand] all held",
             {{"data/anims/arm.xml", legs_files::legs_definitions(stand_definitions)},
              {"anims/legs.blb", legs_files::legs_blb()},
              {"units/legs.korvel", legs_files::legs_korvel()},
              {"data/objects/legs.xml", legs_files::legs_objects()},
              {"data/units/legs.xml", R"(<unit slot="6" object="legs.xml" state_machine="m"/>)"},
              {"units/step.korvel", legs_files::step_korvel()},
              {"data/objects/step.xml", legs_files::step_objects},
              {"data/units/step.xml", R"(<unit slot="9" object="step.xml"/>)"},
              {"data/worlds/stand.xml", "<world/>"}});
}

} // namespace modifier_game_test
