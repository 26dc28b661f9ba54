// The frame blows the wind while the game runs and leaves it while paused.
#include "application_fixture.h"

#include "application/application.h"
#include "physics/wind.h"

#include "korvelx/utility/timers/timer_manager.h"

#include <gtest/gtest.h>

namespace {

class WindFrameTest : public kvl_test::ApplicationFixture {
protected:
    Application& start() {
        write_context("<script base=\"data/lib\" exec=\"main\"/>"
                      "<scene_config file=\"data/settings/scenes.xml\"/>");
        write_start("data/settings/scenes.xml", "<scenes><world layer_setup=\"world\"/></scenes>");
        write_project_database();
        // The script's update sees the wind of this frame already.
        write_program("main", "function init() Wind:set_enabled(true) Wind:set_speed_m_s(1, 0, 10) end "
                              "function update() seen = Wind:wind_at(Vector3(0, 0, 0)).x end "
                              "function render() end function paused_update() end");
        EXPECT_TRUE(start_application());
        return *application;
    }
};

TEST_F(WindFrameTest, AnUnpausedFrameUpdatesTheWindBeforeTheScriptsAndAPausedOneDoesNot) {
    Application& app = start();
    app.exec_program("main", "main");
    Wind* wind = Wind::instance();
    ASSERT_TRUE(wind->enabled());
    EXPECT_TRUE(wind->parameters().history.samples.empty());

    EXPECT_FALSE(app.run_frame());
    const float delta = kvl::TimerManager::instance()->game().delta();
    EXPECT_FLOAT_EQ(wind->parameters().time, delta);
    ASSERT_EQ(wind->parameters().history.samples.size(), 1u);
    lua_State* L = app.interpreter()->state();
    lua_getglobal(L, "seen");
    EXPECT_FLOAT_EQ(static_cast<float>(lua_tonumber(L, -1)), 100.0f);
    lua_pop(L, 1);

    app.set_pause_requested(true);
    const WindParameters before = wind->parameters();
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(app.run_frame());
    ASSERT_TRUE(app.paused());
    EXPECT_EQ(wind->parameters().time, before.time);
    EXPECT_EQ(wind->parameters().speed, before.speed);
    EXPECT_EQ(wind->parameters().history.since_last_sample, before.history.since_last_sample);
}

} // namespace
