// Script workspaces of the world's Gui in a running idle game: placements,
// conversions, following the screen, culling before the update, preloads of
// "gui" entries, fonts and textures, and what scripts see of them.
#include "../application/application_fixture.h"
#include "gui_definition_entries.h"

#include "gui/gui.h"
#include "render/render_interface.h"
#include "world/world.h"

#include "korvelx/config/database/database.h"
#include "korvelx/render/rendering_environment.h"
#include "korvelx/scene/camera.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/timers/timer_manager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using kvl::Vector3;

void expect_near(const Vector3& actual, const Vector3& expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-3f);
    EXPECT_NEAR(actual.y, expected.y, 1e-3f);
    EXPECT_NEAR(actual.z, expected.z, 1e-3f);
}

// A panel that counts the refreshes the workspace update hands down.
class RefreshCounter : public gui::Panel {
public:
    explicit RefreshCounter(gui::Object* parent) : gui::Panel(parent) {}
    void refresh() override { ++refreshes; }
    int refreshes = 0;
};

class GuiWorkspaceTest : public kvl_test::ApplicationFixture {
protected:
    void SetUp() override {
        ApplicationFixture::SetUp();
        write_game_context();
        write_project_database();
        // Two definitions that preload each other, and one that preloads nothing.
        write_start("compiled/win32/index.bdb",
                    kvl_test::compiled_index_with_sound(
                        {kvl_test::gui_entry("a"), kvl_test::gui_entry("b"), kvl_test::gui_entry("plain")}));
        write_start("db/gui/a.xml", R"(<gui><preload gui="b"/><panel name="top"/></gui>)");
        write_start("db/gui/b.xml", R"(<gui><panel><gui object="a"/></panel></gui>)");
        write_start("db/gui/plain.xml", R"(<gui><panel name="first"/></gui>)");
        write_program("main", "function init() end function update() end function render() end");
        ASSERT_TRUE(start_application());
        application->exec_program("main", "main");
        gui = World::instance()->gui();
        ASSERT_NE(gui, nullptr);
    }
    void set_screen(int width, int height) {
        kvl::wd3d::D3DRenderDeviceParameters parameters;
        parameters.resolution_size[0] = float(width);
        parameters.resolution_size[1] = float(height);
        application->record_video_mode(parameters);
    }
    // A camera at (0, -100, 0) looking along +y.
    void place_camera() {
        camera.set_local_position({0.0f, -100.0f, 0.0f});
        camera.update_world_transform();
        camera.apply_controllers();
    }
    gui::Gui* gui = nullptr;
    kvl::Camera camera;
};

TEST_F(GuiWorkspaceTest, AScreenWorkspaceFollowsAResolutionChange) {
    set_screen(1024, 768);
    gui::Workspace* screen = gui->create_screen_workspace({});
    gui::Workspace* sub = gui->create_screen_workspace({800, 600, 0, 0, 800, gui::Workspace::UNSET});
    EXPECT_EQ(screen->width(), 1024);
    EXPECT_EQ(screen->height(), 768);
    EXPECT_TRUE(screen->follow_screen());
    EXPECT_FALSE(sub->follow_screen());
    set_screen(1280, 720);
    gui->update();
    EXPECT_EQ(screen->width(), 1280);
    EXPECT_EQ(screen->height(), 720);
    EXPECT_EQ(screen->root().width(), 1280.0f);
    EXPECT_EQ(sub->width(), 800) << "a sub-screen workspace stays";
    // The bottom-right corner is the screen's: clip (1, -1) moved by the half-pixel offset.
    expect_near(screen->local_to_world({1280.0f, 720.0f, 0.0f}), {1.0f - 1.0f / 1280.0f, -1.0f + 1.0f / 720.0f, 0.0f});
}

TEST_F(GuiWorkspaceTest, AWorldPlacementMapsItsUnitsOntoItsAxes) {
    const Vector3 position{10.0f, 20.0f, 30.0f};
    gui::Workspace* world =
        gui->create_world_workspace(200, 100, position, {100.0f, 0.0f, 0.0f}, {0.0f, 100.0f, 0.0f});
    expect_near(world->local_to_world({200.0f, 100.0f, 0.0f}), position + Vector3{100.0f, 100.0f, 0.0f});
    expect_near(world->engine_workspace().world_transform().row(2), {0.0f, 0.0f, 1.0f});
    world->set_world(200, 100, position, {100.0f, 0.0f, 0.0f}, {50.0f, 0.0f, 0.0f});
    expect_near(world->engine_workspace().world_transform().row(2), {0.0f, 0.0f, 0.0f});
}

TEST_F(GuiWorkspaceTest, WorldToLocalUndoesLocalToWorldForEveryPlacement) {
    gui::Workspace* screen = gui->create_screen_workspace({});
    gui::Workspace* scaled = gui->create_screen_workspace({1280, 720, 30, 40, 1920, gui::Workspace::UNSET});
    gui::Workspace* world =
        gui->create_world_workspace(64, 32, {5.0f, 6.0f, 7.0f}, {0.0f, 3.0f, 4.0f}, {-2.0f, 0.0f, 1.0f});
    for (gui::Workspace* workspace : {screen, scaled, world}) {
        for (const Vector3& p : {Vector3{0.0f, 0.0f, 0.0f}, Vector3{12.5f, 7.0f, 0.0f}, Vector3{-3.0f, 100.0f, 2.0f}})
            expect_near(workspace->world_to_local(workspace->local_to_world(p)), p);
    }
}

TEST_F(GuiWorkspaceTest, SizesBelowOneRaiseInsteadOfDividing) {
    gui::Workspace* world = gui->create_world_workspace(10, 10, {}, {1, 0, 0}, {0, 1, 0});
    EXPECT_THROW(world->set_world(0, 10, {}, {1, 0, 0}, {0, 1, 0}), kvl::ErrorWithCStack);
    EXPECT_THROW(world->set_screen(100, 0, 0, 0, 100), kvl::ErrorWithCStack);
    EXPECT_THROW(world->set_screen(0, 100, 0, 0, 100), kvl::ErrorWithCStack);
    EXPECT_THROW(world->set_object(0, 0, nullptr, {}), kvl::ErrorWithCStack);
    // Both sizes given: a dead object only keeps the sizes.
    world->set_object(20, 30, nullptr, {});
    EXPECT_EQ(world->root().height(), 30.0f);
}

TEST_F(GuiWorkspaceTest, AnObjectWithAFlatBoxGivesAThousandSquare) {
    kvl::Object3D flat; // a bare node: its box is empty
    gui::Workspace* workspace = gui->create_object_workspace(0, 0, &flat, {});
    EXPECT_EQ(workspace->width(), 1000);
    EXPECT_EQ(workspace->height(), 1000);
}

TEST_F(GuiWorkspaceTest, PastTheCullDistanceAWorkspaceNeitherDrawsNorUpdates) {
    kvl::RenderDevice* device = application->render_interface()->device();
    ASSERT_NE(device, nullptr);
    place_camera();
    kvl::RenderingEnvironment* environment = kvl::RenderingEnvironment::instance();
    ASSERT_NE(environment, nullptr);
    gui::Workspace* world =
        gui->create_world_workspace(100, 100, {-50.0f, 0.0f, 50.0f}, {100.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -100.0f});
    auto* counter = new RefreshCounter(&world->root());
    world->root().add_child(counter, nullptr, 0);
    auto frame = [&] {
        kvl::TimerManager::instance()->update();
        kvl::Camera* saved = environment->camera;
        environment->camera = &camera;
        world->render_merged(*device);
        environment->camera = saved;
    };
    world->engine_workspace().move(1.0f, 0.0f);
    gui->update();
    EXPECT_EQ(counter->refreshes, 1) << "the first frame always updates";

    world->set_cull_distance(50.0f);
    frame();
    EXPECT_FALSE(world->rendered());
    world->engine_workspace().move(1.0f, 0.0f);
    gui->update();
    EXPECT_EQ(counter->refreshes, 1);

    world->set_cull_distance(1000.0f);
    frame();
    EXPECT_TRUE(world->rendered());
    gui->update();
    EXPECT_EQ(counter->refreshes, 2);
}

TEST_F(GuiWorkspaceTest, BoxesBehindTheCameraProjectToNothing) {
    place_camera();
    gui::Workspace* screen = gui->create_screen_workspace({});
    kvl::OOBB behind(kvl::Matrix4::identity(), {5.0f, 5.0f, 5.0f});
    kvl::Matrix4 at = kvl::Matrix4::identity();
    at.set_row(3, {0.0f, -200.0f, 0.0f});
    behind = kvl::OOBB(at, {5.0f, 5.0f, 5.0f});
    EXPECT_TRUE(screen->project_boxes(camera, {behind}).empty());
    at.set_row(3, {0.0f, 100.0f, 0.0f});
    EXPECT_EQ(screen->project_boxes(camera, {kvl::OOBB(at, {5.0f, 5.0f, 5.0f})}).size(), 8u);
    // Across the near plane (10 in front of the camera): clipped, not dropped.
    at.set_row(3, {0.0f, -90.0f, 0.0f});
    const auto clipped = screen->project_boxes(camera, {kvl::OOBB(at, {5.0f, 5.0f, 5.0f})});
    EXPECT_GE(clipped.size(), 4u);
}

TEST_F(GuiWorkspaceTest, ATimerThatDiesFallsBackToGame) {
    gui::Workspace* workspace = gui->create_screen_workspace({});
    kvl::ChildTimer* game = &kvl::TimerManager::instance()->game();
    EXPECT_EQ(workspace->timer(), game);
    {
        kvl::ChildTimer own(&kvl::TimerManager::instance()->main(), true);
        workspace->set_timer(&own);
        EXPECT_EQ(workspace->timer(), &own);
    }
    EXPECT_EQ(workspace->timer(), game);
}

TEST_F(GuiWorkspaceTest, APreloadCycleLogsOnceAndStops) {
    kvl::LogCapture log;
    gui->preload_cache().preload(kvl::idstring("a"));
    EXPECT_EQ(kvl_test::error_line_count(log), 1);
    EXPECT_EQ(gui->preload_cache().definition_count(), 2u);
}

TEST_F(GuiWorkspaceTest, PreloadingTwiceReadsTheEntryOnce) {
    gui::PreloadCache& cache = gui->preload_cache();
    cache.preload(kvl::idstring("plain"));
    write_start("db/gui/plain.xml", R"(<gui><panel name="second"/></gui>)");
    cache.preload(kvl::idstring("plain"));
    kvl::Node* node = cache.definition(kvl::idstring("plain"));
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->num_children(), 1);
    EXPECT_EQ(node->children()[0].parameter(kvl::idstring("name")), "first");
}

TEST_F(GuiWorkspaceTest, AFontIsKeptUnderItsForwardSlashedName) {
    gui::PreloadCache& cache = gui->preload_cache();
    cache.preload_font(kvl::idstring("fonts\\menu"));
    EXPECT_TRUE(cache.has_font(kvl::idstring("fonts/menu")));
    EXPECT_TRUE(cache.has_font(kvl::idstring("fonts\\menu")));
    cache.preload_font(kvl::idstring("fonts/menu"));
    EXPECT_EQ(cache.font_count(), 1u);
    gui->clear();
    EXPECT_FALSE(cache.has_font(kvl::idstring("fonts/menu")));
}

TEST_F(GuiWorkspaceTest, ScriptsSeeTheGuiOfTheirWorld) {
    EXPECT_EQ(run("return World:gui() == World:newgui()"), "true");
    EXPECT_EQ(run("local g = World:gui() local w = g:create_scaled_screen_workspace(1280, 720, 0, 0, 1920) "
                  "return w:width() .. ' ' .. w:height()"),
              "1280 720");
    EXPECT_EQ(run("local w, h = World:gui():texture_size(5) return w .. ' ' .. h"), "0 0");
    EXPECT_EQ(run("local w, h = World:gui():texture_size(nil) return w .. ' ' .. h"), "0 0");
    EXPECT_NE(run("World:gui():create_world_workspace(0, 10, Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0))")
                  .find("Invalid width passed to set_world: 0"),
              std::string::npos);
    run("local g = World:gui() local w = g:create_screen_workspace() g:destroy_workspace(w) g:destroy_workspace(w)");
    run("World:gui():destroy_all_workspaces()");
    EXPECT_EQ(run("return #World:gui():workspaces()"), "0");
}

TEST_F(GuiWorkspaceTest, AnAnimationThatStopsAnEarlierOneAndReturnsIsGoneAfterItsPass) {
    // The second animation stops the first, then returns a function: a
    // finished coroutine resumed again would call it.
    run(R"(ws = World:gui():create_screen_workspace()
        a = ws:panel():panel() b = ws:panel():panel()
        after_end = 0
        first = a:animate(function() while true do coroutine.yield() end end)
        b:animate(function() coroutine.yield() a:stop(first) return function() after_end = after_end + 1 end end)
        c = ws:panel():panel()
        c_runs = 0
        c:animate(function() while true do coroutine.yield() c_runs = c_runs + 1 end end))");
    gui::Workspace* workspace = gui->workspaces().back();
    ASSERT_EQ(workspace->num_animations(), 3u);
    for (int pass = 0; pass < 3; ++pass)
        workspace->update_animations();
    EXPECT_EQ(run("return after_end .. ' ' .. c_runs"), "0 3");
    EXPECT_EQ(workspace->num_animations(), 1u);
}

} // namespace
