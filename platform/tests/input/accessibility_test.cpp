// The accessibility settings live in the layer's record: what a game sets
// reads back, and the X server's keyboard settings stay as they were.
#include "platform/input/dinput.h"
#include "platform/input/user_services.h"
#include "platform/d3d9/tests/child_process.h"
#include "platform/sdl/sdl_layer.h"
#include "platform/tests/input/input_test_support.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <gtest/gtest.h>

namespace {

using namespace winuser;

TEST(AccessibilityRecordTest, WhatIsSetReadsBack) {
    STICKYKEYS sticky{sizeof(STICKYKEYS), 0};
    ASSERT_EQ(SystemParametersInfoA(SPI_GETSTICKYKEYS, sizeof(sticky), &sticky, 0), TRUE);
    EXPECT_EQ(sticky.dwFlags & SKF_STICKYKEYSON, 0u);
    EXPECT_NE(sticky.dwFlags & SKF_HOTKEYACTIVE, 0u);
    const STICKYKEYS saved = sticky;

    sticky.dwFlags &= ~(SKF_HOTKEYACTIVE | SKF_CONFIRMHOTKEY);
    ASSERT_EQ(SystemParametersInfoA(SPI_SETSTICKYKEYS, sizeof(sticky), &sticky, 0), TRUE);
    TOGGLEKEYS toggle{sizeof(TOGGLEKEYS), TKF_TOGGLEKEYSON};
    ASSERT_EQ(SystemParametersInfoA(SPI_SETTOGGLEKEYS, sizeof(toggle), &toggle, 0), TRUE);
    FILTERKEYS filter{sizeof(FILTERKEYS), FKF_FILTERKEYSON, 1, 2, 3, 4};
    ASSERT_EQ(SystemParametersInfoA(SPI_SETFILTERKEYS, sizeof(filter), &filter, 0), TRUE);

    STICKYKEYS sticky_read{sizeof(STICKYKEYS), 0xFFFF};
    TOGGLEKEYS toggle_read{sizeof(TOGGLEKEYS), 0xFFFF};
    FILTERKEYS filter_read{sizeof(FILTERKEYS), 0xFFFF, 0, 0, 0, 0};
    ASSERT_EQ(SystemParametersInfoA(SPI_GETSTICKYKEYS, sizeof(sticky_read), &sticky_read, 0), TRUE);
    ASSERT_EQ(SystemParametersInfoA(SPI_GETTOGGLEKEYS, sizeof(toggle_read), &toggle_read, 0), TRUE);
    ASSERT_EQ(SystemParametersInfoA(SPI_GETFILTERKEYS, sizeof(filter_read), &filter_read, 0), TRUE);
    EXPECT_EQ(sticky_read.dwFlags, sticky.dwFlags);
    EXPECT_EQ(toggle_read.dwFlags, TKF_TOGGLEKEYSON);
    EXPECT_EQ(filter_read.dwFlags, FKF_FILTERKEYSON);
    EXPECT_EQ(filter_read.iWaitMSec, 1u);
    EXPECT_EQ(filter_read.iBounceMSec, 4u);

    // A size that is not the structure's is refused and changes nothing.
    STICKYKEYS wrong{4, 0};
    EXPECT_EQ(SystemParametersInfoA(SPI_SETSTICKYKEYS, sizeof(wrong), &wrong, 0), FALSE);
    EXPECT_EQ(SystemParametersInfoA(SPI_SETSTICKYKEYS, 24, &sticky, 0), FALSE);
    EXPECT_EQ(SystemParametersInfoA(0x1234, sizeof(sticky), &sticky, 0), FALSE);
    ASSERT_EQ(SystemParametersInfoA(SPI_GETSTICKYKEYS, sizeof(sticky_read), &sticky_read, 0), TRUE);
    EXPECT_EQ(sticky_read.dwFlags, sticky.dwFlags);
    ASSERT_EQ(SystemParametersInfoA(SPI_SETSTICKYKEYS, sizeof(saved), const_cast<STICKYKEYS*>(&saved), 0), TRUE);
}

TEST(AccessibilityRecordTest, TheAncestorIsTheWindowItself) {
    int window = 0;
    EXPECT_EQ(GetAncestor(&window, GA_ROOT), &window);
    EXPECT_EQ(GetAncestor(nullptr, GA_ROOT), nullptr);
}

// What the X server says of its keyboard: the XKB controls and the core settings.
std::string x_keyboard_settings(Display* display) {
    std::string settings;
    XkbDescPtr keyboard = XkbGetMap(display, 0, XkbUseCoreKbd);
    if (keyboard && XkbGetControls(display, XkbAllControlsMask, keyboard) == Success) {
        const XkbControlsRec& controls = *keyboard->ctrls;
        settings += "enabled " + std::to_string(controls.enabled_ctrls) + " accessx " +
                    std::to_string(controls.ax_options) + " slow " + std::to_string(controls.slow_keys_delay) +
                    " bounce " + std::to_string(controls.debounce_delay) + " repeat " +
                    std::to_string(controls.repeat_delay) + "/" + std::to_string(controls.repeat_interval);
    }
    if (keyboard) XkbFreeKeyboard(keyboard, XkbAllComponentsMask, True);
    XKeyboardState core{};
    XGetKeyboardControl(display, &core);
    settings += " click " + std::to_string(core.key_click_percent) + " bell " + std::to_string(core.bell_percent) +
                " repeat " + std::to_string(core.global_auto_repeat) + " leds " + std::to_string(core.led_mask);
    return settings;
}

// Run by the test below with a display: the keyboard of a game on a window,
// with the shortcuts cleared as a game clears them.
TEST(AccessibilityXServer, GameKeyboardOnAWindow) {
    if (!std::getenv("KVL_INPUT_ACCESSIBILITY_CHILD"))
        GTEST_SKIP() << "run by TheXServersKeyboardSettingsStayAsTheyWere";
    void* out = nullptr;
    ASSERT_EQ(dinput::DirectInput8Create(nullptr, dinput::DIRECTINPUT_VERSION, dinput::IID_IDirectInput8A, &out,
                                         nullptr),
              dinput::DI_OK);
    auto* input = static_cast<dinput::IDirectInput8A*>(out);
    auto window = platform::sdl::layer().create_window("keys", 0, 0, 64, 64);
    ASSERT_NE(window, nullptr);
    window->show(true);
    window->take_events();
    dinput::IDirectInputDevice8A* keyboard = nullptr;
    ASSERT_EQ(input->CreateDevice(dinput::GUID_SysKeyboard, &keyboard, nullptr), dinput::DI_OK);
    keyboard->SetDataFormat(&dinput::c_dfDIKeyboard);
    keyboard->SetCooperativeLevel(GetAncestor(window->native(), GA_ROOT),
                                  dinput::DISCL_NONEXCLUSIVE | dinput::DISCL_FOREGROUND | dinput::DISCL_NOWINKEY);
    keyboard->Acquire();
    STICKYKEYS sticky{sizeof(STICKYKEYS), 0};
    FILTERKEYS filter{sizeof(FILTERKEYS), 0, 0, 0, 0, 0};
    TOGGLEKEYS toggle{sizeof(TOGGLEKEYS), 0};
    ASSERT_EQ(SystemParametersInfoA(SPI_GETSTICKYKEYS, sizeof(sticky), &sticky, 0), TRUE);
    ASSERT_EQ(SystemParametersInfoA(SPI_GETFILTERKEYS, sizeof(filter), &filter, 0), TRUE);
    ASSERT_EQ(SystemParametersInfoA(SPI_GETTOGGLEKEYS, sizeof(toggle), &toggle, 0), TRUE);
    sticky.dwFlags = SKF_STICKYKEYSON;
    filter.dwFlags = FKF_FILTERKEYSON;
    toggle.dwFlags = TKF_TOGGLEKEYSON;
    ASSERT_EQ(SystemParametersInfoA(SPI_SETSTICKYKEYS, sizeof(sticky), &sticky, 0), TRUE);
    ASSERT_EQ(SystemParametersInfoA(SPI_SETFILTERKEYS, sizeof(filter), &filter, 0), TRUE);
    ASSERT_EQ(SystemParametersInfoA(SPI_SETTOGGLEKEYS, sizeof(toggle), &toggle, 0), TRUE);
    window->take_events();
    keyboard->Release();
    input->Release();
    // Killed rather than ended: nothing gets the chance to restore anything.
    std::_Exit(0);
}

TEST(AccessibilityXServer, TheXServersKeyboardSettingsStayAsTheyWere) {
    d3d9::testing::Xvfb server;
    if (!server.start()) GTEST_SKIP() << "Xvfb is not installed";
    Display* display = XOpenDisplay(server.display.c_str());
    ASSERT_NE(display, nullptr);
    const std::string before = x_keyboard_settings(display);
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(d3d9::testing::run_self("AccessibilityXServer.GameKeyboardOnAWindow",
                                      {"KVL_INPUT_ACCESSIBILITY_CHILD=1", "DISPLAY=" + server.display,
                                       "SDL_VIDEODRIVER=x11"}),
              0);
    EXPECT_EQ(x_keyboard_settings(display), before);
    XCloseDisplay(display);
}

} // namespace
