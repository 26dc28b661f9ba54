// The game controller over a DirectInput-shaped device of the test's own
// making: which axes a device's objects give, the dead zone and saturation
// it tightens, the button numbering, normalisation, hats and lost input.
#include "input/win32_game_controller.h"

#include "korvelx/utility/engine_config.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>

#include <unistd.h>

namespace {

using namespace dinput;
using winapi::DWORD;
using winapi::HRESULT;

struct TestObjectProperties {
    bool has_dead_zone = true;
    DWORD dead_zone = 1000;
    bool has_saturation = true;
    DWORD saturation = 9000;
    bool has_range = true;
    LONG minimum = 0;
    LONG maximum = 65535;
};

// A device with the objects and properties a test gives it; it keeps what
// the controller set and how often it was acquired.
class TestGameDevice : public IDirectInputDevice8A {
public:
    DWORD AddRef() override { return ++references; }
    DWORD Release() override { return --references; }
    HRESULT GetDeviceInfo(DIDEVICEINSTANCEA* instance) override {
        std::snprintf(instance->tszInstanceName, sizeof(instance->tszInstanceName), "%s", name.c_str());
        return DI_OK;
    }
    HRESULT GetObjectInfo(DIDEVICEOBJECTINSTANCEA* object, DWORD obj, DWORD how) override {
        if (how != DIPH_BYOFFSET) return DIERR_INVALIDPARAM;
        if (buttons.count(obj)) {
            object->dwType = DIDFT_PSHBUTTON;
            return DI_OK;
        }
        const auto found = types.find(obj);
        if (found == types.end()) return DIERR_OBJECTNOTFOUND;
        object->dwType = found->second;
        return DI_OK;
    }
    HRESULT GetProperty(DIPROP property, DIPROPHEADER* header) override {
        const auto found = properties.find(header->dwObj);
        if (found == properties.end()) return DIERR_OBJECTNOTFOUND;
        const TestObjectProperties& p = found->second;
        if (property == DIPROP_RANGE) {
            if (!p.has_range) return DIERR_UNSUPPORTED;
            auto* range = reinterpret_cast<DIPROPRANGE*>(header);
            range->lMin = p.minimum;
            range->lMax = p.maximum;
            return DI_OK;
        }
        auto* word = reinterpret_cast<DIPROPDWORD*>(header);
        if (property == DIPROP_DEADZONE && p.has_dead_zone) word->dwData = p.dead_zone;
        else if (property == DIPROP_SATURATION && p.has_saturation) word->dwData = p.saturation;
        else return DIERR_UNSUPPORTED;
        return DI_OK;
    }
    HRESULT SetProperty(DIPROP property, const DIPROPHEADER* header) override {
        set_calls[{property, header->dwObj}] = reinterpret_cast<const DIPROPDWORD*>(header)->dwData;
        return DI_OK;
    }
    HRESULT SetDataFormat(const DIDATAFORMAT* format) override {
        return format == &c_dfDIJoystick2 ? DI_OK : DIERR_INVALIDPARAM;
    }
    HRESULT SetCooperativeLevel(winapi::HWND, DWORD) override { return DI_OK; }
    HRESULT Acquire() override {
        ++acquires;
        return DI_OK;
    }
    HRESULT Unacquire() override { return DI_OK; }
    HRESULT Poll() override { return DI_NOEFFECT; }
    HRESULT GetDeviceState(DWORD size, void* data) override {
        if (read_result != DI_OK) return read_result;
        if (size != sizeof(DIJOYSTATE2)) return DIERR_INVALIDPARAM;
        std::memcpy(data, &state, sizeof(state));
        return DI_OK;
    }

    // An absolute axis with properties, or a hat.
    void axis(DWORD offset, TestObjectProperties p = {}) {
        types[offset] = DIDFT_ABSAXIS;
        properties[offset] = p;
    }
    void hat(DWORD offset) { types[offset] = DIDFT_POV; }
    void raw(DWORD offset, int32_t value) {
        std::memcpy(reinterpret_cast<uint8_t*>(&state) + offset, &value, sizeof(value));
    }

    std::string name = "Test Wheel";
    std::map<DWORD, DWORD> types;
    std::map<DWORD, TestObjectProperties> properties;
    std::set<DWORD> buttons;
    std::map<std::pair<DIPROP, DWORD>, DWORD> set_calls;
    DIJOYSTATE2 state{};
    HRESULT read_result = DI_OK;
    int acquires = 0;
    DWORD references = 1;
};

class TestDirectInput : public IDirectInput8A {
public:
    explicit TestDirectInput(TestGameDevice& device) : _device(device) {}
    DWORD AddRef() override { return 1; }
    DWORD Release() override { return 1; }
    HRESULT EnumDevices(DWORD, LPDIENUMDEVICESCALLBACKA, void*, DWORD) override { return DI_OK; }
    HRESULT CreateDevice(const winapi::GUID&, IDirectInputDevice8A** device, void*) override {
        _device.AddRef();
        *device = &_device;
        return DI_OK;
    }

private:
    TestGameDevice& _device;
};

std::vector<std::string> axis_names(const Win32GameController& controller) {
    std::vector<std::string> names;
    for (int i = 0; i < controller.num_axes(); ++i) names.push_back(controller.axis_name(i).to_string());
    return names;
}

class GameControllerTest : public ::testing::Test {
protected:
    // Later tests read no configuration file.
    void TearDown() override {
        kvl::EngineConfig::set_file_path((std::filesystem::temp_directory_path() / "game_controller_none.cfg").string());
        std::error_code ignored;
        std::filesystem::remove(config_path(), ignored);
    }
    static std::filesystem::path config_path() {
        return std::filesystem::temp_directory_path() / ("game_controller_" + std::to_string(getpid()) + ".cfg");
    }
    std::unique_ptr<Win32GameController> make() {
        TestDirectInput input(device);
        return std::make_unique<Win32GameController>(&input, winapi::GUID{});
    }
    void invert_rotation(bool invert) {
        const auto path = config_path();
        std::ofstream(path) << "[all]\ngamepad_invert_rotation_xy=" << (invert ? "true" : "false") << "\n";
        kvl::EngineConfig::set_file_path(path.string());
    }

    TestGameDevice device;
};

TEST_F(GameControllerTest, TheObjectsADeviceHasChooseItsAxes) {
    // x and y only: a direction and no rotation.
    device.axis(0);
    device.axis(4);
    auto controller = make();
    EXPECT_EQ(axis_names(*controller), (std::vector<std::string>{"direction"}));
    device.raw(0, 65535);
    device.raw(4, 0);
    controller->update();
    EXPECT_EQ(controller->axis(0).value.x, 1.0f);
    EXPECT_EQ(controller->axis(0).value.y, -1.0f);
    EXPECT_EQ(controller->axis(0).value.z, 0.0f);

    // A z rotation takes the z axis into the rotation: (rz, z), or (z, rz)
    // with the configuration key.
    device.axis(8);
    device.axis(20);
    device.raw(8, 65535);
    device.raw(20, 0);
    for (bool invert : {false, true}) {
        invert_rotation(invert);
        controller = make();
        ASSERT_EQ(axis_names(*controller), (std::vector<std::string>{"direction", "rotation"})) << invert;
        controller->update();
        EXPECT_EQ(controller->axis(0).value.z, 0.0f);
        const float z = 1.0f, rz = -1.0f;
        EXPECT_EQ(controller->axis(1).value.x, invert ? z : rz) << invert;
        EXPECT_EQ(controller->axis(1).value.y, invert ? rz : z) << invert;
    }

    // An x rotation gives the full groups; sliders, a hat and a force axis too.
    device.axis(12);
    device.axis(24);
    device.axis(240);
    device.hat(36);
    controller = make();
    EXPECT_EQ(axis_names(*controller),
              (std::vector<std::string>{"direction", "rotation", "slider", "force", "pov 1"}));
}

TEST_F(GameControllerTest, LooseDeadZonesAndSaturationsAreTightened) {
    device.axis(0, {.dead_zone = 100, .saturation = 10000});
    device.axis(4, {.dead_zone = 5000, .saturation = 5000});
    device.axis(8, {.has_dead_zone = false, .has_saturation = false});
    auto controller = make();
    EXPECT_EQ(controller->object(0)->dead_zone, 0.03f);
    EXPECT_EQ(controller->object(0)->saturation, 0.97f);
    EXPECT_EQ((device.set_calls[{DIPROP_DEADZONE, 0}]), 300u);
    EXPECT_EQ((device.set_calls[{DIPROP_SATURATION, 0}]), 9700u);
    EXPECT_EQ(controller->object(4)->dead_zone, 0.5f);
    EXPECT_EQ(controller->object(4)->saturation, 0.5f);
    EXPECT_EQ(device.set_calls.count({DIPROP_DEADZONE, 4}), 0u);
    // A device that cannot tell keeps the defaults and is not told.
    EXPECT_EQ(controller->object(8)->dead_zone, 0.1f);
    EXPECT_EQ(controller->object(8)->saturation, 0.95f);
    EXPECT_EQ(device.set_calls.size(), 2u);
}

TEST_F(GameControllerTest, ValuesAreCentredOnHalfTheRangeWithDeadZoneAndSaturation) {
    device.axis(0, {.dead_zone = 1000, .saturation = 9000, .minimum = 0, .maximum = 1000});
    device.axis(4);
    auto controller = make();
    struct {
        int32_t raw;
        float value;
    } const cases[] = {{500, 0.0f},  {549, 0.0f},  {550, 0.1f}, {800, 0.6f}, {950, 0.9f},
                       {951, 1.0f},  {1000, 1.0f}, {50, -0.9f}, {40, -1.0f}, {400, -0.2f}, {0, -1.0f}};
    for (const auto& entry : cases) {
        device.raw(0, entry.raw);
        controller->update();
        EXPECT_FLOAT_EQ(controller->axis(0).value.x, entry.value) << entry.raw;
    }
}

TEST_F(GameControllerTest, RangesThatCannotBeNormalisedDropTheirObject) {
    // One wide: half of it is 0.
    device.axis(0, {.minimum = 10, .maximum = 11});
    device.axis(4, {.minimum = 5, .maximum = 5});
    device.axis(8, {.has_range = false});
    device.axis(12, {.minimum = 0, .maximum = 2});
    auto controller = make();
    EXPECT_EQ(controller->object(0), nullptr);
    EXPECT_EQ(controller->object(4), nullptr);
    EXPECT_EQ(controller->object(8), nullptr);
    ASSERT_NE(controller->object(12), nullptr);
    device.raw(0, 11);
    device.raw(12, 2);
    controller->update();
    // Direction lost its x object: no direction; rotation reads x.
    EXPECT_EQ(axis_names(*controller), (std::vector<std::string>{"rotation"}));
    EXPECT_EQ(controller->axis(0).value.x, 1.0f);
}

TEST_F(GameControllerTest, ButtonsAreNumberedInDiscoveryOrderAndRelativeAxesAreSkipped) {
    device.buttons = {50, 51, 60};
    device.types[0] = DIDFT_RELAXIS;
    device.properties[0] = {};
    auto controller = make();
    ASSERT_EQ(controller->num_buttons(), 3);
    EXPECT_EQ(controller->button_index(kvl::idstring("Button 1")), 0);
    EXPECT_EQ(controller->button_index(kvl::idstring("Button 3")), 2);
    EXPECT_EQ(controller->object(0), nullptr);
    device.state.rgbButtons[60 - 48] = 0x80;
    device.state.rgbButtons[50 - 48] = 0x7F; // bit 7 alone counts
    controller->update();
    EXPECT_EQ(controller->down_list(), (std::vector<int>{2}));
    EXPECT_EQ(controller->name(), "Test Wheel");
    device.name.clear();
    EXPECT_EQ(make()->name(), "win32_game_controller");
}

TEST_F(GameControllerTest, HatsPointClockwiseFromNorth) {
    device.hat(32);
    auto controller = make();
    struct {
        uint32_t raw;
        float x, y;
    } const cases[] = {{0, 0.0f, -1.0f}, {9000, 1.0f, 0.0f}, {18000, 0.0f, 1.0f}, {27000, -1.0f, 0.0f},
                       {0xFFFFFFFFu, 0.0f, 0.0f}, {0x0000FFFFu, 0.0f, 0.0f}};
    for (const auto& entry : cases) {
        device.raw(32, static_cast<int32_t>(entry.raw));
        controller->update();
        const kvl::Vector3 value = controller->axis(controller->axis_index(kvl::idstring("pov 0"))).value;
        EXPECT_NEAR(value.x, entry.x, 1e-6f) << entry.raw;
        EXPECT_NEAR(value.y, entry.y, 1e-6f) << entry.raw;
        EXPECT_EQ(value.z, 0.0f);
    }
}

TEST_F(GameControllerTest, LostInputKeepsTheLastFrameAndAcquiresAgain) {
    device.axis(0);
    device.axis(4);
    device.buttons = {48};
    auto controller = make();
    device.raw(0, 65535);
    device.state.rgbButtons[0] = 0x80;
    controller->update();
    ASSERT_TRUE(controller->button(0).pressed);
    for (HRESULT failure : {DIERR_INPUTLOST, DIERR_NOTACQUIRED, DIERR_INVALIDPARAM}) {
        device.read_result = failure;
        device.state = DIJOYSTATE2{};
        controller->update();
        // Pressed stays: the frame was skipped.
        EXPECT_TRUE(controller->button(0).pressed);
        EXPECT_EQ(controller->axis(0).value.x, 1.0f);
    }
    EXPECT_EQ(device.acquires, 2);
    device.read_result = DI_OK;
    controller->update();
    EXPECT_TRUE(controller->button(0).released);
    EXPECT_EQ(controller->axis(0).value.x, -1.0f);
}

TEST_F(GameControllerTest, AFailedDeviceLeavesTheControllerNotOk) {
    class RefusingInput : public TestDirectInput {
    public:
        using TestDirectInput::TestDirectInput;
        HRESULT CreateDevice(const winapi::GUID&, IDirectInputDevice8A**, void*) override { return DIERR_DEVICENOTREG; }
    };
    RefusingInput input(device);
    Win32GameController controller(&input, winapi::GUID{});
    EXPECT_FALSE(controller.ok());
    controller.update();
}

} // namespace
