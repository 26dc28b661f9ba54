// The debug-drawing, scene and warning rows of "Application" on a started
// application, and what the frame does with their drawing while running and
// while paused.
#include "application_fixture.h"

#include "application/application.h"
#include "application/application_info.h"
#include "application/debug_overlay.h"
#include "application/utility_script_classes.h"
#include "world/unit.h"

#include "korvelx/drawing/line_object3d.h"
#include "korvelx/korvel.h"
#include "korvelx/scene/model.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/timers/timer_manager.h"

#include <algorithm>
#include <cmath>
#include <unistd.h>
#include <vector>

namespace {
namespace drawing_rows_test {

std::vector<kvl::LineVertex> lines(int which) { return kvl::Korvel::line_object(which)->drawn_vertices(); }

// The captured lines' texts without their line breaks.
std::vector<std::string> error_lines(const kvl::LogCapture& capture) {
    std::vector<std::string> texts;
    for (auto line : capture.lines()) {
        if (line.channel != "ERR") continue;
        if (!line.text.empty() && line.text.back() == '\n') line.text.pop_back();
        texts.push_back(line.text);
    }
    return texts;
}

class ApplicationDrawingRowsTest : public kvl_test::ApplicationFixture {
protected:
    void SetUp() override {
        ApplicationFixture::SetUp();
        write_game_context();
        write_project_database();
        write_program("main", "function init() end function update() end function render() end "
                              "function paused_update() end function paused_end_update() end");
        ASSERT_TRUE(start_application());
        application->exec_program("main", "main");
        // Programs have no pcall: a coroutine catches errors the same way.
        run("function try(f, ...) return coroutine.resume(coroutine.create(function(...) return f(...) end), ...) end");
    }
    void TearDown() override {
        ApplicationInfo::instance()->_debug_overlay = false;
        ApplicationFixture::TearDown();
    }
};

TEST_F(ApplicationDrawingRowsTest, DrawRotationDrawsTheRotatedAxesInRedGreenAndBlue) {
    ASSERT_FALSE(application->run_frame());
    // A quarter turn about z: x goes to y, y to -x, z stays.
    run("Application:draw_rotation(Vector3(1, 2, 3), Rotation(Vector3(0, 0, 1), 90))");
    const auto drawn = lines(kvl::Korvel::LINES_NORMAL);
    ASSERT_EQ(drawn.size(), 6u);
    const float ends[3][3] = {{1, 102, 3}, {-99, 2, 3}, {1, 2, 103}};
    const uint32_t colors[3] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
    for (int i = 0; i < 3; ++i) {
        const kvl::LineVertex& from = drawn[2 * i];
        const kvl::LineVertex& to = drawn[2 * i + 1];
        EXPECT_NEAR(from.x, 1, 1e-4);
        EXPECT_NEAR(from.y, 2, 1e-4);
        EXPECT_NEAR(from.z, 3, 1e-4);
        EXPECT_NEAR(to.x, ends[i][0], 1e-3) << i;
        EXPECT_NEAR(to.y, ends[i][1], 1e-3) << i;
        EXPECT_NEAR(to.z, ends[i][2], 1e-3) << i;
        EXPECT_EQ(from.color, colors[i]) << i;
        EXPECT_EQ(to.color, colors[i]) << i;
    }
}

TEST_F(ApplicationDrawingRowsTest, ColoursAreEachChannelTimes255TruncatedToItsLowByte) {
    struct Case {
        const char* rgb;
        uint32_t argb;
    } cases[] = {
        {"1, 0.5, 0", 0xFFFF7F00u},
        {"0.999, 0.1, 0.004", 0xFFFE1901u},
        {"2, 0, 1", 0xFFFE00FFu},    // 510 keeps its low byte
        {"-0.5, 0, 0", 0xFF810000u}, // -127 in two's complement
    };
    ASSERT_FALSE(application->run_frame());
    for (const Case& c : cases) {
        run(std::string("Application:draw_line(Vector3(0, 0, 0), Vector3(1, 0, 0), ") + c.rgb + ")");
        const auto drawn = lines(kvl::Korvel::LINES_NORMAL);
        ASSERT_FALSE(drawn.empty());
        EXPECT_EQ(drawn.back().color, c.argb) << c.rgb;
    }
    // Numbers are checked at the door.
    EXPECT_EQ(run("local ok, message = try(Application.draw_line, Application, Vector3(0, 0, 0), Vector3(1, 0, 0), "
                  "0/0, 0, 0) return tostring(ok)"),
              "false");
}

TEST_F(ApplicationDrawingRowsTest, ShapesGoToTheirLineSets) {
    ASSERT_FALSE(application->run_frame());
    run("Application:draw_circle(Vector3(0, 0, 0), 10, 1, 1, 1)");
    const auto circle = lines(kvl::Korvel::LINES_NORMAL);
    ASSERT_EQ(circle.size(), 64u);
    // Without a normal the circle lies in the plane z = 0.
    for (const kvl::LineVertex& v : circle) {
        EXPECT_NEAR(v.z, 0, 1e-4);
        EXPECT_NEAR(std::hypot(v.x, v.y), 10, 1e-3);
    }
    run("Application:draw_sphere_unpaused(Vector3(0, 0, 0), 5, 0, 1, 0)");
    EXPECT_FALSE(lines(kvl::Korvel::LINES_UNPAUSED).empty());
    EXPECT_EQ(lines(kvl::Korvel::LINES_NORMAL).size(), 64u);
    run("Application:draw_cylinder(Vector3(0, 0, 0), Vector3(0, 0, 10), 2, 1, 0, 0) "
        "Application:draw_cone(Vector3(0, 0, 0), Vector3(0, 0, 10), 2, 1, 0, 0) "
        "Application:draw_sphere(Vector3(0, 0, 0), 2, 1, 0, 0)");
    EXPECT_GT(lines(kvl::Korvel::LINES_NORMAL).size(), 64u);
}

TEST_F(ApplicationDrawingRowsTest, DrawLogsWhatItDoesNotKnowHowToDraw) {
    kvl::LogCapture capture;
    run("Application:draw(42, 1, 0, 0) Application:draw({}, 1, 0, 0) Application:draw('crate', 1, 0, 0)");
    EXPECT_EQ(error_lines(capture), (std::vector<std::string>{"[Application] Don't know how to draw 42",
                                                              "[Application] Don't know how to draw ",
                                                              "[Application] Don't know how to draw crate"}));
    EXPECT_TRUE(lines(kvl::Korvel::LINES_NORMAL).empty());
}

TEST_F(ApplicationDrawingRowsTest, DrawOutlinesAnObjectsBoxAndAUnitWithoutAModelDrawsNothing) {
    ASSERT_FALSE(application->run_frame());
    kvl::Model model;
    kvl::BoundingVolume bounds;
    bounds.min = {-1, -2, -3};
    bounds.max = {1, 2, 3};
    bounds.flags = kvl::BoundingVolume::BOX_VALID;
    model.set_bounding_volume(bounds);
    model.set_world_transform(kvl::Matrix4::from_rotation_position({0, 0, 0, 1}, {10, 20, 30}));
    model.update_world_transform();
    Unit unit(kvl::idstring("tank"), 5);
    lua_State* L = application->interpreter()->state();
    model.push(L);
    lua_setglobal(L, "m");
    unit.push(L);
    lua_setglobal(L, "u");

    kvl::LogCapture capture;
    run("Application:draw(u, 1, 0, 0)");
    EXPECT_TRUE(lines(kvl::Korvel::LINES_NORMAL).empty());
    run("Application:draw(m, 0, 1, 0)");
    EXPECT_TRUE(error_lines(capture).empty());
    // Twelve edges; each corner of the box the end of three.
    const auto drawn = lines(kvl::Korvel::LINES_NORMAL);
    ASSERT_EQ(drawn.size(), 24u);
    int at_corner[8] = {};
    for (const kvl::LineVertex& v : drawn) {
        EXPECT_EQ(v.color, 0xFF00FF00u);
        const int k = (v.x > 10 ? 4 : 0) | (v.y > 20 ? 2 : 0) | (v.z > 30 ? 1 : 0);
        const float corner[3] = {k & 4 ? 11.0f : 9.0f, k & 2 ? 22.0f : 18.0f, k & 1 ? 33.0f : 27.0f};
        at_corner[k] += std::fabs(v.x - corner[0]) < 1e-4f && std::fabs(v.y - corner[1]) < 1e-4f &&
                        std::fabs(v.z - corner[2]) < 1e-4f;
    }
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(at_corner[k], 3) << "corner " << k;
    run("m = nil u = nil collectgarbage() collectgarbage()");
}

TEST_F(ApplicationDrawingRowsTest, PostProcessorRowsOnlyLogTheirLines) {
    kvl::LogCapture capture;
    EXPECT_EQ(run("return Application:get_post_processor_effect_name('bloom')"), "undefined");
    EXPECT_EQ(run("return Application:get_post_processor_effect_name('bloom')"), "undefined");
    EXPECT_EQ(run("return tostring(Application:get_post_processor_effect('bloom'))"), "nil");
    run("Application:set_post_processor_effect('bloom', 'on') Application:reload_post_processor('bloom')");
    EXPECT_EQ(error_lines(capture), (std::vector<std::string>{
                                        "[Application] Deprecated call get_post_processor_effect_name!",
                                        "[Application] Deprecated call get_post_processor_effect_name!",
                                        "[Application] Deprecated call get_post_processor_effect!",
                                        "[Application] Deprecated call set_post_processor_effect!",
                                        "[Application] Deprecated call reload_post_processor!",
                                    }));
}

TEST_F(ApplicationDrawingRowsTest, SceneLayerSetupChangesAKnownSceneOnly) {
    const kvl::idstring world("World");
    ASSERT_EQ(application->scenes().at(world).description.layer_setup, kvl::idstring("world"));
    kvl::LogCapture capture;
    run("Application:set_scene_layer_setup('nope', 'menu')");
    EXPECT_EQ(error_lines(capture),
              (std::vector<std::string>{"[Application::set_scene_layer_config] Could not find scene: nope"}));
    EXPECT_EQ(application->scenes().size(), 1u);
    EXPECT_EQ(application->scenes().at(world).description.layer_setup, kvl::idstring("world"));
    run("Application:set_scene_layer_setup('World', 'menu')");
    EXPECT_EQ(application->scenes().at(world).description.layer_setup, kvl::idstring("menu"));
    EXPECT_EQ(error_lines(capture).size(), 1u);
}

// Unpaused lines last one frame, paused or not; game lines drawn in a pause
// stay until the first running frame.
TEST_F(ApplicationDrawingRowsTest, UnpausedLinesLastOneFrameAndGameLinesLastThePause) {
    const auto draw_both = [&] {
        run("Application:draw_line(Vector3(0, 0, 0), Vector3(1, 0, 0), 1, 0, 0) "
            "Application:draw_line_unpaused(Vector3(0, 0, 0), Vector3(0, 1, 0), 0, 1, 0)");
    };
    ASSERT_FALSE(application->run_frame());
    draw_both();
    EXPECT_EQ(lines(kvl::Korvel::LINES_NORMAL).size(), 2u);
    EXPECT_EQ(lines(kvl::Korvel::LINES_UNPAUSED).size(), 2u);
    ASSERT_FALSE(application->run_frame());
    EXPECT_TRUE(lines(kvl::Korvel::LINES_NORMAL).empty());
    EXPECT_TRUE(lines(kvl::Korvel::LINES_UNPAUSED).empty());

    run("Application:set_pause(true)");
    ASSERT_FALSE(application->run_frame());
    ASSERT_TRUE(application->paused());
    draw_both();
    for (int frame = 0; frame < 3; ++frame) {
        ASSERT_FALSE(application->run_frame());
        EXPECT_EQ(lines(kvl::Korvel::LINES_NORMAL).size(), 2u) << frame;
        EXPECT_TRUE(lines(kvl::Korvel::LINES_UNPAUSED).empty()) << frame;
    }
    run("Application:set_pause(false)");
    ASSERT_FALSE(application->run_frame());
    EXPECT_TRUE(lines(kvl::Korvel::LINES_NORMAL).empty());
}

class DrawFrameStepsTest : public ApplicationDrawingRowsTest {
protected:
    kvl::TriDrawer& drawer() { return Draw::instance()->tri_drawer; }
    static bool holds(const std::vector<kvl::TriDrawerAtom*>& atoms, const kvl::TriDrawerAtom* atom) {
        return std::find(atoms.begin(), atoms.end(), atom) != atoms.end();
    }
    // A quad of a brush with persistence 0.1: the atom it went to.
    kvl::TriDrawerAtom* draw_quad() {
        run("local b = Draw:brush(Color(1, 1, 1), 0.1, true) "
            "b:quad(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(1, 1, 0), Vector3(0, 1, 0))");
        for (kvl::TriDrawerAtom* atom : drawer().active())
            if (std::fabs(atom->lifetime() - 0.1f) < 1e-6f && !atom->vertices().empty()) return atom;
        return nullptr;
    }
};

// Each frame takes its step off the atoms; 0.1 s at 0.04 s a frame is spent
// by the third frame, and the fourth frees the atom for reuse.
TEST_F(DrawFrameStepsTest, AnAtomIsRetiredByTheFrameThatSpendsItAndReusedOneFrameLater) {
    run("Application:set_forced_timestep(0.04)");
    ASSERT_FALSE(application->run_frame());
    kvl::TriDrawerAtom* atom = draw_quad();
    ASSERT_NE(atom, nullptr);
    for (int frame = 1; frame <= 2; ++frame) {
        ASSERT_FALSE(application->run_frame());
        EXPECT_TRUE(holds(drawer().active(), atom)) << frame;
    }
    ASSERT_FALSE(application->run_frame());
    EXPECT_FALSE(holds(drawer().active(), atom));
    EXPECT_TRUE(holds(drawer().retired(), atom));
    EXPECT_FALSE(holds(drawer().free_atoms(), atom));
    ASSERT_FALSE(application->run_frame());
    EXPECT_TRUE(holds(drawer().free_atoms(), atom));
    EXPECT_EQ(draw_quad(), atom);
}

// A pause keeps the drawing as it is; a held warning (or the overlay) ages it.
TEST_F(DrawFrameStepsTest, PausedFramesAgeOnlyUnderTheOverlayOrAHeldWarning) {
    run("Application:set_forced_timestep(0.04) Application:set_pause(true)");
    kvl::TriDrawerAtom* atom = draw_quad();
    ASSERT_NE(atom, nullptr);
    for (int frame = 0; frame < 5; ++frame)
        ASSERT_FALSE(application->run_frame());
    ASSERT_TRUE(application->paused());
    EXPECT_TRUE(holds(drawer().active(), atom));
    EXPECT_FLOAT_EQ(atom->lifetime(), 0.1f);

    // The warning call ages once, then every paused frame while it holds.
    run("Application:warn('careful', 30)");
    EXPECT_NEAR(atom->lifetime(), 0.06f, 1e-5);
    ASSERT_FALSE(application->run_frame());
    EXPECT_NEAR(atom->lifetime(), 0.02f, 1e-5);
    ASSERT_FALSE(application->run_frame());
    EXPECT_TRUE(holds(drawer().retired(), atom));

    // The overlay: a second atom, drawn before the pause, ages under "-qa".
    run("Application:set_pause(false)");
    ASSERT_FALSE(application->run_frame());
    run("Application:set_pause(true)");
    kvl::TriDrawerAtom* second = draw_quad();
    ASSERT_NE(second, nullptr);
    ASSERT_FALSE(application->run_frame());
    ASSERT_TRUE(application->paused());
    const float before = second->lifetime();
    ApplicationInfo::instance()->_debug_overlay = true;
    ASSERT_FALSE(application->run_frame());
    // The held warning and the overlay age it once each.
    EXPECT_NEAR(second->lifetime(), before - 0.08f, 1e-5);
}

TEST_F(ApplicationDrawingRowsTest, WarningsHoldForTheLongestOfThemAndAPausedFramePastItEndsIt) {
    kvl::TimerManager& timers = *kvl::TimerManager::instance();
    EXPECT_EQ(application->warning_hold(), 0.0f);
    run("Application:set_pause(true)");
    ASSERT_FALSE(application->run_frame());
    run("Application:warn('brief', 0.05)");
    EXPECT_GT(application->warning_hold(), 0.0f);
    usleep(100000);
    ASSERT_FALSE(application->run_frame());
    EXPECT_EQ(application->warning_hold(), 0.0f);

    run("Application:warn('first', 5) Application:warn('second', 2)");
    const float now = float(timers.wall_running().time());
    EXPECT_NEAR(application->warning_hold() - now, 5.0f, 0.05f);
    ASSERT_FALSE(application->run_frame());
    EXPECT_NEAR(application->warning_hold() - now, 5.0f, 0.05f);
}

} // namespace drawing_rows_test
} // namespace
