#pragma once
// SDL's dummy video driver, events pushed onto SDL's queue and virtual
// joysticks attached through SDL, for tests of the input layer.
#include "platform/input/dinput.h"
#include "platform/input/input_layer.h"
#include "platform/input/xinput.h"

#include <SDL.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace input_test {

inline void use_dummy_driver() { setenv("SDL_VIDEODRIVER", "dummy", 0); }

// The layer's DirectInput interface (released by the caller).
inline dinput::IDirectInput8A* create_direct_input() {
    use_dummy_driver();
    void* out = nullptr;
    EXPECT_EQ(dinput::DirectInput8Create(nullptr, dinput::DIRECTINPUT_VERSION, dinput::IID_IDirectInput8A, &out,
                                         nullptr),
              dinput::DI_OK);
    return static_cast<dinput::IDirectInput8A*>(out);
}

inline void push_key(SDL_Scancode scancode, bool down) {
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.scancode = scancode;
    event.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
    SDL_PushEvent(&event);
}

inline void push_motion(int dx, int dy) {
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.xrel = dx;
    event.motion.yrel = dy;
    SDL_PushEvent(&event);
}

inline void push_wheel(int steps) {
    SDL_Event event{};
    event.type = SDL_MOUSEWHEEL;
    event.wheel.y = steps;
    event.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    SDL_PushEvent(&event);
}

inline void push_mouse_button(Uint8 button, bool down) {
    SDL_Event event{};
    event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.button = button;
    event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    SDL_PushEvent(&event);
}

inline void push_focus(bool gained, Uint32 window_id = 0) {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = window_id;
    event.window.event = gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
    SDL_PushEvent(&event);
}

// A virtual device attached through SDL, detached at the end of the test.
class VirtualDevice {
public:
    explicit VirtualDevice(const SDL_VirtualJoystickDesc& description) {
        const int index = SDL_JoystickAttachVirtualEx(&description);
        EXPECT_GE(index, 0) << SDL_GetError();
        id = SDL_JoystickGetDeviceInstanceID(index);
    }
    ~VirtualDevice() { detach(); }
    VirtualDevice(const VirtualDevice&) = delete;
    VirtualDevice& operator=(const VirtualDevice&) = delete;

    // The open joystick (the layer opens it at the next drain).
    SDL_Joystick* joystick() const { return SDL_JoystickFromInstanceID(id); }
    void detach() {
        if (id < 0) return;
        const int count = SDL_NumJoysticks();
        for (int index = 0; index < count; ++index) {
            if (SDL_JoystickGetDeviceInstanceID(index) == id) {
                SDL_JoystickDetachVirtual(index);
                break;
            }
        }
        id = -1;
        platform::input::pump_events();
    }

    SDL_JoystickID id = -1;
};

inline SDL_VirtualJoystickDesc joystick_description(int axes, int buttons, int hats, Uint16 product) {
    SDL_VirtualJoystickDesc description{};
    description.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    description.type = SDL_JOYSTICK_TYPE_UNKNOWN;
    description.naxes = static_cast<Uint16>(axes);
    description.nbuttons = static_cast<Uint16>(buttons);
    description.nhats = static_cast<Uint16>(hats);
    description.vendor_id = 0x1234;
    description.product_id = product;
    description.name = "Test Stick";
    return description;
}

// A gamepad SDL maps as a game controller (an XInput pad to the layer): every
// axis and button of one, Microsoft's vendor id.
inline SDL_VirtualJoystickDesc gamepad_description(Uint16 product) {
    SDL_VirtualJoystickDesc description{};
    description.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    description.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    description.naxes = SDL_CONTROLLER_AXIS_MAX;
    description.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    description.vendor_id = 0x045E;
    description.product_id = product;
    description.name = "Test Pad";
    return description;
}

// The DirectInput devices the layer lists for a class.
inline std::vector<dinput::DIDEVICEINSTANCEA> enumerate(dinput::IDirectInput8A* input, winapi::DWORD device_class) {
    std::vector<dinput::DIDEVICEINSTANCEA> found;
    input->EnumDevices(
        device_class,
        [](const dinput::DIDEVICEINSTANCEA* instance, void* context) -> winapi::BOOL {
            static_cast<std::vector<dinput::DIDEVICEINSTANCEA>*>(context)->push_back(*instance);
            return dinput::DIENUM_CONTINUE;
        },
        &found, dinput::DIEDFL_ATTACHEDONLY);
    return found;
}

} // namespace input_test
