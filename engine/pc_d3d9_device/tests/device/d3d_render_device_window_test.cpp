// Modes in a real engine window, on an X server of the test's own (Xvfb): the device
// sizes the window to the mode, or keeps the window's client size, makes it full screen
// for a full-screen mode, and presents its cleared frames into it.
#include "d3d_device_fixture.h"

#include "korvelx/render/engine_window.h"
#include "platform/d3d9/tests/child_process.h"

#include <SDL.h>

// SDL's X11 start-up leaves a block of libdbus allocated; it is the system's, not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace {

using namespace d3d9;
using kvl::wd3d::D3DRenderDeviceParameters;
using kvl::wd3d::testing::D3DDeviceTest;

class D3DWindowTest : public D3DDeviceTest {
protected:
    // The size SDL reports for the window's client area.
    static std::pair<int, int> client_size(const kvl::EngineWindow& window) {
        int width = 0, height = 0;
        SDL_GetWindowSize(static_cast<SDL_Window*>(window.native_window()), &width, &height);
        return {width, height};
    }

    void clear_and_present() {
        device->set_viewport({0, 0, 1, 1});
        device->begin_scene();
        device->clear(kvl::CLEAR_TARGET);
        device->render_layers();
        EXPECT_TRUE(device->present());
    }
};

// Run by the test below in a process of its own, with DISPLAY naming the server.
TEST_F(D3DWindowTest, InAWindowForAnotherProcess) {
    if (!std::getenv("KVL_D3D_WINDOW_TEST"))
        GTEST_SKIP() << "run by WindowedModesUnderXvfb";
    make_device(false);
    {
        kvl::EngineWindow window;
        ASSERT_TRUE(window.create("device window", 100, 80, false));
        window.show(true);

        // The mode's size: the window is resized to it, and the device draws into it.
        D3DRenderDeviceParameters parameters = windowed(200, 150);
        parameters.window = &window;
        ASSERT_TRUE(device->set_up_mode(parameters));
        EXPECT_EQ(client_size(window), std::make_pair(200, 150));
        EXPECT_EQ(window.width(), 200);
        EXPECT_EQ(device->frame_format().width, 200u);
        EXPECT_EQ(device->frame_format().height, 150u);
        ASSERT_EQ(device->device()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FFu, 1.0f, 0), D3D_OK);
        clear_and_present();
        EXPECT_EQ(back_buffer_pixels(), std::vector<uint32_t>(200 * 150, 0u));

        // Keeping the window's size: the client size, whatever the resolution says, and
        // the window stays as it is (through a reset of the device).
        window.resize(120, 90);
        parameters = windowed(640, 480);
        parameters.window = &window;
        parameters.keep_window_size = true;
        ASSERT_TRUE(device->set_up_mode(parameters));
        EXPECT_EQ(device->frame_format().width, 120u);
        EXPECT_EQ(device->frame_format().height, 90u);
        EXPECT_EQ(client_size(window), std::make_pair(120, 90));
        clear_and_present();

        // A reset into another mode resizes the window again.
        parameters = windowed(160, 120);
        parameters.window = &window;
        ASSERT_TRUE(device->set_up_mode(parameters));
        EXPECT_EQ(client_size(window), std::make_pair(160, 120));
        clear_and_present();
        EXPECT_EQ(back_buffer_pixels().size(), 160u * 120u);

        // Full screen: the window covers the display at the mode; then back to a window.
        SDL_Window* native = static_cast<SDL_Window*>(window.native_window());
        parameters = fullscreen(320, 240);
        parameters.window = &window;
        ASSERT_TRUE(device->set_up_mode(parameters));
        EXPECT_NE(SDL_GetWindowFlags(native) & SDL_WINDOW_FULLSCREEN, 0u);
        EXPECT_EQ(device->frame_format().width, 320u);
        clear_and_present();
        EXPECT_EQ(back_buffer_pixels(), std::vector<uint32_t>(320 * 240, 0u));
        parameters = windowed(160, 120);
        parameters.window = &window;
        ASSERT_TRUE(device->set_up_mode(parameters));
        EXPECT_EQ(SDL_GetWindowFlags(native) & SDL_WINDOW_FULLSCREEN, 0u);
        EXPECT_EQ(client_size(window), std::make_pair(160, 120));
        clear_and_present();
        device.reset();
    }
}

TEST_F(D3DWindowTest, WindowedModesUnderXvfb) {
    if (std::getenv("KVL_D3D_WINDOW_TEST"))
        GTEST_SKIP() << "the child runs InAWindowForAnotherProcess";
    if (!d3d9::testing::xvfb_installed())
        GTEST_SKIP() << "Xvfb is not installed";
    d3d9::testing::Xvfb server;
    ASSERT_TRUE(server.start());
    EXPECT_EQ(d3d9::testing::run_self("D3DWindowTest.InAWindowForAnotherProcess",
                                      {"DISPLAY=" + server.display, "SDL_VIDEODRIVER=x11", "KVL_D3D_WINDOW_TEST=1"}),
              0);
}

} // namespace
