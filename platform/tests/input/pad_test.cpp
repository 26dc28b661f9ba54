// Game controllers as XInput pads: slots, button bits, sticks, packet
// numbers and rumble through SDL's virtual gamepad.
#include "platform/input/input_test_hooks.h"
#include "platform/input/xinput.h"
#include "platform/tests/input/input_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace xinput;

struct RumbleCall {
    Uint16 low, high;
};

int record_rumble(void* userdata, Uint16 low, Uint16 high) {
    static_cast<std::vector<RumbleCall>*>(userdata)->push_back({low, high});
    return 0;
}

class PadTest : public ::testing::Test {
protected:
    void SetUp() override {
        input = input_test::create_direct_input();
        ASSERT_NE(input, nullptr);
        platform::input::test_hooks::set_clock([this] { return clock; });
        pad = attach_pad(0x028E);
        platform::input::pump_events();
    }
    void TearDown() override {
        pad.reset();
        platform::input::test_hooks::set_clock({});
        platform::input::test_hooks::set_rumble_limit(0xFFFF);
        input->Release();
    }
    std::unique_ptr<input_test::VirtualDevice> attach_pad(Uint16 product) {
        SDL_VirtualJoystickDesc description = input_test::gamepad_description(product);
        description.userdata = &rumbles;
        description.Rumble = record_rumble;
        return std::make_unique<input_test::VirtualDevice>(description);
    }
    XINPUT_STATE state(DWORD user = 0) {
        XINPUT_STATE read{};
        EXPECT_EQ(XInputGetState(user, &read), ERROR_SUCCESS);
        return read;
    }

    dinput::IDirectInput8A* input = nullptr;
    std::vector<RumbleCall> rumbles;
    uint64_t clock = 1000;
    std::unique_ptr<input_test::VirtualDevice> pad;
};

TEST_F(PadTest, APadTakesTheLowestFreeSlot) {
    XINPUT_STATE read{};
    EXPECT_EQ(XInputGetState(0, &read), ERROR_SUCCESS);
    for (DWORD user = 1; user < 4; ++user) EXPECT_EQ(XInputGetState(user, &read), ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(XInputGetState(4, &read), ERROR_BAD_ARGUMENTS);

    auto second = attach_pad(0x02A1);
    platform::input::pump_events();
    EXPECT_EQ(XInputGetState(1, &read), ERROR_SUCCESS);
    // Removal frees the slot; the next pad takes it again.
    pad.reset();
    EXPECT_EQ(XInputGetState(0, &read), ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(XInputGetState(1, &read), ERROR_SUCCESS);
    pad = attach_pad(0x028E);
    platform::input::pump_events();
    EXPECT_EQ(XInputGetState(0, &read), ERROR_SUCCESS);
}

TEST_F(PadTest, ButtonsTriggersAndSticksReadAsXInputs) {
    SDL_Joystick* joystick = pad->joystick();
    ASSERT_NE(joystick, nullptr);
    struct {
        SDL_GameControllerButton button;
        WORD bit;
    } const buttons[] = {{SDL_CONTROLLER_BUTTON_A, 0x1000},          {SDL_CONTROLLER_BUTTON_DPAD_UP, 0x0001},
                         {SDL_CONTROLLER_BUTTON_DPAD_DOWN, 0x0002},  {SDL_CONTROLLER_BUTTON_DPAD_LEFT, 0x0004},
                         {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 0x0008}, {SDL_CONTROLLER_BUTTON_START, 0x0010},
                         {SDL_CONTROLLER_BUTTON_BACK, 0x0020},       {SDL_CONTROLLER_BUTTON_LEFTSTICK, 0x0040},
                         {SDL_CONTROLLER_BUTTON_RIGHTSTICK, 0x0080}, {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 0x0100},
                         {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 0x0200}, {SDL_CONTROLLER_BUTTON_B, 0x2000},
                         {SDL_CONTROLLER_BUTTON_X, 0x4000},          {SDL_CONTROLLER_BUTTON_Y, 0x8000},
                         {SDL_CONTROLLER_BUTTON_GUIDE, 0x0000}};
    for (const auto& entry : buttons) {
        SDL_JoystickSetVirtualButton(joystick, entry.button, 1);
        platform::input::pump_events();
        EXPECT_EQ(state().Gamepad.wButtons, entry.bit) << entry.button;
        SDL_JoystickSetVirtualButton(joystick, entry.button, 0);
    }
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTX, -32768);
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTY, -32768);
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_RIGHTX, 1000);
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_RIGHTY, 32767);
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0); // SDL: 16383 of 32767
    platform::input::pump_events();
    const XINPUT_GAMEPAD read = state().Gamepad;
    EXPECT_EQ(read.wButtons, 0);
    EXPECT_EQ(read.sThumbLX, -32768);
    EXPECT_EQ(read.sThumbLY, 32767); // up is positive; -(-32768) saturates
    EXPECT_EQ(read.sThumbRX, 1000);
    EXPECT_EQ(read.sThumbRY, -32767);
    EXPECT_EQ(read.bLeftTrigger, 255);
    EXPECT_EQ(read.bRightTrigger, 127);
}

TEST_F(PadTest, ThePacketNumberRisesOnlyOnChange) {
    SDL_Joystick* joystick = pad->joystick();
    const DWORD first = state().dwPacketNumber;
    platform::input::pump_events();
    EXPECT_EQ(state().dwPacketNumber, first);
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_A, 1);
    platform::input::pump_events();
    const DWORD pressed = state().dwPacketNumber;
    EXPECT_GT(pressed, first);
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_A, 1);
    platform::input::pump_events();
    platform::input::pump_events();
    EXPECT_EQ(state().dwPacketNumber, pressed);
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTX, 500);
    platform::input::pump_events();
    EXPECT_GT(state().dwPacketNumber, pressed);
}

TEST_F(PadTest, RumbleReachesThePadAtTheNextDrainAndIsRenewed) {
    // SDL ends a rumble after the limit (its own clock); the layer renews it
    // half way by the injected one.
    platform::input::test_hooks::set_rumble_limit(30);
    XINPUT_VIBRATION vibration{16384, 65535};
    ASSERT_EQ(XInputSetState(0, &vibration), ERROR_SUCCESS);
    EXPECT_TRUE(rumbles.empty()); // not from this call
    platform::input::pump_events();
    ASSERT_EQ(rumbles.size(), 1u);
    EXPECT_EQ(rumbles[0].low, 16384);
    EXPECT_EQ(rumbles[0].high, 65535);

    // Past SDL's end but not half way by the layer's clock: SDL stops the
    // motors and nothing renews them.
    SDL_Delay(40);
    clock += 14;
    platform::input::pump_events();
    ASSERT_EQ(rumbles.size(), 2u);
    EXPECT_EQ(rumbles[1].low, 0);
    EXPECT_EQ(rumbles[1].high, 0);
    // Half way: renewed.
    clock += 1;
    platform::input::pump_events();
    ASSERT_EQ(rumbles.size(), 3u);
    EXPECT_EQ(rumbles[2].low, 16384);
    EXPECT_EQ(rumbles[2].high, 65535);

    XINPUT_VIBRATION stop{0, 0};
    ASSERT_EQ(XInputSetState(0, &stop), ERROR_SUCCESS);
    platform::input::pump_events();
    ASSERT_EQ(rumbles.size(), 4u);
    EXPECT_EQ(rumbles[3].low, 0);
    EXPECT_EQ(rumbles[3].high, 0);
    clock += 1000;
    platform::input::pump_events();
    EXPECT_EQ(rumbles.size(), 4u); // stopped motors are not renewed

    EXPECT_EQ(XInputSetState(2, &vibration), ERROR_DEVICE_NOT_CONNECTED);
}

TEST_F(PadTest, APadIsListedOnceAsAnXInputPad) {
    input_test::VirtualDevice stick(input_test::joystick_description(2, 4, 0, 0x0CC1));
    platform::input::pump_events();
    const auto listed = input_test::enumerate(input, dinput::DI8DEVCLASS_GAMECTRL);
    ASSERT_EQ(listed.size(), 2u);
    int pads = 0;
    for (const auto& instance : listed) {
        if (!platform::input::is_xinput_product(instance.guidProduct)) continue;
        ++pads;
        EXPECT_EQ(instance.guidProduct.Data1, (0x028Eu << 16) | 0x045Eu);
    }
    EXPECT_EQ(pads, 1);
}

} // namespace
