// The render-state freezer as the application drives it: made at start-up
// with the context's threaded-renderer choice, frozen by every rendered
// frame, deleted at shut-down.
#include "application_fixture.h"

#include "application/application.h"

#include "korvelx/scene/object3d.h"
#include "korvelx/render/render_state_freezer.h"

#include <gtest/gtest.h>

namespace {

class ApplicationFreezerTest : public kvl_test::ApplicationFixture {
protected:
    Application& start(bool threaded) {
        write_context(std::string("<threaded_renderer value=\"") + (threaded ? "true" : "false") +
                      "\"/><script base=\"data/lib\" exec=\"main\"/>"
                      "<scene_config file=\"data/settings/scenes.xml\"/>");
        write_start("data/settings/scenes.xml", "<scenes><world layer_setup=\"world\"/></scenes>");
        write_project_database();
        write_program("main", "function init() end function update() end function render() end");
        EXPECT_TRUE(start_application());
        return *application;
    }
};

TEST_F(ApplicationFreezerTest, ThreadedFramesCarryWorldUpdatesToRenderCopies) {
    EXPECT_EQ(kvl::RenderStateFreezer::instance(), nullptr);
    Application& app = start(true);
    ASSERT_NE(kvl::RenderStateFreezer::instance(), nullptr);
    EXPECT_TRUE(kvl::RenderStateFreezer::instance()->active());
    app.exec_program("main", "main");
    {
        kvl::Object3D node;
        node.set_local_position({3, 0, 0});
        node.update_world_transform();
        EXPECT_EQ(node.render_world_version(), 0u);
        EXPECT_FALSE(app.run_frame());
        EXPECT_EQ(node.render_world_version(), 1u);
        EXPECT_EQ(node.render_world_transform().translation(), kvl::Vector3(3, 0, 0));
        EXPECT_TRUE(kvl::RenderStateFreezer::instance()->dynamic_queue().empty());
        // Scheduled and destroyed before the next frame: the frame skips it.
        node.update_world_transform();
    }
    EXPECT_FALSE(app.run_frame());
    application.reset();
    EXPECT_EQ(kvl::RenderStateFreezer::instance(), nullptr);
}

TEST_F(ApplicationFreezerTest, WithoutTheThreadedRendererTheFreezerIsInactive) {
    Application& app = start(false);
    ASSERT_NE(kvl::RenderStateFreezer::instance(), nullptr);
    EXPECT_FALSE(kvl::RenderStateFreezer::instance()->active());
    app.exec_program("main", "main");
    kvl::Object3D node;
    node.set_local_position({3, 0, 0});
    node.update_world_transform();
    EXPECT_EQ(node.render_world_version(), 1u);
    EXPECT_FALSE(app.run_frame());
}

} // namespace
