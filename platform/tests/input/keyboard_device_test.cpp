// The system keyboard: SDL's key events as DirectInput's key bytes, through
// the engine window's drain and without a window.
#include "platform/input/dinput.h"
#include "platform/sdl/sdl_layer.h"
#include "platform/tests/input/input_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace dinput;

class KeyboardDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        input = input_test::create_direct_input();
        ASSERT_NE(input, nullptr);
        ASSERT_EQ(input->CreateDevice(GUID_SysKeyboard, &keyboard, nullptr), DI_OK);
        ASSERT_EQ(keyboard->SetDataFormat(&c_dfDIKeyboard), DI_OK);
    }
    void TearDown() override {
        keyboard->Release();
        input->Release();
    }
    BYTE key(BYTE code) {
        BYTE state[256];
        EXPECT_EQ(keyboard->GetDeviceState(sizeof(state), state), DI_OK);
        return state[code];
    }

    IDirectInput8A* input = nullptr;
    IDirectInputDevice8A* keyboard = nullptr;
};

TEST_F(KeyboardDeviceTest, KeysReadAsTheirDirectInputCodes) {
    ASSERT_EQ(keyboard->SetCooperativeLevel(nullptr, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND), DI_OK);
    ASSERT_EQ(keyboard->Acquire(), DI_OK);
    struct {
        SDL_Scancode scancode;
        BYTE code;
    } const cases[] = {{SDL_SCANCODE_KP_ENTER, 156}, {SDL_SCANCODE_RCTRL, 157}, {SDL_SCANCODE_BACKSLASH, 43},
                       {SDL_SCANCODE_RETURN, 28},    {SDL_SCANCODE_ESCAPE, 1},  {SDL_SCANCODE_SPACE, 57},
                       {SDL_SCANCODE_F10, 68},       {SDL_SCANCODE_F11, 87},    {SDL_SCANCODE_LEFT, 203},
                       {SDL_SCANCODE_KP_DIVIDE, 181}, {SDL_SCANCODE_RALT, 184}, {SDL_SCANCODE_LGUI, 219},
                       {SDL_SCANCODE_0, 11},         {SDL_SCANCODE_DELETE, 211}};
    for (const auto& entry : cases) {
        SCOPED_TRACE(SDL_GetScancodeName(entry.scancode));
        input_test::push_key(entry.scancode, true);
        platform::input::pump_events();
        BYTE state[256];
        ASSERT_EQ(keyboard->GetDeviceState(sizeof(state), state), DI_OK);
        for (int code = 0; code < 256; ++code) EXPECT_EQ(state[code], code == entry.code ? 0x80 : 0) << code;
        input_test::push_key(entry.scancode, false);
        platform::input::pump_events();
        EXPECT_EQ(key(entry.code), 0);
    }
}

TEST_F(KeyboardDeviceTest, BitSevenFollowsPressAndReleaseNotSdlsKeyboardState) {
    ASSERT_EQ(keyboard->SetCooperativeLevel(nullptr, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND), DI_OK);
    ASSERT_EQ(keyboard->Acquire(), DI_OK);
    input_test::push_key(SDL_SCANCODE_A, true);
    input_test::push_key(SDL_SCANCODE_LSHIFT, true);
    platform::input::pump_events();
    EXPECT_EQ(SDL_GetKeyboardState(nullptr)[SDL_SCANCODE_A], 0); // pushed events leave SDL's table alone
    EXPECT_EQ(key(DIK_A), 0x80);
    EXPECT_EQ(key(DIK_LSHIFT), 0x80);
    input_test::push_key(SDL_SCANCODE_A, false);
    platform::input::pump_events();
    EXPECT_EQ(key(DIK_A), 0);
    EXPECT_EQ(key(DIK_LSHIFT), 0x80);
    input_test::push_key(SDL_SCANCODE_LSHIFT, false);
    platform::input::pump_events();
}

// Taps shorter than the time between two reads: each read after a press
// sees the key down once, however soon it was let go.
TEST_F(KeyboardDeviceTest, ATapBetweenTwoReadsReadsDownOnce) {
    ASSERT_EQ(keyboard->SetCooperativeLevel(nullptr, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND), DI_OK);
    // A tap before the acquisition is not the game's.
    input_test::push_key(SDL_SCANCODE_Q, true);
    input_test::push_key(SDL_SCANCODE_Q, false);
    platform::input::pump_events();
    ASSERT_EQ(keyboard->Acquire(), DI_OK);
    EXPECT_EQ(key(DIK_Q), 0);

    struct {
        const char* what;
        int taps;        // press and release pairs between the reads
        bool held_after; // a last press still held at the read
    } const cases[] = {{"one tap", 1, false}, {"three taps", 3, false}, {"tap then held", 1, true}};
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.what);
        for (int i = 0; i < entry.taps; ++i) {
            input_test::push_key(SDL_SCANCODE_SPACE, true);
            input_test::push_key(SDL_SCANCODE_SPACE, false);
        }
        if (entry.held_after) input_test::push_key(SDL_SCANCODE_SPACE, true);
        // Another key, held across the tap, is untouched by it.
        input_test::push_key(SDL_SCANCODE_LCTRL, true);
        platform::input::pump_events();
        EXPECT_EQ(key(DIK_SPACE), 0x80);
        EXPECT_EQ(key(DIK_SPACE), entry.held_after ? 0x80 : 0);
        EXPECT_EQ(key(DIK_LCONTROL), 0x80);
        input_test::push_key(SDL_SCANCODE_SPACE, false);
        input_test::push_key(SDL_SCANCODE_LCTRL, false);
        platform::input::pump_events();
        EXPECT_EQ(key(DIK_SPACE), 0);
        EXPECT_EQ(key(DIK_LCONTROL), 0);
    }

    // A second keyboard reads its own taps: one reader's read does not use
    // up the other's.
    IDirectInputDevice8A* other = nullptr;
    ASSERT_EQ(input->CreateDevice(GUID_SysKeyboard, &other, nullptr), DI_OK);
    ASSERT_EQ(other->SetDataFormat(&c_dfDIKeyboard), DI_OK);
    ASSERT_EQ(other->Acquire(), DI_OK);
    input_test::push_key(SDL_SCANCODE_E, true);
    input_test::push_key(SDL_SCANCODE_E, false);
    platform::input::pump_events();
    EXPECT_EQ(key(DIK_E), 0x80);
    BYTE state[256];
    ASSERT_EQ(other->GetDeviceState(sizeof(state), state), DI_OK);
    EXPECT_EQ(state[DIK_E], 0x80);
    other->Release();
}

TEST_F(KeyboardDeviceTest, AForegroundKeyboardFollowsTheWindowsFocus) {
    auto window = platform::sdl::layer().create_window("keys", 0, 0, 32, 32);
    ASSERT_NE(window, nullptr);
    window->take_events();
    void* handle = window->native();
    ASSERT_EQ(keyboard->SetCooperativeLevel(handle, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND | DISCL_NOWINKEY), DI_OK);

    BYTE state[256];
    EXPECT_EQ(keyboard->GetDeviceState(sizeof(state), state), DIERR_NOTACQUIRED);
    input_test::push_focus(false);
    window->take_events();
    EXPECT_EQ(keyboard->Acquire(), DIERR_OTHERAPPHASPRIO);

    // The window's own drain feeds the layer.
    input_test::push_focus(true);
    input_test::push_key(SDL_SCANCODE_W, true);
    const auto events = window->take_events();
    EXPECT_FALSE(events.empty()); // the window still sees its focus
    ASSERT_EQ(keyboard->Acquire(), DI_OK);
    EXPECT_EQ(keyboard->Acquire(), DI_NOEFFECT);
    EXPECT_EQ(key(DIK_W), 0x80);

    input_test::push_focus(false);
    window->take_events();
    EXPECT_EQ(keyboard->GetDeviceState(sizeof(state), state), DIERR_NOTACQUIRED);
    // Gaining the focus back does not acquire by itself.
    input_test::push_focus(true);
    window->take_events();
    EXPECT_EQ(keyboard->GetDeviceState(sizeof(state), state), DIERR_NOTACQUIRED);
    ASSERT_EQ(keyboard->Acquire(), DI_OK);
    // The key held while the focus left reads released.
    EXPECT_EQ(key(DIK_W), 0);
    EXPECT_EQ(keyboard->Unacquire(), DI_OK);
    EXPECT_EQ(keyboard->Unacquire(), DI_NOEFFECT);
}

// A tap that comes in the same drain as the focus ends before the game can
// acquire; it is the window's all the same. Once the game has read, or a
// drain later, presses before the acquisition are not the game's.
TEST_F(KeyboardDeviceTest, ATapInTheDrainThatBringsTheFocusReadsDownOnce) {
    auto window = platform::sdl::layer().create_window("keys", 0, 0, 32, 32);
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(keyboard->SetCooperativeLevel(window->native(), DISCL_NONEXCLUSIVE | DISCL_FOREGROUND), DI_OK);
    input_test::push_focus(false);
    window->take_events();

    input_test::push_focus(true);
    input_test::push_key(SDL_SCANCODE_SPACE, true);
    input_test::push_key(SDL_SCANCODE_SPACE, false);
    window->take_events();
    ASSERT_EQ(keyboard->Acquire(), DI_OK);
    EXPECT_EQ(key(DIK_SPACE), 0x80);
    EXPECT_EQ(key(DIK_SPACE), 0);
    // Acquired again in the same drain after a read: the tap was read.
    ASSERT_EQ(keyboard->Unacquire(), DI_OK);
    ASSERT_EQ(keyboard->Acquire(), DI_OK);
    EXPECT_EQ(key(DIK_SPACE), 0);

    // A tap while the device is not acquired, a drain after the focus came.
    ASSERT_EQ(keyboard->Unacquire(), DI_OK);
    input_test::push_key(SDL_SCANCODE_SPACE, true);
    input_test::push_key(SDL_SCANCODE_SPACE, false);
    window->take_events();
    ASSERT_EQ(keyboard->Acquire(), DI_OK);
    EXPECT_EQ(key(DIK_SPACE), 0);
}

TEST_F(KeyboardDeviceTest, ObjectsAndFormatsAreChecked) {
    DIDEVICEOBJECTINSTANCEA object{};
    object.dwSize = sizeof(object);
    EXPECT_EQ(keyboard->GetObjectInfo(&object, DIK_NUMPADENTER, DIPH_BYOFFSET), DI_OK);
    EXPECT_EQ(object.dwOfs, DIK_NUMPADENTER);
    EXPECT_EQ(keyboard->GetObjectInfo(&object, 0, DIPH_BYOFFSET), DIERR_OBJECTNOTFOUND);
    EXPECT_EQ(keyboard->GetObjectInfo(&object, 300, DIPH_BYOFFSET), DIERR_OBJECTNOTFOUND);
    object.dwSize = 12;
    EXPECT_EQ(keyboard->GetObjectInfo(&object, DIK_A, DIPH_BYOFFSET), DIERR_INVALIDPARAM);

    EXPECT_EQ(keyboard->SetDataFormat(&c_dfDIMouse2), DIERR_INVALIDPARAM);
    EXPECT_EQ(keyboard->SetCooperativeLevel(nullptr, DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE | DISCL_FOREGROUND),
              DIERR_INVALIDPARAM);
    ASSERT_EQ(keyboard->Acquire(), DI_OK);
    BYTE small[20];
    EXPECT_EQ(keyboard->GetDeviceState(sizeof(small), small), DIERR_INVALIDPARAM);

    DIDEVICEINSTANCEA instance{};
    instance.dwSize = sizeof(instance);
    ASSERT_EQ(keyboard->GetDeviceInfo(&instance), DI_OK);
    EXPECT_TRUE(instance.guidInstance == GUID_SysKeyboard);
    EXPECT_EQ(instance.dwDevType & 0xFF, DI8DEVTYPE_KEYBOARD);
}

TEST(DirectInputCreateTest, OnlyTheEightInterfaceIsMade) {
    input_test::use_dummy_driver();
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(DirectInput8Create(nullptr, 0x0700, IID_IDirectInput8A, &out, nullptr), static_cast<HRESULT>(0x80040102u));
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, GUID_SysMouse, &out, nullptr), DIERR_NOINTERFACE);
    ASSERT_EQ(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput8A, &out, nullptr), DI_OK);
    auto* input = static_cast<IDirectInput8A*>(out);
    IDirectInputDevice8A* device = nullptr;
    const GUID unknown{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_EQ(input->CreateDevice(unknown, &device, nullptr), DIERR_DEVICENOTREG);
    EXPECT_EQ(device, nullptr);
    const auto keyboards = input_test::enumerate(input, DI8DEVCLASS_KEYBOARD);
    ASSERT_EQ(keyboards.size(), 1u);
    EXPECT_TRUE(keyboards[0].guidInstance == GUID_SysKeyboard);
    EXPECT_EQ(input->Release(), 0u);
}

} // namespace
