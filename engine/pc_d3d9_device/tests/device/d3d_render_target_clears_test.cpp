// The clearing pass after present: which render targets it clears (hint_needs_clearing,
// disable_clear, "always_clear", depth targets, everything after a reset), with pixels
// on llvmpipe and the calls on the recording twin.
#include "../resources/d3d_texture_test_support.h"

#include "pc_d3d9_device/device/d3d_render_target.h"

#include "korvelx/render/render_target.h"
#include "platform/d3d9/d3d9_test_hooks.h"

namespace kvl::wd3d::testing {
namespace {

using namespace d3d9;

constexpr D3DCOLOR render_target_clears_junk = 0xFF0A0B0Cu;

// A 16 x 8 colour target with its own clear colour and settings.
struct ClearedTarget {
    ClearedTarget(float red, bool needs_clearing, bool disable_clear) {
        target.set_description({A8R8G8B8, 16, 8, 64, 0});
        target.clear_colour[0] = red;
        target.clear_colour[3] = 1.0f;
        target.hint_needs_clearing = needs_clearing;
        target.disable_clear = disable_clear;
    }
    D3DCOLOR cleared_colour() const { return pack_clear_colour(target.clear_colour); }
    SimpleRenderTarget target;
};

class D3DRenderTargetClearsGlTest : public D3DDeviceTest {
protected:
    void SetUp() override {
        make_device(false);
        ASSERT_TRUE(device->set_up_mode(windowed(64, 48)));
        // The first present after a mode set-up clears everything; the table starts after it.
        ASSERT_TRUE(device->present());
    }
    void TearDown() override {
        for (ClearedTarget& entry : targets)
            device->forget_texture(&entry.target);
        test_hooks::clear();
        D3DDeviceTest::TearDown();
    }
    // Each target bound for drawing through the device (which marks it dirty and
    // makes its copy) and filled with junk.
    void fill_with_junk() {
        IDirect3DDevice9& d3d = *device->device();
        for (ClearedTarget& entry : targets) {
            entry.target.dirty = false;
            device->set_render_target(0, &entry.target);
            ASSERT_TRUE(entry.target.dirty);
            ASSERT_NE(dynamic_cast<D3DSimpleRenderTarget*>(device->resource_manager().get_texture(&entry.target)), nullptr);
            ASSERT_EQ(d3d.Clear(0, nullptr, D3DCLEAR_TARGET, render_target_clears_junk, 1.0f, 0), D3D_OK);
        }
        device->set_render_target(0, nullptr);
    }
    // Per target: whether it holds its clear colour (else it must still hold the junk).
    std::vector<bool> cleared() {
        std::vector<bool> result;
        for (ClearedTarget& entry : targets) {
            std::vector<uint32_t> pixels(16 * 8, 0);
            EXPECT_TRUE(device->read_texture(pixels.data(), &entry.target));
            const bool is_clear = pixels == std::vector<uint32_t>(16 * 8, entry.cleared_colour());
            EXPECT_TRUE(is_clear || pixels == std::vector<uint32_t>(16 * 8, render_target_clears_junk));
            EXPECT_EQ(entry.target.dirty, !is_clear);
            result.push_back(is_clear);
        }
        return result;
    }

    // hint_needs_clearing set; unset; disable_clear.
    std::vector<ClearedTarget> targets = [] {
        std::vector<ClearedTarget> list;
        list.emplace_back(1.0f, true, false);
        list.emplace_back(0.5f, false, false);
        list.emplace_back(0.25f, true, true);
        return list;
    }();
};

TEST_F(D3DRenderTargetClearsGlTest, APresentClearsTheTargetsThatAskForIt) {
    // (always_clear, after a reset) -> which of the three are cleared.
    for (const auto& [always, reset, expected] : std::vector<std::tuple<bool, bool, std::vector<bool>>>{
             {false, false, {true, false, false}},
             {true, false, {true, true, false}},
             {false, true, {true, true, true}},
             {false, false, {true, false, false}}}) {
        capabilities[idstring("always_clear")] = always;
        if (reset) {
            test_hooks::set_device_lost(device->device());
            // The reset drops every copy; drawing after it makes them again.
            ASSERT_FALSE(device->present());
            for (ClearedTarget& entry : targets)
                EXPECT_EQ(entry.target.device_handle(), nullptr);
        }
        fill_with_junk();
        const D3DVIEWPORT9 viewport{4, 2, 20, 10, 0.0f, 1.0f};
        ASSERT_EQ(device->device()->SetViewport(&viewport), D3D_OK);
        ASSERT_TRUE(device->present());
        EXPECT_EQ(cleared(), expected) << always << reset;

        // Target 0 and the viewport are back as they were.
        IDirect3DSurface9* target0 = nullptr;
        device->device()->GetRenderTarget(0, &target0);
        EXPECT_EQ(target0, device->back_buffer_surface());
        if (target0)
            target0->Release();
        D3DVIEWPORT9 restored{};
        device->device()->GetViewport(&restored);
        EXPECT_EQ(restored.X, 4u);
        EXPECT_EQ(restored.Width, 20u);
        EXPECT_EQ(restored.Height, 10u);
    }
}

class D3DRenderTargetClearsRecordedTest : public D3DTextureTest {
protected:
    void SetUp() override { set_up(); }
};

TEST_F(D3DRenderTargetClearsRecordedTest, DepthTargetsAreAlwaysClearedAndBindingsRestored) {
    SimpleRenderTarget depth;
    depth.set_description({D24S8, 64, 64, 256, 0});
    depth.hint_needs_clearing = false;
    depth.disable_clear = false;
    SimpleRenderTarget colour;
    colour.set_description({A8R8G8B8, 64, 64, 256, 0});
    colour.clear_colour[1] = 1.0f;
    ASSERT_NE(manager().get_texture(&depth), nullptr);
    ASSERT_NE(manager().get_texture(&colour), nullptr);
    recording->clear_calls();
    ASSERT_TRUE(device->present());
    std::vector<std::string> calls;
    for (const std::string& line : recording->calls()) {
        const size_t dot = line.find('.');
        const std::string call = dot == std::string::npos ? line : line.substr(dot + 1);
        for (const char* name : {"Clear(", "SetDepthStencilSurface(", "SetViewport(", "Get"})
            if (call.rfind(name, 0) == 0)
                calls.push_back(call.substr(0, call.find('(')) + (call.rfind("Clear(", 0) == 0 ? call.substr(5) : ""));
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"GetViewport", "GetRenderTarget", "GetDepthStencilSurface",
                                               "SetDepthStencilSurface", "SetDepthStencilSurface",
                                               "Clear(0, {}, 0x6, 0x0, 1, 0)", "SetDepthStencilSurface",
                                               "Clear(0, {}, 0x1, 0xff00, 1, 0)", "SetDepthStencilSurface",
                                               "SetViewport"}));
    device->forget_texture(&colour);
    device->forget_texture(&depth);
}

} // namespace
} // namespace kvl::wd3d::testing
