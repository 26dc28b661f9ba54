// The device on llvmpipe, headless through EGL: real set-up, start-up state that the
// driver reports back, and recovery of a lost device through a reset.
#include "d3d_device_fixture.h"

#include "platform/d3d9/d3d9_test_hooks.h"

#include <thread>
#include <tuple>

namespace {

using namespace d3d9;
using kvl::wd3d::testing::D3DDeviceTest;

class D3DLayerDeviceTest : public D3DDeviceTest {
protected:
    void SetUp() override { make_device(false); }
    void TearDown() override {
        test_hooks::clear();
        D3DDeviceTest::TearDown();
    }
};

TEST_F(D3DLayerDeviceTest, HeadlessModesDrawIntoAModeSizedBackBuffer) {
    for (const bool windowed_mode : {true, false}) {
        auto parameters = windowed_mode ? windowed(96, 64) : fullscreen(128, 72);
        ASSERT_TRUE(device->set_up_mode(parameters)) << windowed_mode;
        ASSERT_NE(device->back_buffer_surface(), nullptr);
        D3DSURFACE_DESC desc{};
        device->back_buffer_surface()->GetDesc(&desc);
        EXPECT_EQ(desc.Width, uint32_t(parameters.resolution_size[0]));
        EXPECT_EQ(desc.Height, uint32_t(parameters.resolution_size[1]));
        EXPECT_EQ(device->back_buffer_format(), desc.Format);
        EXPECT_EQ(device->frame_format().pixel_format, kvl::A8R8G8B8);
        EXPECT_EQ(device->frame_format().width, desc.Width);
    }
}

TEST_F(D3DLayerDeviceTest, StartUpStateIsWhatTheDriverHolds) {
    ASSERT_TRUE(device->set_up_mode(windowed(64, 48)));
    IDirect3DDevice9& d3d = *device->device();
    DWORD value = 0;
    d3d.GetRenderState(D3DRS_CULLMODE, &value);
    EXPECT_EQ(value, DWORD(D3DCULL_CW));
    d3d.GetRenderState(D3DRS_ZENABLE, &value);
    EXPECT_EQ(value, 1u);
    d3d.GetSamplerState(0, D3DSAMP_MINFILTER, &value);
    EXPECT_EQ(value, DWORD(D3DTEXF_LINEAR));
    // llvmpipe is no vendor's chip: no "always_clear"; its own numbers are published.
    EXPECT_FALSE(capabilities.at(kvl::idstring("nv_chip")).as_bool());
    EXPECT_FALSE(capabilities.has(kvl::idstring("always_clear")));
    EXPECT_EQ(capabilities.get_number(kvl::idstring("ps_version"), 0), 3);
    EXPECT_EQ(environment->capabilities, &capabilities);
}

TEST_F(D3DLayerDeviceTest, ALostDeviceRecoversThroughAReset) {
    ASSERT_TRUE(device->set_up_mode(windowed(64, 48)));
    device->state_shadow().set_render_state(D3DRS_CULLMODE, D3DCULL_NONE);
    device->flush_render_states();
    test_hooks::set_device_lost(device->device());
    EXPECT_EQ(device->device()->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);

    ASSERT_TRUE(device->set_up_mode(windowed(64, 48)));
    EXPECT_EQ(device->device()->TestCooperativeLevel(), D3D_OK);
    EXPECT_EQ(device->device()->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    DWORD cull = 0;
    device->device()->GetRenderState(D3DRS_CULLMODE, &cull);
    EXPECT_EQ(cull, DWORD(D3DCULL_CW));
    EXPECT_EQ(device->state_shadow().render_state(D3DRS_CULLMODE), DWORD(D3DCULL_CW));
}

TEST_F(D3DLayerDeviceTest, AFrameThatOnlyClearsPresentsTheClearedBackBuffer) {
    ASSERT_TRUE(device->set_up_mode(windowed(64, 48)));
    // Something else in the back buffer first, so that the clear shows.
    ASSERT_EQ(device->device()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000u, 1.0f, 0), D3D_OK);

    // As the renderer clears a frame: the whole target, every part of the clear.
    device->set_viewport({0, 0, 0.5f, 1});
    device->begin_scene();
    device->clear(kvl::CLEAR_TARGET | kvl::CLEAR_DEPTH | kvl::CLEAR_STENCIL);
    device->render_layers();
    ASSERT_TRUE(device->present());
    EXPECT_EQ(device->frame_number(), 1u);

    // The viewport's left half is cleared, the right half kept.
    const std::vector<uint32_t> pixels = back_buffer_pixels();
    for (const auto& [x, y, expected] :
         std::vector<std::tuple<int, int, uint32_t>>{{0, 0, 0u}, {31, 47, 0u}, {32, 0, 0xFFFF0000u}, {63, 47, 0xFFFF0000u}})
        EXPECT_EQ(pixels[size_t(y) * 64 + size_t(x)], expected) << x << "," << y;

    device->set_viewport({0, 0, 1, 1});
    device->begin_scene();
    device->clear(kvl::CLEAR_TARGET);
    device->render_layers();
    ASSERT_TRUE(device->present());
    EXPECT_EQ(back_buffer_pixels(), std::vector<uint32_t>(64 * 48, 0u));
}

TEST_F(D3DLayerDeviceTest, APresentThatFindsTheDeviceLostResetsItAndTheNextShowsTheFrame) {
    ASSERT_TRUE(device->set_up_mode(windowed(64, 48)));
    device->state_shadow().set_render_state(D3DRS_CULLMODE, D3DCULL_NONE);
    device->flush_render_states();
    test_hooks::set_device_lost(device->device());

    EXPECT_FALSE(device->present());
    EXPECT_EQ(device->device()->TestCooperativeLevel(), D3D_OK);
    EXPECT_TRUE(device->mode_changed());
    DWORD cull = 0;
    device->device()->GetRenderState(D3DRS_CULLMODE, &cull);
    EXPECT_EQ(cull, DWORD(D3DCULL_CW));
    EXPECT_EQ(device->state_shadow().render_state(D3DRS_CULLMODE), DWORD(D3DCULL_CW));

    ASSERT_EQ(device->device()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00u, 1.0f, 0), D3D_OK);
    device->begin_scene();
    device->clear(kvl::CLEAR_TARGET);
    device->render_layers();
    EXPECT_TRUE(device->present());
    EXPECT_FALSE(device->mode_changed());
    EXPECT_EQ(back_buffer_pixels()[0], 0u);
}

TEST_F(D3DLayerDeviceTest, ACallFromAnotherThreadRaises) {
    ASSERT_TRUE(device->set_up_mode(windowed(64, 48)));
    bool raised = false;
    std::thread other([&] {
        try {
            device->flush_sampler_states();
        } catch (const kvl::ErrorWithCStack&) {
            raised = true;
        }
    });
    other.join();
    EXPECT_TRUE(raised);
}

} // namespace
