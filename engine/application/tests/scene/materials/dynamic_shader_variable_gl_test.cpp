// A script-changed shader variable read by a GLSL program on llvmpipe, into a
// 1 x 1 float target. The device lives on a thread of its own, as under the
// threaded renderer: a change made on the main thread reaches the render
// thread's draw only at the freeze; without threaded rendering at once.
#include "../../../../pc_d3d9_device/tests/shaders/d3d_variable_binder_fixture.h"

#include "scene/materials/material_shader_variables.h"

#include "korvelx/materials/custom_shader_parameter_source.h"
#include "korvelx/render/render_state_freezer.h"
#include "korvelx/utility/threads/threadmanager.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace dynamic_shader_variable_gl_test {

using kvl::wd3d::testing::BinderTestSource;
using kvl::wd3d::testing::Pixel;

// Runs each job on its own thread, one at a time, and waits for it.
class RenderThread {
public:
    RenderThread() : _thread([this] { loop(); }) {}
    ~RenderThread() {
        run({});
        _thread.join();
    }
    void run(std::function<void()> job) {
        std::unique_lock<std::mutex> lock(_mutex);
        _job = std::move(job);
        _pending = true;
        _changed.notify_all();
        _changed.wait(lock, [this] { return !_pending; });
    }

private:
    void loop() {
        for (;;) {
            std::unique_lock<std::mutex> lock(_mutex);
            _changed.wait(lock, [this] { return _pending; });
            const bool last = !_job;
            if (_job) _job();
            _pending = false;
            _changed.notify_all();
            if (last) return;
        }
    }

    std::mutex _mutex;
    std::condition_variable _changed;
    std::function<void()> _job;
    bool _pending = false;
    std::thread _thread;
};

// The binder fixture set up, drawn with and torn down by the render thread.
class Device : public kvl::wd3d::testing::VariableBinderDrawTest {
public:
    void open() {
        keep_thread_manager = kvl::ThreadManager::instance() != nullptr;
        SetUp();
        if (::testing::Test::HasFatalFailure()) return;
        using namespace d3d9;
        ASSERT_EQ(d3d->CreateRenderTarget(1, 1, D3DFMT_A32B32G32R32F, D3DMULTISAMPLE_NONE, 0, 0, &one, nullptr), D3D_OK);
        ASSERT_EQ(d3d->CreateOffscreenPlainSurface(1, 1, D3DFMT_A32B32G32R32F, D3DPOOL_SYSTEMMEM, &one_copy, nullptr),
                  D3D_OK);
        pass = pixel_pass("uniform float ref_tint;", "vec4(ref_tint, 0.0, 0.0, 1.0)");
        opened = true;
    }
    float red(kvl::ShaderParameterSource* source) { return draw_into(one, one_copy, 0, 0, pass, source)[0]; }
    void close() {
        if (one) one->Release();
        if (one_copy) one_copy->Release();
        TearDown();
    }
    void TestBody() override {}

    bool opened = false;

private:
    d3d9::IDirect3DSurface9* one = nullptr;
    d3d9::IDirect3DSurface9* one_copy = nullptr;
    PixelPass pass;
};

TEST(DynamicShaderVariableGl, TheRenderThreadDrawsTheOldValueUntilTheFreezeUnthreadedTheNewAtOnce) {
    for (const bool threaded : {true, false}) {
        SCOPED_TRACE(threaded ? "threaded" : "unthreaded");
        kvl::RenderStateFreezer freezer(threaded);
        ScalarShaderVariable tint(0.25f);
        kvl::CustomShaderParameterSource item;
        item.add_variable(kvl::idstring("tint"), &tint);
        BinderTestSource source;
        source.custom = &item;

        Device device;
        RenderThread render;
        float drawn = -1.0f;
        render.run([&] { device.open(); });
        ASSERT_TRUE(device.opened);
        render.run([&] { drawn = device.red(&source); });
        EXPECT_EQ(drawn, 0.25f);

        tint.set(0.75f);
        render.run([&] { drawn = device.red(&source); });
        EXPECT_EQ(drawn, threaded ? 0.25f : 0.75f) << "before the freeze";
        freezer.freeze(false);
        render.run([&] { drawn = device.red(&source); });
        EXPECT_EQ(drawn, 0.75f) << "after the freeze";
        render.run([&] { device.close(); });
    }
}

} // namespace dynamic_shader_variable_gl_test
