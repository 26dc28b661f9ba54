// The keyboard and the accessibility settings: the shortcuts of features the
// user has not switched on are off while the keyboard lives, and the user's
// settings come back at its end or from the crash handler's termination list.
#include "input/win32_keyboard.h"

#include "korvelx/utility/crash/crash_callbacks.h"
#include "platform/input/dinput.h"
#include "platform/input/user_services.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace winuser;

struct KeyboardSettings {
    STICKYKEYS sticky{sizeof(STICKYKEYS), 0};
    TOGGLEKEYS toggle{sizeof(TOGGLEKEYS), 0};
    FILTERKEYS filter{sizeof(FILTERKEYS), 0, 0, 0, 0, 0};

    static KeyboardSettings read() {
        KeyboardSettings settings;
        SystemParametersInfoA(SPI_GETSTICKYKEYS, sizeof(settings.sticky), &settings.sticky, 0);
        SystemParametersInfoA(SPI_GETTOGGLEKEYS, sizeof(settings.toggle), &settings.toggle, 0);
        SystemParametersInfoA(SPI_GETFILTERKEYS, sizeof(settings.filter), &settings.filter, 0);
        return settings;
    }
    void write() {
        SystemParametersInfoA(SPI_SETSTICKYKEYS, sizeof(sticky), &sticky, 0);
        SystemParametersInfoA(SPI_SETTOGGLEKEYS, sizeof(toggle), &toggle, 0);
        SystemParametersInfoA(SPI_SETFILTERKEYS, sizeof(filter), &filter, 0);
    }
};

class Win32KeyboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        void* out = nullptr;
        ASSERT_EQ(dinput::DirectInput8Create(nullptr, dinput::DIRECTINPUT_VERSION, dinput::IID_IDirectInput8A, &out,
                                             nullptr),
                  dinput::DI_OK);
        direct_input = static_cast<dinput::IDirectInput8A*>(out);
        // The user: sticky keys on, toggle and filter keys off with their shortcuts.
        user.sticky.dwFlags = SKF_STICKYKEYSON | SKF_AVAILABLE | SKF_HOTKEYACTIVE | SKF_CONFIRMHOTKEY;
        user.toggle.dwFlags = SKF_AVAILABLE | TKF_HOTKEYACTIVE | TKF_CONFIRMHOTKEY;
        user.filter.dwFlags = SKF_AVAILABLE | FKF_HOTKEYACTIVE;
        user.filter.iWaitMSec = 700;
        user.write();
    }
    void TearDown() override { direct_input->Release(); }

    dinput::IDirectInput8A* direct_input = nullptr;
    KeyboardSettings user;
};

TEST_F(Win32KeyboardTest, UnusedShortcutsAreOffWhileItLivesAndComeBackAtItsEnd) {
    {
        Win32Keyboard keyboard(direct_input);
        const KeyboardSettings during = KeyboardSettings::read();
        EXPECT_EQ(during.sticky.dwFlags, user.sticky.dwFlags); // switched on: left alone
        EXPECT_EQ(during.toggle.dwFlags, SKF_AVAILABLE);
        EXPECT_EQ(during.filter.dwFlags, SKF_AVAILABLE);
        EXPECT_EQ(during.filter.iWaitMSec, 700u);
        EXPECT_EQ(keyboard.button_index(kvl::idstring("num enter")), 156);
        EXPECT_EQ(keyboard.button_name(43).to_string(), "\\");
        EXPECT_GT(keyboard.num_buttons(), 237);
    }
    const KeyboardSettings after = KeyboardSettings::read();
    EXPECT_EQ(after.sticky.dwFlags, user.sticky.dwFlags);
    EXPECT_EQ(after.toggle.dwFlags, user.toggle.dwFlags);
    EXPECT_EQ(after.filter.dwFlags, user.filter.dwFlags);
}

TEST_F(Win32KeyboardTest, TheTerminationEntryWritesTheUsersSettingsBack) {
    Win32Keyboard keyboard(direct_input);
    const auto& entries = kvl::crash_callbacks::callbacks(kvl::crash_callbacks::termination);
    ASSERT_FALSE(entries.empty());
    for (auto entry : entries) entry();
    const KeyboardSettings restored = KeyboardSettings::read();
    EXPECT_EQ(restored.toggle.dwFlags, user.toggle.dwFlags);
    EXPECT_EQ(restored.filter.dwFlags, user.filter.dwFlags);
}

} // namespace
