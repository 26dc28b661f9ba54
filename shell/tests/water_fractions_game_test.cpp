// Water fractions in the running game: without gravity a 20 cm box of
// density 2000 resting with its bottom 5 cm under the level is left alone
// and reports a quarter under; a walker whose capsule (radius 50, height 80,
// centre 90 above its feet) stands in water at level 90 hears "enter" with
// half its capsule under. With "show_water" on the frame still runs. The
// game ends 0 only when every assert held.
#include "box_body_game.h"

#include <gtest/gtest.h>

#include <string>

namespace water_fractions_game_test {

using shell_test::GameConsole;

const char* const effects = R"xml(<effects>
  <water name="shallow" level="0" normal="vector(0,0,1)"/>
  <water name="deep" level="90" normal="vector(0,0,1)"/>
  <effect name="p_shallow"><unit action="shallow"/></effect>
  <effect name="p_deep"><unit action="deep"/></effect>
</effects>)xml";

const char* const program = R"lua(
local function near(a, b, within, what)
    assert(math.abs(a - b) <= within, what .. ": " .. tostring(a) .. " against " .. b)
end
local entered = {}
local function note(what, thing, fraction)
    if what == "enter" then entered[#entered + 1] = fraction end
end
local frame, heavy, heavy_body, walker = 0, nil, nil, nil
function init()
    World:load("data/worlds/sample.xml")
    World:set_gravity(Vector3(0, 0, 0))
    Application:set_forced_timestep(1 / 60)
    heavy = World:spawn_unit("heavy", Vector3(0, 0, 5), Rotation())
    walker = World:spawn_unit("walker", Vector3(300, 0, 0), Rotation())
end
function update()
    frame = frame + 1
    if frame == 2 then
        heavy_body = World:find_bodies("sphere", Vector3(0, 0, 5), 20)[1]
        assert(heavy_body, "the box has its body")
        World:play_physic_effect("p_shallow", heavy)
        World:play_physic_effect("p_deep", walker, note)
        Global.show_water = true
    elseif frame == 30 then
        near(heavy_body:in_water(), 0.25, 1e-3, "the resting box's fraction")
        assert(heavy_body:velocity():length() < 1e-3, "the resting box is left alone")
        assert(#entered == 1, "the walker came in once: " .. #entered)
        near(entered[1], 0.5, 1e-3, "the walker's fraction")
        print("[fractions] every assert held")
        Application:quit()
    end
end
function render() end
)lua";

class WaterFractionsGame : public box_body_game::BoxBodyGame {
protected:
    void write_units() {
        // 8000 cm^3 of 16 kg: density 2000.
        write_box_units({{"heavy", "16"}}, "p_fractions.xml", effects);
        write_game_file("data/units/walker.xml", R"(<unit slot="5"><mover name="feet" size="100 100 180"/></unit>)");
    }
};

TEST_F(WaterFractionsGame, AHeavyBoxAtRestAndAWalkerReportTheirShareUnderWater) {
    write_units();
    write_main(program);
    GameConsole console;
    run_to_closing_line("[fractions] every assert held", console);
}

} // namespace water_fractions_game_test
