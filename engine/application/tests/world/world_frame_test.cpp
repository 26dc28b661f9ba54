// The world in a started application: made at start-up as the scene entry
// "World" and the global "World", stepped by the frame between "update" and
// "end_update", paused frames passing no time.
#include "../application/application_fixture.h"
#include "world_own_lights.h"

#include "culling/culling_manager.h"
#include "scene/scene_manager.h"
#include "world/script_search.h"
#include "world/unit.h"
#include "world/unit_manager.h"
#include "world/world.h"

#include "korvelx/scene/light.h"
#include "korvelx/utility/timers/timer_manager.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class WorldInTheGame : public kvl_test::ApplicationFixture {
protected:
    void start_game(const std::string& program, const std::string& scenes =
                                                    R"(<scenes><world layer_setup="world"/>
                                                       <scene name="hud" type="scene" layer_setup="gui"/></scenes>)") {
        write_game_context(scenes);
        write_project_database();
        write_start("data/units/tank.xml", R"(<unit slot="12"><extension name="brain" class="TankBrain"/></unit>)");
        write_program("main", program);
        ASSERT_TRUE(start_application());
        application->exec_program("main", "main");
    }
};

const char* const FRAME_ORDER_PROGRAM = R"(
    log = {}
    function note(text) log[#log + 1] = text end
    TankBrain = {}
    function TankBrain.init(self, unit) note('init') end
    function TankBrain.update(self, unit, dt) note('world') end
    function init() tank = World:spawn_unit('tank', Vector3(), Rotation()) end
    function update(t, dt) note('update') end
    function end_update(t, dt) note('end_update') end
    function paused_update(t, dt) note('paused_update') end
    function paused_end_update(t, dt) note('paused_end_update') end
    function render() end)";

TEST_F(WorldInTheGame, TheWorldIsTheWorldScenesObjectAndAGlobalButNoSceneGlobal) {
    start_game(FRAME_ORDER_PROGRAM);
    World* world = application->world();
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(world->path(), application->context()._data_path + "world\\");
    EXPECT_EQ(application->scenes().at(kvl::idstring("World")).object, world);
    EXPECT_EQ(application->scenes().at(kvl::idstring("hud")).object,
              application->scenes().at(kvl::idstring("hud")).manager.get());
    EXPECT_EQ(run("return World.type_name"), "World");
    EXPECT_EQ(run("return World:alive() and tank:alive()"), "true");
    EXPECT_EQ(run("return hud.type_name"), "SceneManager");
    EXPECT_EQ(run("return Search.type_name"), "ScriptSearch");
    EXPECT_NE(application->script_search(), nullptr);
    EXPECT_EQ(world->unit_manager().num_units(), 1u);
}

TEST_F(WorldInTheGame, AFrameRunsUpdateThenTheWorldThenEndUpdate) {
    start_game(FRAME_ORDER_PROGRAM);
    // The switch ran one unit update after "init", with no time.
    EXPECT_EQ(run("return table.concat(log, ' ')"), "init world");
    run("log = {}");
    EXPECT_FALSE(application->run_frame());
    EXPECT_FALSE(application->run_frame());
    EXPECT_EQ(run("return table.concat(log, ' ')"), "update world end_update update world end_update");
    EXPECT_GT(application->world()->frame_time(), 0.0f);
}

TEST_F(WorldInTheGame, PausedFramesStepTheWorldWithNoTime) {
    start_game(FRAME_ORDER_PROGRAM);
    EXPECT_FALSE(application->run_frame());
    const double time = application->world()->unit_manager().time();
    EXPECT_GT(time, 0.0);
    run("log = {}");
    application->set_pause_requested(true);
    EXPECT_FALSE(application->run_frame());
    EXPECT_FALSE(application->run_frame());
    EXPECT_EQ(run("return table.concat(log, ' ')"), "paused_update world paused_end_update paused_update world "
                                                    "paused_end_update");
    EXPECT_EQ(application->world()->frame_time(), 0.0f);
    EXPECT_EQ(application->world()->unit_manager().time(), time);
    // Lifted, the pause gives the world its time back; the paused timers are
    // the process's and would stop the next game's world in this process.
    application->set_pause_requested(false);
    EXPECT_FALSE(application->run_frame());
    EXPECT_GT(application->world()->frame_time(), 0.0f);
    EXPECT_GT(application->world()->unit_manager().time(), time);
}

// The paused timers are the process's: a game that ended paused leaves the
// next game in the process unpaused, its world's time passing.
TEST_F(WorldInTheGame, AGameEndedPausedLeavesTheNextGameUnpaused) {
    start_game(FRAME_ORDER_PROGRAM);
    application->set_pause_requested(true);
    EXPECT_FALSE(application->run_frame());
    ASSERT_TRUE(application->paused());
    application.reset();
    start_game(FRAME_ORDER_PROGRAM);
    EXPECT_FALSE(application->paused());
    EXPECT_FALSE(application->run_frame());
    EXPECT_GT(application->world()->frame_time(), 0.0f);
    EXPECT_GT(application->world()->unit_manager().time(), 0.0);
}

// The pause lives in the process-wide timers: an application that goes while
// paused leaves them running for the next one of the process.
TEST_F(WorldInTheGame, AnApplicationGoneWhilePausedLeavesTheTimersRunning) {
    start_game(FRAME_ORDER_PROGRAM);
    application->set_pause_requested(true);
    EXPECT_FALSE(application->run_frame());
    kvl::TimerManager& timers = *kvl::TimerManager::instance();
    EXPECT_TRUE(timers.pausable().is_paused());
    EXPECT_TRUE(timers.game_animation().is_paused());
    application.reset();
    EXPECT_FALSE(timers.pausable().is_paused());
    EXPECT_FALSE(timers.game_animation().is_paused());
}

TEST_F(WorldInTheGame, ProgramSwitchKeepsTheWorldAndItsUnits) {
    start_game(FRAME_ORDER_PROGRAM);
    World* world = application->world();
    application->exec_program("main", "main");
    EXPECT_EQ(application->world(), world);
    EXPECT_EQ(world->unit_manager().num_units(), 2u);
    EXPECT_EQ(run("return World:unit_manager():alive()"), "true");
    EXPECT_FALSE(application->run_frame());
}

// Each scene's frame ends with its light boxes: the world's after its units,
// the other scenes' after their objects.
TEST_F(WorldInTheGame, FramesRebuildEachScenesLightBoxes) {
    start_game(R"(
        function init()
            sun = World:create_light('omni')
            lamp = hud:create_light('omni')
        end
        function update(t, dt) end
        function render() end)");
    auto* hud = application->scenes().at(kvl::idstring("hud")).manager.get();
    ASSERT_NE(hud, nullptr);
    World* world = application->world();
    ASSERT_EQ(world_test::own_lights(*world).size(), 1u);
    ASSERT_EQ(hud->lights().lights().size(), 1u);
    kvl::Light* sun = world_test::own_lights(*world)[0];
    kvl::Light* lamp = hud->lights().lights()[0];
    EXPECT_TRUE(world->culling_manager().main_light_state().dynamic_boxes.empty())
        << "nothing is boxed before a frame";

    EXPECT_FALSE(application->run_frame());
    const auto& world_boxes = world->culling_manager().main_light_state().dynamic_boxes;
    const auto& hud_boxes = hud->culling_manager().main_light_state().dynamic_boxes;
    ASSERT_EQ(world_boxes.size(), 1u);
    EXPECT_EQ(world_boxes[0].light, sun);
    EXPECT_FLOAT_EQ(world_boxes[0].box.max[0], sun->position().x + sun->far_range());
    ASSERT_EQ(hud_boxes.size(), 1u);
    EXPECT_EQ(hud_boxes[0].light, lamp);

    // The default groups are there, enabled, with no owner.
    EXPECT_TRUE(world->default_culling_group().enabled());
    EXPECT_EQ(world->default_culling_group().owner(), nullptr);
    EXPECT_EQ(world->default_culling_group().mask(), 1u);
}

} // namespace
