// A frame on the recording twin: what begin, clear, end and present send, and how a
// present that finds the device lost brings it back.
#include "d3d_device_fixture.h"

#include <limits>
#include <thread>

namespace {

using namespace d3d9;
using kvl::wd3d::testing::D3DDeviceTest;

class D3DRecordedFrameTest : public D3DDeviceTest {
protected:
    void SetUp() override { make_device(true); }

    // The recorded frame calls, in order, without the object prefix.
    std::vector<std::string> frame_calls() const {
        static const char* const names[] = {"SetViewport(", "BeginScene(", "Clear(", "EndScene(",
                                            "Present(", "TestCooperativeLevel(", "Reset("};
        std::vector<std::string> ordered;
        for (const std::string& line : recording->calls()) {
            const size_t dot = line.find('.');
            const std::string call = dot == std::string::npos ? line : line.substr(dot + 1);
            for (const char* name : names)
                if (call.rfind(name, 0) == 0)
                    ordered.push_back(call);
        }
        return ordered;
    }
};

TEST_F(D3DRecordedFrameTest, AFrameThatOnlyClearsIsSentInOrder) {
    // Before a mode exists the rectangle is only kept.
    device->set_viewport({0.25f, 0.5f, 0.5f, 0.5f});
    ASSERT_TRUE(device->set_up_mode(windowed(64, 48)));
    recording->clear_calls();

    device->set_viewport({0.25f, 0.5f, 0.5f, 0.5f});
    device->begin_scene();
    device->clear(0);
    // Bits beyond the three clear flags are dropped.
    device->clear(kvl::CLEAR_TARGET | kvl::CLEAR_DEPTH | kvl::CLEAR_STENCIL | 8);
    device->clear(kvl::CLEAR_DEPTH);
    device->render_layers();
    EXPECT_TRUE(device->mode_changed());
    EXPECT_TRUE(device->present());
    EXPECT_EQ(frame_calls(), (std::vector<std::string>{"SetViewport({16, 24, 32, 24, 0, 1})", "BeginScene()",
                                                        "Clear(0, {}, 0x7, 0x0, 1, 0)",
                                                        "Clear(0, {}, 0x2, 0x0, 1, 0)", "EndScene()",
                                                        "Present(null, null)"}));
    EXPECT_EQ(device->frame_number(), 1u);
    EXPECT_FALSE(device->mode_changed());
    const kvl::RelativeViewport* viewport = device->viewport();
    EXPECT_EQ(viewport->x, 0.25f);
    EXPECT_EQ(viewport->height, 0.5f);

    // In immediate mode render_layers only ends the scene, as it always does here.
    device->set_immediate_mode(true);
    recording->clear_calls();
    device->begin_scene();
    device->render_layers();
    EXPECT_TRUE(device->present());
    EXPECT_EQ(frame_calls(), (std::vector<std::string>{"BeginScene()", "EndScene()", "Present(null, null)"}));
    EXPECT_EQ(device->frame_number(), 2u);
}

TEST_F(D3DRecordedFrameTest, ALostDeviceWaitsThenResetsIntoTheSameModeAndStartsUpAgain) {
    ASSERT_TRUE(device->set_up_mode(windowed(80, 60)));
    ASSERT_TRUE(device->present());
    device->state_shadow().set_render_state(D3DRS_CULLMODE, D3DCULL_NONE);
    device->flush_render_states();

    // Lost and not yet resettable: nothing is released or reset.
    recording->clear_calls();
    recording->script("Present", D3DERR_DEVICELOST);
    recording->script("TestCooperativeLevel", D3DERR_DEVICELOST);
    EXPECT_FALSE(device->present());
    EXPECT_EQ(frame_calls(), (std::vector<std::string>{"Present(null, null)", "TestCooperativeLevel()"}));
    EXPECT_NE(device->back_buffer_surface(), nullptr);

    // Resettable: reset into the same mode, defaults sent again, and still no frame.
    recording->clear_calls();
    recording->script("Present", D3DERR_DEVICELOST);
    recording->script("TestCooperativeLevel", D3DERR_DEVICENOTRESET);
    EXPECT_FALSE(device->present());
    EXPECT_EQ(sent("Reset"), std::vector<std::string>{"Reset(80, 60, 21, 1)"});
    EXPECT_EQ(sent("SetRenderState").size(), 103u);
    EXPECT_EQ(device->state_shadow().render_state(D3DRS_CULLMODE), uint32_t(D3DCULL_CW));
    EXPECT_TRUE(device->mode_changed());
    EXPECT_NE(device->back_buffer_surface(), nullptr);

    // The next present shows the frame and clears the mode-changed flag.
    EXPECT_TRUE(device->present());
    EXPECT_FALSE(device->mode_changed());
    EXPECT_EQ(device->frame_number(), 4u);
}

TEST_F(D3DRecordedFrameTest, AFailedResetIsLoggedAndTriedAgainAtTheNextPresent) {
    ASSERT_TRUE(device->set_up_mode(windowed(64, 48)));
    EXPECT_TRUE(device->present());
    {
        kvl::LogCapture log;
        recording->clear_calls();
        recording->script("Present", D3DERR_DEVICELOST);
        recording->script("TestCooperativeLevel", D3DERR_DEVICENOTRESET);
        recording->script("Reset", D3DERR_INVALIDCALL);
        EXPECT_FALSE(device->present());
        EXPECT_TRUE(log.contains("ERR", "[D3DRenderDevice] Failed resetting device. "));
        // No start-up after a failed reset.
        EXPECT_EQ(sent("SetRenderState").size(), 0u);
        EXPECT_FALSE(device->mode_changed());
    }
    recording->clear_calls();
    recording->script("Present", D3DERR_DEVICELOST);
    recording->script("TestCooperativeLevel", D3DERR_DEVICENOTRESET);
    EXPECT_FALSE(device->present());
    EXPECT_EQ(sent("Reset").size(), 1u);
    EXPECT_EQ(sent("SetRenderState").size(), 103u);
    EXPECT_TRUE(device->present());
}

TEST_F(D3DRecordedFrameTest, OtherPresentFailuresCountAsPresented) {
    ASSERT_TRUE(device->set_up_mode(windowed(64, 48)));
    recording->clear_calls();
    recording->script("Present", D3DERR_INVALIDCALL);
    EXPECT_TRUE(device->present());
    EXPECT_EQ(sent("TestCooperativeLevel").size(), 0u);
    EXPECT_EQ(sent("Reset").size(), 0u);
}

TEST_F(D3DRecordedFrameTest, FrameCallsNeedAModeAndTheDevicesThread) {
    EXPECT_THROW(device->begin_scene(), kvl::ErrorWithCStack);
    EXPECT_THROW(device->clear(kvl::CLEAR_TARGET), kvl::ErrorWithCStack);
    EXPECT_THROW(device->present(), kvl::ErrorWithCStack);
    ASSERT_TRUE(device->set_up_mode(windowed(64, 48)));
    std::thread other([&] { EXPECT_THROW(device->present(), kvl::ErrorWithCStack); });
    other.join();
    EXPECT_EQ(device->frame_number(), 0u);
}

TEST(D3DClearColour, ComponentsAreClampedScaledAndTruncated) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float colour[4];
        D3DCOLOR packed;
    };
    const Case cases[] = {
        {{0, 0, 0, 0}, 0x00000000u},
        {{1, 1, 1, 1}, 0xFFFFFFFFu},
        {{1, 0.5f, 0.25f, 0.75f}, 0xBFFF7F3Fu}, // alpha on top, then red, green, blue
        {{2, -1, 0.999f, 1.5f}, 0xFFFF00FEu},
        {{nan, 0.1f, nan, nan}, 0x00001900u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kvl::wd3d::pack_clear_colour(c.colour), c.packed)
            << c.colour[0] << " " << c.colour[1] << " " << c.colour[2] << " " << c.colour[3];
}

} // namespace
