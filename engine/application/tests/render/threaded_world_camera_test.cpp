// The World drawn by the render thread while the main thread moves the camera
// on: the frame draws, records as the last camera and hands to the mass units
// the camera as it stood when the frame was handed over, and the render
// thread reads nothing of the camera the main thread is changing.
#include "../camera/cameras_text.h"
#include "recording_device_fixture.h"
#include "render_thread_gate.h"

#include "render/application_viewport.h"
#include "render/threaded_render_interface.h"
#include "scene/mass_units/mass_unit_manager.h"

#include "korvelx/render/render_state_freezer.h"
#include "korvelx/scene/camera.h"
#include "platform/threads/event.h"

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

namespace threaded_world_camera_test {

class ThreadedWorldCameraTest : public kvl_test::RecordingDeviceFixture {
protected:
    void SetUp() override {
        RecordingDeviceFixture::SetUp();
        threaded_renderer = true;
    }
    void TearDown() override {
        // Its render copy is scheduled with the application's freezer.
        camera.reset();
        RecordingDeviceFixture::TearDown();
    }
    ThreadedRenderInterface& renderer() { return kvl_test::threaded_renderer(*application); }

    // The game with a world viewport "wv" whose director shows the camera at
    // (4, 5, 6) looking along +y. Made after the start, the camera has render
    // copies like every camera of a threaded game.
    void start_world_viewport() {
        start_idle_game();
        camera = std::make_unique<kvl::Camera>();
        move_camera(kvl::Vector3(4.0f, 5.0f, 6.0f), 45.0f);
        lua_State* L = application->interpreter()->state();
        camera->push(L);
        lua_setglobal(L, "cam");
        kvl_test::load_cameras_text("<cameras><camera name=\"fixed\" type=\"target\"/></cameras>");
        ASSERT_EQ(run("wv = Application:create_world_viewport(0, 0, 1, 1) "
                      "local view = wv:director():make_camera(cam, 'fixed') "
                      "view:set_camera(Vector3(4, 5, 6)) view:set_target(Vector3(4, 15, 6)) "
                      "wv:director():set_camera(view) return 'ok'"),
                  "ok");
        mass_units = static_cast<MassUnitManager*>(MassUnitManagerInterface::instance());
        ASSERT_NE(mass_units, nullptr);
    }

    // What the director or a script does to the live camera on the main thread.
    void move_camera(const kvl::Vector3& position, float fov_degrees) {
        camera->set_position(position);
        camera->set_fov(fov_degrees);
        camera->update_world_transform();
        camera->apply_controllers();
    }

    // The frame's steps up to the hand-over: the request, the wait for the
    // frame before, the freeze of the render copies.
    void request_world_frame() {
        ASSERT_EQ(run("Application:render('World', wv) return 'ok'"), "ok");
        renderer().flush_pipe(true, false);
        mass_units->freeze_viewers();
        kvl::RenderStateFreezer::instance()->freeze(false);
    }

    void expect_drawn_from(const kvl::Vector3& position, const kvl::Frustum& frustum, float fov_degrees) {
        const LastCamera& last = renderer().last_camera();
        EXPECT_EQ(last.position.x, position.x);
        EXPECT_EQ(last.position.y, position.y);
        EXPECT_EQ(last.position.z, position.z);
        for (size_t p = 0; p < frustum.size(); ++p) {
            EXPECT_EQ(last.frustum[p].point.x, frustum[p].point.x) << p;
            EXPECT_EQ(last.frustum[p].point.y, frustum[p].point.y) << p;
            EXPECT_EQ(last.frustum[p].normal.y, frustum[p].normal.y) << p;
        }
        const double half = fov_degrees * M_PI / 360.0;
        EXPECT_NEAR(last.lod_scale, std::tan(half) / std::tan(M_PI / 6.0), 1e-5);
        ASSERT_EQ(mass_units->collected_viewers().size(), 1u);
        const MassUnitViewer& viewer = mass_units->collected_viewers().front();
        EXPECT_EQ(viewer.position().x, position.x);
        EXPECT_EQ(viewer.position().y, position.y);
        EXPECT_EQ(viewer.position().z, position.z);
        EXPECT_EQ(viewer.planes[0].point.y, frustum[0].point.y);
    }

    std::unique_ptr<kvl::Camera> camera;
    MassUnitManager* mass_units = nullptr;
};

using kvl_test::RenderThreadGate;

TEST_F(ThreadedWorldCameraTest, AFrameDrawnAfterTheCameraMovedOnUsesTheCameraItWasHandedOverWith) {
    ASSERT_NO_FATAL_FAILURE(start_world_viewport());
    ASSERT_NO_FATAL_FAILURE(request_world_frame());
    const kvl::Frustum handed_over = camera->frustum();
    ASSERT_EQ(application->render_interface()->viewports().back()->camera(), camera.get());

    // The render thread is still busy with earlier work when the frame is
    // handed over, and the main thread's next frame moves the camera first.
    RenderThreadGate busy;
    renderer().run_on_render_thread(&RenderThreadGate::hold, &busy);
    busy.entered.wait();
    renderer().render_frame();
    move_camera(kvl::Vector3(40.0f, 50.0f, 60.0f), 90.0f);
    busy.open.set();
    renderer().flush_pipe(false, false);

    EXPECT_NE(camera->frustum()[0].point.y, handed_over[0].point.y);
    expect_drawn_from(kvl::Vector3(4.0f, 5.0f, 6.0f), handed_over, 45.0f);
    EXPECT_EQ(renderer().rendered_cameras(), (std::vector<const kvl::Camera*>{camera.get()}));
}

TEST_F(ThreadedWorldCameraTest, TheMainThreadMovesTheCameraWhileTheRenderThreadIsPastItsFrame) {
    ASSERT_NO_FATAL_FAILURE(start_world_viewport());
    ASSERT_NO_FATAL_FAILURE(request_world_frame());
    const kvl::Frustum handed_over = camera->frustum();

    // Nothing orders the main thread's move after the drawing, as in a game
    // whose next frame starts while the render thread is still at work: the
    // flag is relaxed, and the render thread waits behind its frame.
    struct Behind {
        std::atomic<bool> drawn{false};
        platform::Event open{true, false};
    } behind;
    renderer().render_frame();
    renderer().run_on_render_thread(
        [](void* self) {
            auto* after = static_cast<Behind*>(self);
            after->drawn.store(true, std::memory_order_relaxed);
            after->open.wait();
        },
        &behind);
    while (!behind.drawn.load(std::memory_order_relaxed)) std::this_thread::yield();
    move_camera(kvl::Vector3(-7.0f, 8.0f, -9.0f), 60.0f);
    behind.open.set();
    renderer().flush_pipe(false, false);
    expect_drawn_from(kvl::Vector3(4.0f, 5.0f, 6.0f), handed_over, 45.0f);

    // The next frame takes the moved camera.
    ASSERT_NO_FATAL_FAILURE(request_world_frame());
    const kvl::Frustum moved = camera->frustum();
    renderer().render_frame();
    renderer().flush_pipe(false, false);
    expect_drawn_from(kvl::Vector3(-7.0f, 8.0f, -9.0f), moved, 60.0f);
}

} // namespace threaded_world_camera_test
