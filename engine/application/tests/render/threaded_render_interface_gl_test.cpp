// The device on llvmpipe made, drawing and destroyed on "kvlRenderer" through
// the threaded interface draws the same pixels as on the calling thread.
#include "../../../pc_d3d9_device/tests/device/d3d_frame_drawing_fixture.h"

#include "render/threaded_render_interface.h"

#include <cstdlib>
#include <vector>

namespace {

using kvl::wd3d::testing::FrameDrawingTest;

class ThreadedDeviceDrawingTest : public FrameDrawingTest {
protected:
    void TearDown() override {
        // The render thread ends before the thread manager waits for it.
        renderer.reset();
        FrameDrawingTest::TearDown();
    }

public:
    // Two layers over a blue clear colour: a green quad and a small red triangle.
    std::vector<uint32_t> draw_and_release() {
        std::vector<uint32_t> pixels;
        start(false);
        device->state_shadow().set_render_state(d3d9::D3DRS_CULLMODE, d3d9::D3DCULL_NONE);
        load_shader("flat", {"solid"});
        load_shader("late", {"other"}, "1.0, 0.0, 0.0, 1.0");
        auto& quad = make_positions({-0.5f, -0.5f, 0.5f, -0.5f, 0.5f, 0.5f, 0.5f, -0.5f, 0.5f, 0.5f, 0.5f, 0.5f});
        auto& small = make_positions({-0.2f, -0.2f, 0.25f, 0.0f, 0.3f, 0.25f, 0.2f, -0.2f, 0.25f});
        kvl::RenderAtom& first = make_atom(make_template("t", "flat"), quad, 0, 2);
        first.primitive_kind = 4;
        kvl::RenderAtom& second = make_atom(make_template("u", "late"), small);
        device->resource_manager().back_buffer_texture().clear_colour[2] = 1.0f;
        device->resource_manager().back_buffer_texture().clear_colour[3] = 1.0f;
        layers[0].clear_flags = kvl::CLEAR_TARGET;
        device->begin_scene();
        device->submit_atom(first);
        device->submit_atom(second);
        device->render_layers();
        pixels = back_buffer_pixels();
        release_device_on_this_thread();
        return pixels;
    }

protected:
    std::unique_ptr<ThreadedRenderInterface> renderer;
};

struct ThreadedDraw {
    ThreadedDeviceDrawingTest* test;
    std::vector<uint32_t> pixels;
    kvl::ThreadId drawn_on = kvl::INVALID_THREAD_ID;
};

TEST_F(ThreadedDeviceDrawingTest, TheRenderThreadDrawsTheSamePixelsAsTheCallingThread) {
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    setenv("LP_NUM_THREADS", "0", 1);
    const std::vector<uint32_t> here = draw_and_release();
    ASSERT_EQ(here.size(), 64u * 48u);
    // Not one colour: the clear, the quad and the triangle all show.
    EXPECT_NE(here[1 * 64 + 1], here[16 * 64 + 20]);
    EXPECT_NE(here[16 * 64 + 20], here[24 * 64 + 32]);

    kvl::wd3d::testing::ensure_thread_manager();
    renderer = std::make_unique<ThreadedRenderInterface>(RenderInterfaceSetup{});
    ThreadedDraw draw{this, {}, kvl::INVALID_THREAD_ID};
    renderer->run_on_render_thread(
        [](void* user_data) {
            auto* threaded = static_cast<ThreadedDraw*>(user_data);
            threaded->drawn_on = kvl::ThreadManager::get_cur_id();
            threaded->pixels = threaded->test->draw_and_release();
        },
        &draw);
    renderer->flush_pipe(false, false);
    EXPECT_EQ(draw.drawn_on, renderer->render_thread());
    EXPECT_TRUE(draw.pixels == here);
    renderer->flush_pipe(false, true);
}

} // namespace
