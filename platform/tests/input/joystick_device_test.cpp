// Joysticks SDL does not open as game controllers, as DirectInput devices:
// objects at their state offsets, values in DirectInput's range, per-object
// properties, and a detached device lost until it is back.
#include "platform/input/dinput.h"
#include "platform/tests/input/input_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace dinput;

class JoystickDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        input = input_test::create_direct_input();
        ASSERT_NE(input, nullptr);
        stick = std::make_unique<input_test::VirtualDevice>(input_test::joystick_description(6, 12, 1, 0x0BB1));
        platform::input::pump_events();
        const auto listed = input_test::enumerate(input, DI8DEVCLASS_GAMECTRL);
        ASSERT_EQ(listed.size(), 1u);
        instance = listed[0];
        ASSERT_EQ(input->CreateDevice(instance.guidInstance, &device, nullptr), DI_OK);
        ASSERT_EQ(device->SetDataFormat(&c_dfDIJoystick2), DI_OK);
        ASSERT_EQ(device->SetCooperativeLevel(nullptr, DISCL_EXCLUSIVE | DISCL_BACKGROUND), DI_OK);
    }
    void TearDown() override {
        if (device) device->Release();
        stick.reset();
        input->Release();
    }
    DIJOYSTATE2 read() {
        DIJOYSTATE2 state{};
        EXPECT_EQ(device->Poll(), DI_NOEFFECT);
        EXPECT_EQ(device->GetDeviceState(sizeof(state), &state), DI_OK);
        return state;
    }
    HRESULT dword_property(DIPROP property, DWORD offset, DWORD& value) {
        DIPROPDWORD data{};
        data.diph = {sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), offset, DIPH_BYOFFSET};
        const HRESULT result = device->GetProperty(property, &data.diph);
        value = data.dwData;
        return result;
    }
    HRESULT set_dword_property(DIPROP property, DWORD offset, DWORD value) {
        DIPROPDWORD data{};
        data.diph = {sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), offset, DIPH_BYOFFSET};
        data.dwData = value;
        return device->SetProperty(property, &data.diph);
    }

    IDirectInput8A* input = nullptr;
    std::unique_ptr<input_test::VirtualDevice> stick;
    DIDEVICEINSTANCEA instance{};
    IDirectInputDevice8A* device = nullptr;
};

TEST_F(JoystickDeviceTest, TheInstanceNamesItsProduct) {
    EXPECT_EQ(instance.guidProduct.Data1, (0x0BB1u << 16) | 0x1234u);
    EXPECT_STREQ(instance.tszInstanceName, "Test Stick");
    EXPECT_EQ(instance.dwDevType & 0xFF, DI8DEVTYPE_JOYSTICK);
    EXPECT_FALSE(platform::input::is_xinput_product(instance.guidProduct));
}

TEST_F(JoystickDeviceTest, ObjectsLieAtTheirStateOffsets) {
    std::vector<DWORD> found;
    for (DWORD offset = 0; offset < 272; ++offset) {
        DIDEVICEOBJECTINSTANCEA object{};
        object.dwSize = sizeof(object);
        if (device->GetObjectInfo(&object, offset, DIPH_BYOFFSET) != DI_OK) continue;
        found.push_back(offset);
        const DWORD expected_type = offset < 32 ? DIDFT_ABSAXIS : offset < 48 ? DIDFT_POV : DIDFT_PSHBUTTON;
        EXPECT_EQ(object.dwType, expected_type) << offset;
    }
    std::vector<DWORD> expected = {0, 4, 8, 12, 16, 20, 32};
    for (DWORD button = 48; button <= 59; ++button) expected.push_back(button);
    EXPECT_EQ(found, expected);
}

TEST_F(JoystickDeviceTest, AxesHatsAndButtonsReadInDirectInputsUnits) {
    ASSERT_EQ(device->Acquire(), DI_OK);
    SDL_Joystick* joystick = stick->joystick();
    ASSERT_NE(joystick, nullptr);
    SDL_JoystickSetVirtualAxis(joystick, 0, 32767);
    SDL_JoystickSetVirtualAxis(joystick, 1, -32768);
    SDL_JoystickSetVirtualAxis(joystick, 5, 0);
    SDL_JoystickSetVirtualHat(joystick, 0, SDL_HAT_RIGHTUP);
    SDL_JoystickSetVirtualButton(joystick, 0, 1);
    SDL_JoystickSetVirtualButton(joystick, 11, 1);
    platform::input::pump_events();
    DIJOYSTATE2 state = read();
    EXPECT_EQ(state.lX, 65535);
    EXPECT_EQ(state.lY, 0);
    EXPECT_EQ(state.lRz, 32768);
    EXPECT_EQ(state.rgdwPOV[0], 4500u);
    EXPECT_EQ(state.rgdwPOV[1], POV_CENTERED); // no second hat
    EXPECT_EQ(state.rgbButtons[0], 0x80);
    EXPECT_EQ(state.rgbButtons[1], 0);
    EXPECT_EQ(state.rgbButtons[11], 0x80);
    EXPECT_EQ(state.rgbButtons[12], 0);

    struct {
        Uint8 hat;
        DWORD pov;
    } const hats[] = {{SDL_HAT_UP, 0},         {SDL_HAT_RIGHT, 9000},    {SDL_HAT_RIGHTDOWN, 13500},
                      {SDL_HAT_DOWN, 18000},   {SDL_HAT_LEFTDOWN, 22500}, {SDL_HAT_LEFT, 27000},
                      {SDL_HAT_LEFTUP, 31500}, {SDL_HAT_CENTERED, POV_CENTERED}};
    for (const auto& entry : hats) {
        SDL_JoystickSetVirtualHat(joystick, 0, entry.hat);
        platform::input::pump_events();
        EXPECT_EQ(read().rgdwPOV[0], entry.pov) << int(entry.hat);
    }
}

TEST_F(JoystickDeviceTest, PropertiesStartAtDirectInputsDefaultsAndReadBackAsSet) {
    DWORD value = 0;
    ASSERT_EQ(dword_property(DIPROP_DEADZONE, 0, value), DI_OK);
    EXPECT_EQ(value, 0u);
    ASSERT_EQ(dword_property(DIPROP_SATURATION, 0, value), DI_OK);
    EXPECT_EQ(value, 10000u);
    DIPROPRANGE range{};
    range.diph = {sizeof(DIPROPRANGE), sizeof(DIPROPHEADER), 20, DIPH_BYOFFSET};
    ASSERT_EQ(device->GetProperty(DIPROP_RANGE, &range.diph), DI_OK);
    EXPECT_EQ(range.lMin, 0);
    EXPECT_EQ(range.lMax, 65535);

    EXPECT_EQ(set_dword_property(DIPROP_DEADZONE, 4, 300), DI_OK);
    EXPECT_EQ(set_dword_property(DIPROP_SATURATION, 4, 9700), DI_OK);
    ASSERT_EQ(dword_property(DIPROP_DEADZONE, 4, value), DI_OK);
    EXPECT_EQ(value, 300u);
    ASSERT_EQ(dword_property(DIPROP_SATURATION, 4, value), DI_OK);
    EXPECT_EQ(value, 9700u);
    ASSERT_EQ(dword_property(DIPROP_DEADZONE, 0, value), DI_OK); // another axis keeps its own
    EXPECT_EQ(value, 0u);

    EXPECT_EQ(set_dword_property(DIPROP_DEADZONE, 4, 10001), DIERR_INVALIDPARAM);
    EXPECT_EQ(dword_property(DIPROP_DEADZONE, 32, value), DIERR_OBJECTNOTFOUND); // a hat
    EXPECT_EQ(dword_property(DIPROP_DEADZONE, 24, value), DIERR_OBJECTNOTFOUND); // no slider
}

TEST_F(JoystickDeviceTest, DeadZoneAndSaturationShapeTheValue) {
    EXPECT_EQ(set_dword_property(DIPROP_DEADZONE, 0, 1000), DI_OK);
    EXPECT_EQ(set_dword_property(DIPROP_SATURATION, 0, 9000), DI_OK);
    ASSERT_EQ(device->Acquire(), DI_OK);
    SDL_Joystick* joystick = stick->joystick();
    // Raw values by their distance from the centre (32767.5 counts a side):
    // 5% in the dead zone, 95% past the saturation, 50% at (5000-1000)/(9000-1000).
    struct {
        Sint16 raw;
        LONG expected;
    } const cases[] = {{1638, 32768}, {-1638, 32768}, {31129, 65535}, {-31130, 0}, {16383, 49151}};
    for (const auto& entry : cases) {
        SDL_JoystickSetVirtualAxis(joystick, 0, entry.raw);
        platform::input::pump_events();
        EXPECT_NEAR(read().lX, entry.expected, 1) << entry.raw;
    }
}

TEST_F(JoystickDeviceTest, ADetachedDeviceIsLostUntilItIsBackAndAcquired) {
    ASSERT_EQ(device->Acquire(), DI_OK);
    read();
    stick->detach();
    DIJOYSTATE2 state{};
    EXPECT_EQ(device->GetDeviceState(sizeof(state), &state), DIERR_INPUTLOST);
    EXPECT_EQ(device->GetDeviceState(sizeof(state), &state), DIERR_NOTACQUIRED);
    EXPECT_EQ(device->Acquire(), DIERR_UNPLUGGED);
    EXPECT_TRUE(input_test::enumerate(input, DI8DEVCLASS_GAMECTRL).empty());

    // The same joystick plugged in again keeps its instance.
    stick = std::make_unique<input_test::VirtualDevice>(input_test::joystick_description(6, 12, 1, 0x0BB1));
    platform::input::pump_events();
    const auto listed = input_test::enumerate(input, DI8DEVCLASS_GAMECTRL);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_TRUE(listed[0].guidInstance == instance.guidInstance);
    EXPECT_EQ(device->GetDeviceState(sizeof(state), &state), DIERR_NOTACQUIRED);
    ASSERT_EQ(device->Acquire(), DI_OK);
    SDL_JoystickSetVirtualButton(stick->joystick(), 3, 1);
    platform::input::pump_events();
    EXPECT_EQ(read().rgbButtons[3], 0x80);
}

} // namespace
