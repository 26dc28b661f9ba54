// The system mouse: motion summed and reset on read, wheel steps of 120,
// five buttons in DirectInput's order.
#include "platform/input/dinput.h"
#include "platform/tests/input/input_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace dinput;

class MouseDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        input = input_test::create_direct_input();
        ASSERT_NE(input, nullptr);
        ASSERT_EQ(input->CreateDevice(GUID_SysMouse, &mouse, nullptr), DI_OK);
        ASSERT_EQ(mouse->SetDataFormat(&c_dfDIMouse2), DI_OK);
        ASSERT_EQ(mouse->SetCooperativeLevel(nullptr, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND), DI_OK);
        platform::input::pump_events(); // what came before
        ASSERT_EQ(mouse->Acquire(), DI_OK);
    }
    void TearDown() override {
        mouse->Release();
        input->Release();
    }
    DIMOUSESTATE2 read() {
        DIMOUSESTATE2 state{};
        EXPECT_EQ(mouse->GetDeviceState(sizeof(state), &state), DI_OK);
        return state;
    }

    IDirectInput8A* input = nullptr;
    IDirectInputDevice8A* mouse = nullptr;
};

TEST_F(MouseDeviceTest, MotionIsSummedAndResetOnRead) {
    input_test::push_motion(3, -2);
    input_test::push_motion(4, 1);
    platform::input::pump_events();
    DIMOUSESTATE2 state = read();
    EXPECT_EQ(state.lX, 7);
    EXPECT_EQ(state.lY, -1);
    EXPECT_EQ(state.lZ, 0);
    state = read();
    EXPECT_EQ(state.lX, 0);
    EXPECT_EQ(state.lY, 0);
}

TEST_F(MouseDeviceTest, AWheelStepReads120) {
    input_test::push_wheel(1);
    platform::input::pump_events();
    EXPECT_EQ(read().lZ, 120);
    input_test::push_wheel(-1);
    input_test::push_wheel(-1);
    platform::input::pump_events();
    EXPECT_EQ(read().lZ, -240);
    EXPECT_EQ(read().lZ, 0);
}

TEST_F(MouseDeviceTest, ButtonsAreLeftRightMiddleAndTheTwoExtras) {
    const Uint8 sdl_order[] = {SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, SDL_BUTTON_MIDDLE, SDL_BUTTON_X1, SDL_BUTTON_X2};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        input_test::push_mouse_button(sdl_order[i], true);
        platform::input::pump_events();
        DIMOUSESTATE2 state = read();
        for (int b = 0; b < 8; ++b) EXPECT_EQ(state.rgbButtons[b], b == i ? 0x80 : 0) << b;
        input_test::push_mouse_button(sdl_order[i], false);
        platform::input::pump_events();
        EXPECT_EQ(read().rgbButtons[i], 0);
    }
}

TEST_F(MouseDeviceTest, MotionBeforeTheAcquisitionIsNotRead) {
    ASSERT_EQ(mouse->Unacquire(), DI_OK);
    input_test::push_motion(10, 10);
    platform::input::pump_events();
    DIMOUSESTATE2 state{};
    EXPECT_EQ(mouse->GetDeviceState(sizeof(state), &state), DIERR_NOTACQUIRED);
    ASSERT_EQ(mouse->Acquire(), DI_OK);
    state = read();
    EXPECT_EQ(state.lX, 0);
    EXPECT_EQ(state.lY, 0);
}

TEST_F(MouseDeviceTest, ObjectsAreTwoAxesAWheelAndFiveButtons) {
    DIDEVICEOBJECTINSTANCEA object{};
    object.dwSize = sizeof(object);
    for (DWORD offset : {0u, 4u, 8u}) {
        ASSERT_EQ(mouse->GetObjectInfo(&object, offset, DIPH_BYOFFSET), DI_OK) << offset;
        EXPECT_EQ(object.dwType & DIDFT_AXIS, DIDFT_RELAXIS);
    }
    for (DWORD offset = 12; offset < 17; ++offset) EXPECT_EQ(mouse->GetObjectInfo(&object, offset, DIPH_BYOFFSET), DI_OK);
    EXPECT_EQ(mouse->GetObjectInfo(&object, 17, DIPH_BYOFFSET), DIERR_OBJECTNOTFOUND);
}

} // namespace
