// What the main thread does while the render thread draws the frame it was
// handed: two units of one flat quad each, 200 ahead of the camera, one left
// and one right of its axis, drawn on llvmpipe through the world viewport.
// A unit deleted during the update is gone from the next picture; under the
// threaded renderer the deletion, a model's new bounds and the script-error
// pause's freeze and a member leaving or joining a group with an owner wait
// for (or stay away from) what the render thread reads.
// The race tests let the main thread go on at a relaxed flag the render
// thread sets once its frame is drawn (or while it is held inside it), so
// that only the engine's own waits order the two threads: ThreadSanitizer
// reports what they leave unordered.
#include "render_thread_gate.h"
#include "viewport_gl_fixture.h"

#include "../scene/korvel_file_writer.h"
#include "../scene/loader_fixture.h"

#include "application/application.h"
#include "culling/cullable_object.h"
#include "culling/culling_group.h"
#include "culling/culling_manager.h"
#include "render/threaded_render_interface.h"
#include "scene/models/scene_model.h"
#include "world/unit.h"
#include "world/world.h"

#include "korvelx/geometry/bounding_volume.h"
#include "korvelx/render/render_state_freezer.h"
#include "korvelx/scene/camera.h"
#include "korvelx/scene/model.h"
#include "korvelx/script/binding/reference_cast.h"

#include "lua.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace render_side_races_test {

constexpr double depth = 200.0;
// The quads' centres across; each is 20 wide and 20 high.
constexpr double left_x = -30.0, right_x = 30.0, half_size = 10.0;

class UnitQuadsGlTest : public kvl_test::FlatColourGlFixture {
protected:
    void SetUp() override {
        ApplicationFixture::SetUp();
        write_flat_colour_render("QuadFlat");
        write_start("compiled/win32/index.bdb", kvl_test::loader_compiled_index(""));
        write_sound_files();
        kvl_test::KorvelModel panel = kvl_test::korvel_model("panel", 6);
        const double corners[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
        for (const auto& c : corners)
            panel.positions.push_back({float(c[0] ? half_size : -half_size), 0.0f,
                                       float(c[1] ? half_size : -half_size)});
        write_start("units/quad.korvel", kvl_test::write_korvel_file(kvl_test::korvel_file({"root"}, {panel})));
        write_start("data/objects/quad.xml", R"(<dynamic_object><korvel file="units/quad.korvel" orientation_object="root"/>
            <object name="root"/><object name="panel"/></dynamic_object>)");
        write_start("data/units/quad.xml", R"(<unit slot="5" object="quad.xml"/>)");
        // The update deletes the unit the test hands it.
        write_program("main", "function init() end "
                              "function update() if doomed then World:delete_unit(doomed) doomed = nil end end "
                              "function render() if wv then Application:render('World', wv) end end");
        ASSERT_TRUE(start_application());
        application->exec_program("main", "main");
    }
    void TearDown() override {
        application.reset();
        ApplicationFixture::TearDown();
    }

    // The world viewport onto the default camera and the two units, "left"
    // and "right", filed by a first frame.
    void start_scene() {
        camera = std::make_unique<kvl::Camera>();
        lua_State* L = application->interpreter()->state();
        camera->push(L);
        lua_setglobal(L, "cam");
        ASSERT_EQ(run("Application:set_clear_color('pair', Vector3(0.1, 0.1, 0.2)) "
                      "wv = Application:create_world_viewport(0, 0, 1, 1) "
                      "wv:director():set_camera(wv:director():make_camera(cam, 'fixed')) "
                      "left = World:spawn_unit('quad', Vector3(" + std::to_string(left_x) + ", " +
                      std::to_string(depth) + ", 0), Rotation()) "
                      "right = World:spawn_unit('quad', Vector3(" + std::to_string(right_x) + ", " +
                      std::to_string(depth) + ", 0), Rotation()) "
                      "return left ~= nil and right ~= nil"),
                  "true");
        ASSERT_FALSE(application->run_frame());
    }

    // The default camera's projection (field of view pi/4 across, aspect
    // ratio 4/3) of a point at the quads' depth.
    static double column(double x, int width) { return (1.0 + x / (depth * std::tan(M_PI / 8.0))) * 0.5 * width; }
    static double row(double z, int height) {
        return (1.0 - 4.0 / 3.0 * z / (depth * std::tan(M_PI / 8.0))) * 0.5 * height;
    }

    // Pixels 2 inside the quad centred at x that show the flat colour, and
    // how many pixels that is in all.
    struct Coverage {
        uint32_t covered = 0, pixels = 0;
    };
    static Coverage coverage(const kvl_test::ScreenshotPixels& shot, double x) {
        Coverage c;
        const double left = column(x - half_size, shot.width) + 2, right = column(x + half_size, shot.width) - 2;
        const double top = row(half_size, shot.height) + 2, bottom = row(-half_size, shot.height) - 2;
        for (int y = 0; y < shot.height; ++y)
            for (int px = 0; px < shot.width; ++px) {
                const double cx = px + 0.5, cy = y + 0.5;
                if (cx < left || cx > right || cy < top || cy > bottom)
                    continue;
                ++c.pixels;
                c.covered += shot.near(px, y, flat_colour);
            }
        return c;
    }

    Unit* unit_of(const char* global) {
        lua_State* L = application->interpreter()->state();
        lua_getglobal(L, global);
        Unit* unit = kvl::script::reference_cast<Unit>(L, -1);
        lua_pop(L, 1);
        return unit;
    }
    // The unit's drawn model.
    kvl::Model* panel_of(const char* global) {
        Unit* unit = unit_of(global);
        if (!unit || !unit->scene_model())
            return nullptr;
        for (kvl::Object3D* object : unit->scene_model()->objects())
            if (object && object->is_a(kvl::Model::TYPE_ID))
                return static_cast<kvl::Model*>(object);
        return nullptr;
    }

    std::unique_ptr<kvl::Camera> camera;
};

TEST_P(UnitQuadsGlTest, AUnitDeletedInTheUpdateIsNoLongerDrawn) {
    ASSERT_NO_FATAL_FAILURE(start_scene());
    kvl_test::ScreenshotPixels before;
    ASSERT_TRUE(before.read(screenshot("before.tga")));
    ASSERT_GT(before.width, 16);
    const Coverage left_before = coverage(before, left_x), right_before = coverage(before, right_x);
    ASSERT_GT(left_before.pixels, 20u);
    EXPECT_EQ(left_before.covered, left_before.pixels);
    EXPECT_EQ(right_before.covered, right_before.pixels);

    ASSERT_EQ(run("doomed = left return 'ok'"), "ok");
    kvl_test::ScreenshotPixels after;
    ASSERT_TRUE(after.read(screenshot("after.tga")));
    EXPECT_EQ(run("return tostring(left:alive())"), "false");
    const Coverage left_after = coverage(after, left_x), right_after = coverage(after, right_x);
    EXPECT_EQ(left_after.covered, 0u);
    EXPECT_EQ(right_after.covered, right_after.pixels);
    // From the kept quad rightwards nothing changed.
    uint32_t changed = 0;
    for (int y = 0; y < after.height; ++y)
        for (int x = 0; x < after.width; ++x)
            if (after.near(x, y, flat_colour) != before.near(x, y, flat_colour) &&
                x >= column(right_x - half_size, after.width) - 2)
                ++changed;
    EXPECT_EQ(changed, 0u);
}

INSTANTIATE_TEST_SUITE_P(Renderer, UnitQuadsGlTest, ::testing::Values(false, true),
                         kvl_test::viewport_gl_renderer_name);

class ThreadedRenderSideRaces : public UnitQuadsGlTest {
protected:
    ThreadedRenderInterface& renderer() { return kvl_test::threaded_renderer(*application); }

    // Hands the frame to the render thread, then returns once the render
    // thread is past it, with nothing that orders what the render thread
    // read before what the caller does next.
    void hand_over_frame_and_wait_unordered() {
        ASSERT_FALSE(application->run_frame());
        std::atomic<bool> drawn{false};
        renderer().run_on_render_thread(
            [](void* flag) { static_cast<std::atomic<bool>*>(flag)->store(true, std::memory_order_relaxed); },
            &drawn);
        wait_unordered(drawn);
    }
    static void wait_unordered(const std::atomic<bool>& flag) {
        while (!flag.load(std::memory_order_relaxed))
            std::this_thread::yield();
    }
};

// Drawn after the quads (the query returns a set's other objects after its
// entries): it tells the main thread that the render thread is inside the
// frame, holds that thread there for half a second, then notes where the
// quad it has drawn stands in the render copy.
class HeldDrawing : public kvl::Renderable {
public:
    explicit HeldDrawing(const kvl::Model& quad) : _quad(quad) {}
    void render(kvl::RenderDevice&) override {
        inside.store(true, std::memory_order_relaxed);
        std::this_thread::sleep_for(std::chrono::milliseconds(2000));
        seen_z = _quad.render_world_transform().translation().z;
    }

    std::atomic<bool> inside{false};
    float seen_z = 0.0f;

private:
    const kvl::Model& _quad;
};

TEST_P(ThreadedRenderSideRaces, AUnitDeletedWhileTheFrameIsDrawnLeavesTheSetsAfterIt) {
    ASSERT_NO_FATAL_FAILURE(start_scene());
    Unit* left = unit_of("left");
    ASSERT_NE(left, nullptr);
    ASSERT_NO_FATAL_FAILURE(hand_over_frame_and_wait_unordered());
    // The render thread's query read the entries the deletion takes out.
    // Called here, not through a script, whose handles take a lock that the
    // render thread takes too.
    application->world()->delete_unit(left);
    EXPECT_EQ(run("return tostring(left:alive())"), "false");
    kvl_test::ScreenshotPixels shot;
    ASSERT_TRUE(shot.read(screenshot("deleted.tga")));
    EXPECT_EQ(coverage(shot, left_x).covered, 0u);
    const Coverage right = coverage(shot, right_x);
    EXPECT_EQ(right.covered, right.pixels);
}

TEST_P(ThreadedRenderSideRaces, AModelsBoundsRewrittenWhileTheFrameIsDrawnReachItsCullingAtTheFreeze) {
    ASSERT_NO_FATAL_FAILURE(start_scene());
    kvl::Model* panel = panel_of("right");
    ASSERT_NE(panel, nullptr);
    ASSERT_NO_FATAL_FAILURE(hand_over_frame_and_wait_unordered());
    // The render thread's frustum test read the radius rewritten here.
    kvl::BoundingVolume grown = panel->bounding_volume();
    grown.radius += 1.0f;
    panel->set_bounding_volume(grown);
    kvl_test::ScreenshotPixels shot;
    ASSERT_TRUE(shot.read(screenshot("bounds.tga")));
    const Coverage right = coverage(shot, right_x);
    EXPECT_EQ(right.covered, right.pixels);
    EXPECT_EQ(panel->render_bounding_volume().radius, grown.radius);
}

TEST_P(ThreadedRenderSideRaces, TheScriptErrorPauseFreezesOnceTheFrameIsDrawn) {
    ASSERT_NO_FATAL_FAILURE(start_scene());
    kvl::Model* panel = panel_of("right");
    ASSERT_NE(panel, nullptr);
    const float drawn_z = panel->render_world_transform().translation().z;
    HeldDrawing held(*panel);
    CullingManager& culling = application->world()->culling_manager();
    std::unique_ptr<culling_manager::Group> group(culling.create_group(nullptr, 1, true, nullptr, nullptr));
    group->add_object(&held);

    // The frame's steps by hand: the request, the wait for the frame before,
    // the freeze; then the quad moves on, and the frame is handed over.
    ASSERT_EQ(run("Application:render('World', wv) return 'ok'"), "ok");
    renderer().flush_pipe(true, false);
    kvl::RenderStateFreezer::instance()->freeze(false);
    panel->set_local_position({0.0f, 0.0f, 1.0f});
    panel->update_world_transform();
    renderer().render_frame();
    wait_unordered(held.inside);

    // A script error now: its pause freezes the quad's new place, which the
    // frame being drawn must not see. A quit ends the pause at once.
    application->quit();
    application->report_script_error("test error", false);
    renderer().flush_pipe(false, false);
    EXPECT_EQ(held.seen_z, drawn_z) << "the frame kept the place it was handed";
    EXPECT_EQ(panel->render_world_transform().translation().z, drawn_z + 1.0f);
}

// A box 2 across around a model that stands x along and 200 ahead.
void place_box(kvl::Model& model, float x) {
    kvl::BoundingVolume volume;
    volume.min = {-1.0f, -1.0f, -1.0f};
    volume.max = {1.0f, 1.0f, 1.0f};
    volume.radius = std::sqrt(3.0f);
    volume.flags = kvl::BoundingVolume::BOX_VALID;
    model.set_bounding_volume(volume);
    model.set_local_position({x, float(depth), 0.0f});
    model.update_world_transform();
}

TEST_P(ThreadedRenderSideRaces, AMemberLeavingAnOwnedGroupWhileTheFrameIsDrawnShrinksTheOwnersBoundsAfterIt) {
    ASSERT_NO_FATAL_FAILURE(start_scene());
    // The owner's entry holds the hidden member 10 to its right: its box
    // reaches from -1 to 11 along x in the owner's space.
    kvl::Model member, owner;
    place_box(owner, 0.0f);
    place_box(member, 10.0f);
    member.set_visibility(false);
    CullingManager& culling = application->world()->culling_manager();
    std::unique_ptr<culling_manager::Group> group(culling.create_group(&owner, 1, true, nullptr, nullptr));
    ASSERT_TRUE(group->add_object(&member));
    group->update_bounds();
    ASSERT_FALSE(application->run_frame());
    const auto entry = [&] {
        return CullingManager::find_entry(&culling.default_set(), &owner, CullingManager::PRIMARY_LIST);
    };
    ASSERT_NE(entry(), nullptr);
    EXPECT_FLOAT_EQ(entry()->bv.box_max[0], 11.0f);

    // The render thread's frustum test read the owner's bounds that the
    // member's leaving rewrites.
    ASSERT_NO_FATAL_FAILURE(hand_over_frame_and_wait_unordered());
    EXPECT_TRUE(group->remove_object(&member));
    ASSERT_NE(entry(), nullptr);
    EXPECT_FLOAT_EQ(entry()->bv.box_min[0], -1.0f);
    EXPECT_FLOAT_EQ(entry()->bv.box_max[0], 1.0f);
    kvl_test::ScreenshotPixels shot;
    ASSERT_TRUE(shot.read(screenshot("left.tga")));
    const Coverage right = coverage(shot, right_x);
    EXPECT_EQ(right.covered, right.pixels);
}

TEST_P(ThreadedRenderSideRaces, AMemberJoiningAnOwnedGroupWhileTheFrameIsDrawnGrowsTheOwnersBoundsAfterIt) {
    ASSERT_NO_FATAL_FAILURE(start_scene());
    // The owner's entry holds the owner alone: its box reaches from -1 to 1
    // along x; the member joins 10 to its right, which grows it to 11.
    kvl::Model member, owner;
    place_box(owner, 0.0f);
    place_box(member, 10.0f);
    CullingManager& culling = application->world()->culling_manager();
    std::unique_ptr<culling_manager::Group> group(culling.create_group(&owner, 1, true, nullptr, nullptr));
    ASSERT_FALSE(application->run_frame());
    const auto entry = [&] {
        return CullingManager::find_entry(&culling.default_set(), &owner, CullingManager::PRIMARY_LIST);
    };
    ASSERT_NE(entry(), nullptr);
    EXPECT_FLOAT_EQ(entry()->bv.box_max[0], 1.0f);

    // The render thread walked the owner's visible members, which the
    // joining member extends.
    ASSERT_NO_FATAL_FAILURE(hand_over_frame_and_wait_unordered());
    ASSERT_TRUE(group->add_object(&member));
    ASSERT_EQ(group->visible_members().size(), 1u);
    group->update_bounds();
    ASSERT_NE(entry(), nullptr);
    EXPECT_FLOAT_EQ(entry()->bv.box_min[0], -1.0f);
    EXPECT_FLOAT_EQ(entry()->bv.box_max[0], 11.0f);
    kvl_test::ScreenshotPixels shot;
    ASSERT_TRUE(shot.read(screenshot("joined.tga")));
    for (const double x : {left_x, right_x}) {
        const Coverage quad = coverage(shot, x);
        EXPECT_EQ(quad.covered, quad.pixels) << "the quad at " << x;
    }
}

INSTANTIATE_TEST_SUITE_P(Renderer, ThreadedRenderSideRaces, ::testing::Values(true),
                         kvl_test::viewport_gl_renderer_name);

} // namespace render_side_races_test
