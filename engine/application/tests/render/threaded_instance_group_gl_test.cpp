// An instance group drawn on "kvlRenderer" through the threaded interface:
// the device is made, used and destroyed on the render thread, the main thread
// only hands the group its matrices, and the copies land where they put them.
#include "../../../pc_d3d9_device/tests/resources/instanced_copies_fixture.h"

#include "render/threaded_render_interface.h"

#include <cstdlib>
#include <functional>
#include <vector>

namespace {

class ThreadedInstanceGroupTest : public kvl::wd3d::testing::InstancedCopiesFixture {
protected:
    void TearDown() override {
        // The render thread ends before the thread manager waits for it.
        renderer.reset();
        InstancedCopiesFixture::TearDown();
    }

    // Runs the step on the render thread and waits until it ran.
    void on_render_thread(const std::function<void()>& step) {
        renderer->run_on_render_thread([](void* user_data) { (*static_cast<const std::function<void()>*>(user_data))(); },
                                       const_cast<std::function<void()>*>(&step));
        renderer->flush_pipe(false, false);
    }

    // Everything the device holds goes on the thread whose context it has.
    void release_on_this_thread() {
        release_scene_objects();
        release_device_on_this_thread();
    }

    std::unique_ptr<ThreadedRenderInterface> renderer;
};

TEST_F(ThreadedInstanceGroupTest, TheRenderThreadDrawsTheCopiesTheMainThreadPlaced) {
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    setenv("LP_NUM_THREADS", "0", 1);
    kvl::wd3d::testing::ensure_thread_manager();
    renderer = std::make_unique<ThreadedRenderInterface>(RenderInterfaceSetup{});

    kvl::ThreadId made_on = kvl::INVALID_THREAD_ID, drawn_on = kvl::INVALID_THREAD_ID;
    on_render_thread([&] {
        made_on = kvl::ThreadManager::get_cur_id();
        open_scene();
        prepare_group_material();
        // Reading the source mesh back goes through the device.
        group = std::make_unique<kvl::ModelInstanceGroup>(square_model(leaves), false);
    });
    ASSERT_NE(group, nullptr);

    // The lists are the main thread's; the render thread reads them while it draws.
    std::vector<kvl::Matrix4> first{group_matrices()[0]};
    std::vector<kvl::Matrix4> rest{group_matrices()[1], group_matrices()[2]};
    group->add_matrix_list(&first);
    group->add_matrix_list(&rest);
    EXPECT_EQ(group->size(), 3u);

    std::vector<uint32_t> pixels;
    on_render_thread([&] {
        drawn_on = kvl::ThreadManager::get_cur_id();
        pixels = draw_group_frame();
        release_on_this_thread();
    });
    EXPECT_EQ(made_on, renderer->render_thread());
    EXPECT_EQ(drawn_on, renderer->render_thread());
    ASSERT_EQ(pixels.size(), size_t(kvl::wd3d::testing::copies_width) * kvl::wd3d::testing::copies_height);
    expect_group_copies(pixels, group_matrices());
    renderer->flush_pipe(false, true);
}

} // namespace
