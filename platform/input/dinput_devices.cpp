// The system keyboard, the system mouse and the joysticks as devices.
#include "platform/input/dinput_device.h"
#include "platform/input/keyboard_codes.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>

namespace platform::input {

using namespace dinput;

namespace {

void copy_device_name(CHAR (&to)[260], const std::string& name) {
    std::snprintf(to, sizeof(to), "%s", name.c_str());
}

class KeyboardDevice : public LayerDevice {
public:
    KeyboardDevice() : LayerDevice(c_dfDIKeyboard) {}

protected:
    void describe(DIDEVICEINSTANCEA& instance) override {
        instance.guidInstance = GUID_SysKeyboard;
        instance.guidProduct = GUID_SysKeyboard;
        instance.dwDevType = DI8DEVTYPE_KEYBOARD;
        copy_device_name(instance.tszInstanceName, "Keyboard");
        copy_device_name(instance.tszProductName, "Keyboard");
    }
    bool object_at(DWORD offset, DIDEVICEOBJECTINSTANCEA& object) override {
        if (offset > 255 || !is_key_code(static_cast<uint8_t>(offset))) return false;
        object.dwType = DIDFT_PSHBUTTON;
        std::snprintf(object.tszName, sizeof(object.tszName), "Key %u", static_cast<unsigned>(offset));
        return true;
    }
    // Presses before the acquisition are not the game's, except those of a
    // foreground keyboard acquired right after its window gained the focus:
    // a tap that came in the same drain as the focus, made while the window
    // had it, had ended before the game could acquire.
    void on_acquire() override {
        const bool since_focus =
            follows_focus() && hub().focus_gained_in_last_drain() && _read_in_drain != hub().drain();
        std::memcpy(_presses_seen, since_focus ? hub().key_presses_at_focus() : hub().key_presses(),
                    sizeof(_presses_seen));
    }
    // A key pressed and released between two reads reads down once, as a
    // buffered device would have kept the press for the next read.
    void read_state(void* data) override {
        auto* keys = static_cast<uint8_t*>(data);
        _read_in_drain = hub().drain();
        std::memcpy(keys, hub().keys(), 256);
        const uint32_t* presses = hub().key_presses();
        for (int code = 0; code < 256; ++code) {
            if (presses[code] != _presses_seen[code]) keys[code] = 0x80;
            _presses_seen[code] = presses[code];
        }
    }

private:
    uint32_t _presses_seen[256] = {};
    uint64_t _read_in_drain = ~uint64_t{0};
};

class MouseDevice : public LayerDevice {
public:
    MouseDevice() : LayerDevice(c_dfDIMouse2) {}

protected:
    void describe(DIDEVICEINSTANCEA& instance) override {
        instance.guidInstance = GUID_SysMouse;
        instance.guidProduct = GUID_SysMouse;
        instance.dwDevType = DI8DEVTYPE_MOUSE;
        copy_device_name(instance.tszInstanceName, "Mouse");
        copy_device_name(instance.tszProductName, "Mouse");
    }
    bool object_at(DWORD offset, DIDEVICEOBJECTINSTANCEA& object) override {
        static const char* const axis_names[] = {"X-axis", "Y-axis", "Wheel"};
        if (offset <= 8 && offset % 4 == 0) {
            object.dwType = DIDFT_RELAXIS;
            std::snprintf(object.tszName, sizeof(object.tszName), "%s", axis_names[offset / 4]);
            return true;
        }
        // SDL knows five buttons: left, right, middle and two extra ones.
        if (offset >= 12 && offset < 17) {
            object.dwType = DIDFT_PSHBUTTON;
            std::snprintf(object.tszName, sizeof(object.tszName), "Button %u", static_cast<unsigned>(offset - 11));
            return true;
        }
        return false;
    }
    // Motion before the acquisition is not the game's.
    void on_acquire() override {
        hub().clear_mouse_motion();
        if (exclusive()) {
            hub().want_relative_mouse(1);
            _relative = true;
        }
    }
    void on_unacquire() override {
        if (_relative) hub().want_relative_mouse(-1);
        _relative = false;
    }
    void read_state(void* data) override {
        DIMOUSESTATE2 state{};
        hub().take_mouse(state);
        std::memcpy(data, &state, sizeof(state));
    }

private:
    bool _relative = false;
};

// Per-axis properties, DirectInput's defaults.
struct AxisProperties {
    LONG dead_zone = 0;
    LONG saturation = 10000;
    LONG minimum = 0;
    LONG maximum = 65535;
};

// SDL's hat bits as hundredths of a degree clockwise from north.
DWORD pov_of_hat(uint8_t hat) {
    switch (hat) {
    case SDL_HAT_UP:
        return 0;
    case SDL_HAT_RIGHTUP:
        return 4500;
    case SDL_HAT_RIGHT:
        return 9000;
    case SDL_HAT_RIGHTDOWN:
        return 13500;
    case SDL_HAT_DOWN:
        return 18000;
    case SDL_HAT_LEFTDOWN:
        return 22500;
    case SDL_HAT_LEFT:
        return 27000;
    case SDL_HAT_LEFTUP:
        return 31500;
    default:
        return POV_CENTERED;
    }
}

// A raw SDL axis through the dead zone and saturation into the range, as
// DirectInput scales: inside the dead zone the centre, beyond the
// saturation the end, between them a straight line.
LONG scaled_axis(int16_t raw, const AxisProperties& properties) {
    const double position = (static_cast<double>(raw) + 32768.0) / 65535.0; // 0..1
    double centred = position * 2.0 - 1.0;
    const double magnitude = std::fabs(centred) * 10000.0;
    if (properties.dead_zone > 0 || properties.saturation < 10000) {
        double shaped = 0.0;
        if (magnitude >= properties.saturation)
            shaped = 1.0;
        else if (magnitude > properties.dead_zone)
            shaped = (magnitude - properties.dead_zone) / static_cast<double>(properties.saturation - properties.dead_zone);
        centred = centred < 0 ? -shaped : shaped;
    }
    const double span = static_cast<double>(properties.maximum) - static_cast<double>(properties.minimum);
    return static_cast<LONG>(std::llround(properties.minimum + (centred + 1.0) * 0.5 * span));
}

class JoystickDevice : public LayerDevice {
public:
    explicit JoystickDevice(size_t record) : LayerDevice(c_dfDIJoystick2), _record(record) {}

    HRESULT GetProperty(DIPROP property, DIPROPHEADER* header) override {
        if (!header || header->dwHeaderSize != sizeof(DIPROPHEADER)) return DIERR_INVALIDPARAM;
        if (header->dwHow != DIPH_BYOFFSET) return DIERR_UNSUPPORTED;
        std::lock_guard<std::mutex> lock(hub().mutex());
        AxisProperties* axis = axis_at(header->dwObj);
        if (!axis) return DIERR_OBJECTNOTFOUND;
        if (property == DIPROP_RANGE) {
            if (header->dwSize != sizeof(DIPROPRANGE)) return DIERR_INVALIDPARAM;
            auto* range = reinterpret_cast<DIPROPRANGE*>(header);
            range->lMin = axis->minimum;
            range->lMax = axis->maximum;
            return DI_OK;
        }
        if (property != DIPROP_DEADZONE && property != DIPROP_SATURATION) return DIERR_UNSUPPORTED;
        if (header->dwSize != sizeof(DIPROPDWORD)) return DIERR_INVALIDPARAM;
        reinterpret_cast<DIPROPDWORD*>(header)->dwData =
            static_cast<DWORD>(property == DIPROP_DEADZONE ? axis->dead_zone : axis->saturation);
        return DI_OK;
    }

    HRESULT SetProperty(DIPROP property, const DIPROPHEADER* header) override {
        if (!header || header->dwHeaderSize != sizeof(DIPROPHEADER)) return DIERR_INVALIDPARAM;
        std::lock_guard<std::mutex> lock(hub().mutex());
        std::vector<AxisProperties*> targets;
        if (header->dwHow == DIPH_DEVICE) {
            for (auto& [offset, axis] : axes()) targets.push_back(&axis);
        } else if (header->dwHow == DIPH_BYOFFSET) {
            AxisProperties* axis = axis_at(header->dwObj);
            if (!axis) return DIERR_OBJECTNOTFOUND;
            targets.push_back(axis);
        } else {
            return DIERR_UNSUPPORTED;
        }
        if (property == DIPROP_RANGE) {
            if (header->dwSize != sizeof(DIPROPRANGE)) return DIERR_INVALIDPARAM;
            const auto* range = reinterpret_cast<const DIPROPRANGE*>(header);
            if (range->lMin >= range->lMax) return DIERR_INVALIDPARAM;
            for (AxisProperties* axis : targets) {
                axis->minimum = range->lMin;
                axis->maximum = range->lMax;
            }
            return DI_OK;
        }
        if (property != DIPROP_DEADZONE && property != DIPROP_SATURATION) return DIERR_UNSUPPORTED;
        if (header->dwSize != sizeof(DIPROPDWORD)) return DIERR_INVALIDPARAM;
        const DWORD value = reinterpret_cast<const DIPROPDWORD*>(header)->dwData;
        if (value > 10000) return DIERR_INVALIDPARAM;
        for (AxisProperties* axis : targets)
            (property == DIPROP_DEADZONE ? axis->dead_zone : axis->saturation) = static_cast<LONG>(value);
        return DI_OK;
    }

protected:
    void describe(DIDEVICEINSTANCEA& instance) override {
        const JoystickRecord& joystick = record();
        instance.guidInstance = joystick.instance;
        instance.guidProduct = joystick.product;
        instance.dwDevType = joystick.game_controller ? DI8DEVTYPE_GAMEPAD : DI8DEVTYPE_JOYSTICK;
        copy_device_name(instance.tszInstanceName, joystick.name);
        copy_device_name(instance.tszProductName, joystick.name);
    }
    bool object_at(DWORD offset, DIDEVICEOBJECTINSTANCEA& object) override {
        static const char* const axis_names[] = {"X Axis",     "Y Axis",     "Z Axis", "X Rotation",
                                                 "Y Rotation", "Z Rotation", "Slider", "Slider"};
        const JoystickRecord& joystick = record();
        if (offset < 32) {
            if (offset % 4 != 0 || static_cast<int>(offset / 4) >= joystick.axes) return false;
            object.dwType = DIDFT_ABSAXIS;
            std::snprintf(object.tszName, sizeof(object.tszName), "%s", axis_names[offset / 4]);
            return true;
        }
        if (offset < 48) {
            if (offset % 4 != 0 || static_cast<int>((offset - 32) / 4) >= joystick.hats) return false;
            object.dwType = DIDFT_POV;
            std::snprintf(object.tszName, sizeof(object.tszName), "Hat %u", static_cast<unsigned>((offset - 32) / 4));
            return true;
        }
        // No velocity, acceleration or force objects: SDL reports none.
        if (offset >= 176 || static_cast<int>(offset - 48) >= joystick.buttons) return false;
        object.dwType = DIDFT_PSHBUTTON;
        std::snprintf(object.tszName, sizeof(object.tszName), "Button %u", static_cast<unsigned>(offset - 47));
        return true;
    }
    HRESULT can_acquire() override {
        if (!record().attached) return DIERR_UNPLUGGED;
        _generation = record().generation;
        return DI_OK;
    }
    HRESULT still_there() override {
        const JoystickRecord& joystick = record();
        return joystick.attached && joystick.generation == _generation ? DI_OK : DIERR_INPUTLOST;
    }
    void read_state(void* data) override {
        const JoystickRecord& joystick = record();
        DIJOYSTATE2 state{};
        // Axis i lies at offset 4i: lX..lRz, then the two sliders.
        auto* bytes = reinterpret_cast<uint8_t*>(&state);
        for (int i = 0; i < joystick.axes; ++i) {
            const LONG value = scaled_axis(joystick.axis[i], axes()[static_cast<DWORD>(4 * i)]);
            std::memcpy(bytes + 4 * i, &value, sizeof(value));
        }
        for (int i = 0; i < 4; ++i) state.rgdwPOV[i] = i < joystick.hats ? pov_of_hat(joystick.hat[i]) : POV_CENTERED;
        for (int i = 0; i < joystick.buttons; ++i) state.rgbButtons[i] = joystick.button[i] ? 0x80 : 0;
        std::memcpy(data, &state, sizeof(state));
    }

private:
    const JoystickRecord& record() { return hub().joysticks()[_record]; }
    std::map<DWORD, AxisProperties>& axes() {
        // Made on first use, one entry per axis the device has.
        if (_axes.empty())
            for (int i = 0; i < record().axes; ++i) _axes[static_cast<DWORD>(4 * i)] = AxisProperties{};
        return _axes;
    }
    AxisProperties* axis_at(DWORD offset) {
        auto found = axes().find(offset);
        return found == axes().end() ? nullptr : &found->second;
    }

    size_t _record;
    uint32_t _generation = 0;
    std::map<DWORD, AxisProperties> _axes;
};

} // namespace

IDirectInputDevice8A* make_keyboard_device() { return new KeyboardDevice; }
IDirectInputDevice8A* make_mouse_device() { return new MouseDevice; }
IDirectInputDevice8A* make_joystick_device(size_t record) { return new JoystickDevice(record); }

} // namespace platform::input
