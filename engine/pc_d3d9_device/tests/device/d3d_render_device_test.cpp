// The device's life on the recording twin: set-up by creation and reset, adapters,
// the window, the start-up's state and capabilities, failures and the owning thread.
#include "d3d_device_fixture.h"

#include "pc_d3d9_device/device/d3d_device_configurator.h"
#include "pc_d3d9_device/device/d3d_exceptions.h"

#include <thread>

namespace {

using namespace d3d9;
using kvl::wd3d::D3DRenderDeviceParameters;
using kvl::wd3d::testing::D3DDeviceTest;

class D3DRecordedDeviceTest : public D3DDeviceTest {
protected:
    void SetUp() override { make_device(true); }
};

TEST_F(D3DRecordedDeviceTest, ConstructionThenSetUpDescribeTheFrame) {
    EXPECT_EQ(kvl::RenderDeviceResourceInterface::instance()->_device, device.get());
    const kvl::RelativeViewport* viewport = device->viewport();
    EXPECT_EQ((std::vector<float>{viewport->x, viewport->y, viewport->width, viewport->height}),
              (std::vector<float>{0, 0, 1, 1}));
    EXPECT_EQ(device->user_word(), 96u);
    EXPECT_EQ(device->frame_format().pixel_format, kvl::UNKNOWN);
    EXPECT_EQ(device->device(), nullptr);

    // Through the device interface, as the render interface sets it up.
    D3DRenderDeviceParameters first = windowed(320.7f, 200.2f);
    kvl::RenderDevice& as_device = *device;
    ASSERT_TRUE(as_device.set_up_mode(first));
    const kvl::ImageFormat& frame = device->frame_format();
    EXPECT_EQ(frame.pixel_format, kvl::A8R8G8B8);
    EXPECT_EQ(frame.width, 320u);
    EXPECT_EQ(frame.height, 200u);
    EXPECT_EQ(device->back_buffer_size()[0], 320.0f);
    EXPECT_EQ(device->target_size()[1], 200.0f);
    EXPECT_TRUE(device->mode_changed());
    const D3DPRESENT_PARAMETERS& presentation = device->presentation_parameters();
    EXPECT_EQ(presentation.SwapEffect, D3DSWAPEFFECT_COPY);
    EXPECT_EQ(presentation.Windowed, 1);
    EXPECT_EQ(presentation.BackBufferFormat, D3DFMT_A8R8G8B8);
    EXPECT_EQ(presentation.PresentationInterval, D3DPRESENT_INTERVAL_IMMEDIATE);
    EXPECT_EQ(presentation.EnableAutoDepthStencil, 0);
    EXPECT_EQ(sent("CreateDevice"), std::vector<std::string>{"CreateDevice(0, 1, 0x40, 320x200) -> #2"});

    // Full screen flips at the refresh rate.
    ASSERT_TRUE(device->set_up_mode(fullscreen(640, 480)));
    EXPECT_EQ(device->presentation_parameters().SwapEffect, D3DSWAPEFFECT_FLIP);
    EXPECT_EQ(device->presentation_parameters().Windowed, 0);
    EXPECT_EQ(device->presentation_parameters().FullScreen_RefreshRateInHz, 60u);
    EXPECT_EQ(device->frame_format().width, 640u);
}

TEST_F(D3DRecordedDeviceTest, DefaultsAreSentAfterSetUpAndAgainAfterAReset) {
    ASSERT_TRUE(device->set_up_mode(windowed(64, 48)));
    EXPECT_EQ(sent("SetRenderState").size(), 103u);
    EXPECT_EQ(sent("Reset").size(), 0u);

    // A state changed before the reset is sent again once it is next wanted.
    device->state_shadow().set_render_state(D3DRS_CULLMODE, D3DCULL_NONE);
    device->flush_render_states();
    recording->clear_calls();
    ASSERT_TRUE(device->set_up_mode(windowed(64, 48)));
    EXPECT_EQ(sent("Reset").size(), 1u);
    EXPECT_EQ(sent("CreateDevice").size(), 0u);
    EXPECT_EQ(sent("SetRenderState").size(), 103u);
    EXPECT_EQ(device->state_shadow().render_state(D3DRS_CULLMODE), uint32_t(D3DCULL_CW));
    recording->clear_calls();
    device->state_shadow().set_render_state(D3DRS_CULLMODE, D3DCULL_NONE);
    device->flush_render_states();
    EXPECT_EQ(sent("SetRenderState"), std::vector<std::string>{"SetRenderState(22, 1)"});
}

TEST_F(D3DRecordedDeviceTest, AdaptersByIndexDriverNameOrDescription) {
    struct Case {
        int32_t index;
        const char* name;
        bool found;
    };
    const Case cases[] = {
        {-1, "recording", true},       // the driver name
        {-1, "recording twin", true},  // the description
        {-1, "Recording", false},      // exact and case-sensitive
        {-1, "", false},
        {0, "anything", true},
        {3, "recording", false},       // no such adapter
    };
    for (const Case& c : cases) {
        kvl::LogCapture log;
        D3DRenderDeviceParameters parameters = windowed(64, 48);
        parameters.adapter_index = c.index;
        parameters.adapter = c.name;
        EXPECT_EQ(device->set_up_mode(parameters), c.found) << c.index << " " << c.name;
        EXPECT_EQ(log.contains("ERR", "[D3DRenderDevice::set_mode] Could not find adapter specified in render "
                                      "device configuration."),
                  !c.found)
            << c.index << " " << c.name;
    }
    D3DADAPTER_IDENTIFIER9 identifier{};
    EXPECT_EQ(device->find_adapter("recording twin", &identifier), 0);
    EXPECT_STREQ(identifier.Driver, "recording");
    EXPECT_EQ(device->find_adapter("none"), -1);
}

// A window that the tests' access functions act on.
struct TestWindow {
    int32_t client_width = 300, client_height = 200;
    std::vector<std::string> calls;
};

kvl::EngineWindow* as_engine_window(TestWindow& window) { return reinterpret_cast<kvl::EngineWindow*>(&window); }
TestWindow& as_test_window(kvl::EngineWindow* window) { return *reinterpret_cast<TestWindow*>(window); }

void install_test_window_access() {
    kvl::wd3d::D3DWindowAccess access;
    access.handle = [](kvl::EngineWindow*) -> HWND { return nullptr; };
    access.client_size = [](kvl::EngineWindow* window, int32_t& width, int32_t& height) {
        width = as_test_window(window).client_width;
        height = as_test_window(window).client_height;
    };
    access.resize = [](kvl::EngineWindow* window, int32_t width, int32_t height) {
        as_test_window(window).calls.push_back("resize " + std::to_string(width) + "x" + std::to_string(height));
    };
    access.center = [](kvl::EngineWindow* window) { as_test_window(window).calls.push_back("center"); };
    kvl::wd3d::set_d3d_window_access(access);
}

TEST_F(D3DRecordedDeviceTest, KeepWindowSizeUsesTheClientSizeAndDoesNotResize) {
    install_test_window_access();
    TestWindow window;
    D3DRenderDeviceParameters parameters = windowed(1024, 768);
    parameters.window = as_engine_window(window);
    parameters.keep_window_size = true;
    parameters.center_window = false;
    ASSERT_TRUE(device->set_up_mode(parameters));
    EXPECT_EQ(device->frame_format().width, 300u);
    EXPECT_EQ(device->frame_format().height, 200u);
    EXPECT_TRUE(window.calls.empty());

    // Without it the window takes the resolution, and is centred when asked; the same
    // after a reset.
    parameters.keep_window_size = false;
    parameters.center_window = true;
    ASSERT_TRUE(device->set_up_mode(parameters));
    EXPECT_EQ(device->frame_format().width, 1024u);
    EXPECT_EQ(window.calls, (std::vector<std::string>{"resize 1024x768", "center"}));
    kvl::wd3d::set_d3d_window_access({});
}

TEST_F(D3DRecordedDeviceTest, FailedCreationAndResets) {
    {
        kvl::LogCapture log;
        recording->script("CreateDevice", D3DERR_NOTAVAILABLE);
        EXPECT_FALSE(device->set_up_mode(windowed(64, 48)));
        EXPECT_TRUE(log.contains("ERR", "[D3DRenderDevice::set_mode] CreateDevice() failed."));
        EXPECT_EQ(device->device(), nullptr);
    }
    ASSERT_TRUE(device->set_up_mode(windowed(64, 48)));
    {
        kvl::LogCapture log;
        recording->script("Reset", D3DERR_DEVICELOST);
        EXPECT_FALSE(device->set_up_mode(fullscreen(64, 48)));
        EXPECT_TRUE(log.contains("ERR", "[D3DRenderDevice::set_mode_fullscreen] Failed to Reset() device. "));
    }
    recording->script("Reset", D3DERR_INVALIDCALL);
    try {
        device->set_up_mode(windowed(64, 48));
        FAIL() << "a failed windowed reset throws";
    } catch (const kvl::wd3d::D3DCallFailedException& error) {
        EXPECT_EQ(error.result(), D3DERR_INVALIDCALL);
    }
    // The device is still there to reset again.
    EXPECT_TRUE(device->set_up_mode(windowed(64, 48)));
}

TEST_F(D3DRecordedDeviceTest, CapabilitiesArePublishedToTheEnvironment) {
    recording->identifier.VendorId = 0x10DE;
    ASSERT_TRUE(device->set_up_mode(windowed(64, 48)));
    EXPECT_EQ(environment->capabilities, &capabilities);
    EXPECT_TRUE(capabilities.at(kvl::idstring("nv_chip")).as_bool());
    EXPECT_EQ(capabilities.get_number(kvl::idstring("ps_version"), -1), 3);
    EXPECT_TRUE(capabilities.has(kvl::idstring("always_clear")));
}

TEST_F(D3DRecordedDeviceTest, MaxAnisotropyFromTheRenderSettings) {
    ASSERT_TRUE(device->set_up_mode(windowed(64, 48)));
    for (uint32_t sampler = 0; sampler < recording->caps.MaxTextureBlendStages; ++sampler)
        EXPECT_EQ(device->state_shadow().sampler_state(sampler, D3DSAMP_MAXANISOTROPY), 1u);

    (*environment->render_settings)[kvl::idstring("max_anisotropy")] = int32_t(8);
    recording->clear_calls();
    ASSERT_TRUE(device->set_up_mode(windowed(64, 48)));
    for (uint32_t sampler = 0; sampler < recording->caps.MaxTextureBlendStages; ++sampler)
        EXPECT_EQ(device->state_shadow().sampler_state(sampler, D3DSAMP_MAXANISOTROPY), 8u);
    const std::vector<std::string> samplers = sent("SetSamplerState");
    EXPECT_EQ(samplers.back(), "SetSamplerState(7, 10, 8)");
}

TEST_F(D3DRecordedDeviceTest, CloseKeepsDirect3DAndASetUpCreatesAgain) {
    ASSERT_TRUE(device->set_up_mode(windowed(64, 48)));
    device->close();
    EXPECT_EQ(device->device(), nullptr);
    EXPECT_NE(device->direct3d(), nullptr);
    recording->clear_calls();
    ASSERT_TRUE(device->set_up_mode(windowed(64, 48)));
    EXPECT_EQ(sent("CreateDevice").size(), 1u);
    EXPECT_EQ(sent("Reset").size(), 0u);
}

TEST_F(D3DRecordedDeviceTest, FlushesBeforeASetUpAreRefused) {
    EXPECT_THROW(device->flush_render_states(), kvl::ErrorWithCStack);
    EXPECT_THROW(device->initialize(), kvl::ErrorWithCStack);
}

TEST_F(D3DRecordedDeviceTest, DeviceCallsFromAnotherThreadAreRefused) {
    ASSERT_TRUE(device->set_up_mode(windowed(64, 48)));
    std::string failure;
    std::thread other([&] {
        try {
            device->set_up_mode(windowed(64, 48));
        } catch (const kvl::ErrorWithCStack& error) {
            failure = error.what();
        }
    });
    other.join();
    EXPECT_NE(failure.find("set_up_mode called from a thread other than the device's"), std::string::npos)
        << failure;
    std::thread closer([&] { EXPECT_THROW(device->close(), kvl::ErrorWithCStack); });
    closer.join();
    EXPECT_NE(device->device(), nullptr);
}

} // namespace

namespace {

TEST(D3DDeviceConfigurator, ListsTheAdaptersAndTheirModes) {
    d3d9::recording::Recording recording;
    recording.modes = {{800, 600, 60, d3d9::D3DFMT_X8R8G8B8}, {800, 600, 60, d3d9::D3DFMT_X8R8G8B8},
                       {1920, 1080, 75, d3d9::D3DFMT_X8R8G8B8}};
    kvl::wd3d::HardwareConfiguration adapters(3);
    kvl::wd3d::D3DDeviceConfigurator(adapters);
    ASSERT_EQ(adapters.size(), 1u);
    EXPECT_EQ(adapters[0].description, "recording twin");
    EXPECT_EQ(adapters[0].index, 0);
    // Duplicates kept, in enumeration order.
    const std::vector<kvl::wd3d::HardwareMode> expected = {{800, 600, 60}, {800, 600, 60}, {1920, 1080, 75}};
    EXPECT_EQ(adapters[0].modes, expected);
}

} // namespace
