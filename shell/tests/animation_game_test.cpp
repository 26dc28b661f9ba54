// Animation definitions in the running game: the context names a folder of
// definition files; a program reads the "hero" animation set through the
// AnimationManager global and asserts what the hand-written keys say.
#include "executable_fixture.h"
#include "game_console.h"

#include "../../engine/application/tests/animation/animation_project.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using shell_test::Executable;
using shell_test::GameConsole;
using shell_test::GameProcess;

const char* const animation_game_program = R"lua(
local function near(a, b) return math.abs(a - b) < 0.001 end
function init()
    local hero = AnimationManager:animation_set("hero")
    assert(hero ~= nil and hero:alive(), "hero")
    assert(AnimationManager:animation_set("nobody") == nil, "nobody")
    assert(hero:has_animation("walk") and not hero:has_animation("swim"), "has_animation")
    assert(hero:is_animation_loaded("anything") and hero:cache() and hero:uncache(), "always true")

    assert(near(hero:animation_total_duration("walk"), 1), "walk duration")
    assert(near(hero:animation_total_duration("still"), 2), "still duration")
    assert(hero:animation_total_duration("swim") == nil, "no such animation")

    local walked = hero:animation_total_displacement("walk", "hips")
    assert(near(walked.x, 0) and near(walked.y, 100) and near(walked.z, 0), "walk displacement")
    assert(hero:animation_total_displacement("walk", "head") == nil, "no head track")
    assert(near(hero:animation_total_displacement_amount("walk", 0), 100), "walk amount")
    assert(hero:animation_total_displacement_amount("walk", 2) == -1, "no head amount")
    assert(near(hero:animation_total_displacement_amount("still", 0), 0), "still amount")

    local quarter = hero:animation_position("walk", "hips", 0.25)
    assert(near(quarter.y, 25), "hips at a quarter")
    local spine = hero:animation_position("walk", "spine", 0.5)
    assert(near(spine.z, 10), "spine")
    local head = hero:animation_position("walk", "head", 0.5)
    assert(head.x == 0 and head.y == 0 and head.z == 0, "head fallback")
    local still = hero:animation_position("still", "hips", 1)
    assert(near(still.x, 7), "the object file's compiled twin")

    -- The spine turns a quarter about z over the walk: its x axis ends along y.
    local turned = hero:animation_rotation("walk", "spine", 1):x()
    assert(near(turned.x, 0) and near(turned.y, 1), "spine rotation")
    local start = hero:animation_rotation("walk", "spine", 0):x()
    assert(near(start.x, 1) and near(start.y, 0), "spine at the start")
    local none = hero:animation_rotation("walk", "head", 0.5):x()
    assert(near(none.x, 1), "head rotation fallback")

    local all = AnimationManager:animatable_set_bones("hero_bones")
    assert(#all == 3 and all[1] == "hips" and all[2] == "spine" and all[3] == "head", "all bones")
    local top = AnimationManager:animatable_set_bones("hero_bones", "top")
    assert(#top == 2 and top[1] == "spine" and top[2] == "head", "positive weights only")
    local listed = AnimationManager:animatable_set_bones("hero_bones", nil)
    assert(#listed == 3, "nil lists all")
    assert(#AnimationManager:animatable_set_bones("nobody") == 0, "unknown set")
    print("[animation] all held")
    Application:quit()
end
function update() end
function render() end
)lua";

TEST_F(Executable, ProgramReadsAnimationSetsThroughTheManager) {
    namespace fs = std::filesystem;
    for (const char* folder : {"data/anims", "anims", "compiled/win32/units/hero"})
        fs::create_directories(game / folder);
    write_game_file("data/anims/bones.xml", R"(<anim_def>
        <animatable_set name="hero_bones">
            <bone name="hips" root="true" alignment="true"/>
            <bone name="spine" alias="upper torso"/>
            <bone name="head" alias="upper"/>
        </animatable_set>
        <blend_set name="top" animatable_set="hero_bones"><blend alias="upper" weight="0.5"/></blend_set>
    </anim_def>)");
    write_game_file("data/anims/hero.xml", R"(<anim_def>
        <animation_set name="hero" animatable_set="hero_bones">
            <anim name="walk" file="anims/walk.blb"/>
            <anim name="still" file="units\hero\still.korvel" blend_set="top"/>
        </animation_set>
    </anim_def>)");
    const float s = 0.70710678f;
    write_game_file("anims/walk.blb",
                    animation_test::animation_blb(
                        1.0f, {{"hips", {{0.0f, {0, 0, 0}}, {1.0f, {0, 100, 0}}}, {{0.0f, {0, 0, 0, 1}}}},
                               {"spine", {{0.0f, {0, 0, 10}}}, {{0.0f, {0, 0, 0, 1}}, {1.0f, {0, 0, s, s}}}}}));
    write_game_file("compiled/win32/units/hero/still.blb",
                    animation_test::animation_blb(2.0f, {{"hips", {{0.0f, {7, 0, 0}}}, {{0.0f, {0, 0, 0, 1}}}}}));
    std::string context = read_file(game / "context.xml");
    context.insert(context.find("</context>"), "    <animations def=\"data/anims\"/>\n");
    write_game_file("context.xml", context);
    write_main(animation_game_program);

    const GameProcess run = start(game_arguments({"-fl_boot"}), "game");
    GameConsole console;
    connect(console);
    console.read_to_end();
    EXPECT_EQ(wait_status(run), 0) << errors(run) << output(run);
    EXPECT_GE(console.index_of("INF", "[animation] all held"), 0) << output(run);
}

} // namespace
