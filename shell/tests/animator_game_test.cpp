// A rigged unit in the running game: the context names the animation
// definitions and the units; a program spawns the rig, finds its objects at
// the spawn transform and switches its animations off and one bone on.
#include "game_console.h"
#include "rig_game.h"

#include <gtest/gtest.h>

namespace animator_game_test {

using shell_test::GameConsole;
using shell_test::RigGame;

const char* const animator_game_program = R"lua(
local function near(a, b) return math.abs(a - b) < 0.01 end
function init()
    local rig = World:spawn_unit("rig", Vector3(100, 200, 0), Rotation(Vector3(0, 0, 1), 90))
    assert(rig ~= nil and rig:alive(), "spawned")
    local hips = rig:get_objects("hips")[1]
    assert(hips ~= nil, "hips")
    local at = hips:position()
    assert(near(at.x, 100) and near(at.y, 200) and near(at.z, 0), "hips at the spawn place")
    -- A quarter turn about z takes the hips' x axis onto y.
    local x = hips:local_rotation():x()
    assert(near(x.x, 0) and near(math.abs(x.y), 1), "hips turned")
    local spine = rig:get_objects("spine")[1]
    assert(spine ~= nil and spine:parent() == hips, "spine under the hips")
    rig:set_animations_enabled(false)
    rig:set_animatable_enabled("spine", true)
    rig:set_animations_enabled(true)
    print("[animator] all held")
    Application:quit()
end
function update() end
function render() end
)lua";

TEST_F(RigGame, ProgramSpawnsARiggedUnit) {
    write_rig();
    write_rig_unit("rig");
    name_animations("def=\"data/anims\"");
    GameConsole console;
    run_rig_program(animator_game_program, "[animator] all held", console, {"-fl_boot"});
}

} // namespace animator_game_test
