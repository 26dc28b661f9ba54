#include "platform/input/input_hub.h"

#include "platform/input/keyboard_codes.h"
#include "platform/sdl/sdl_intake.h"

#include <algorithm>
#include <cstring>

namespace platform::input {

namespace {

// The intake SDL's queue hands every event to.
class HubIntake : public platform::sdl::EventIntake {
public:
    void before_drain() override { InputHub::instance().before_drain(); }
    void take(const SDL_Event& event) override { InputHub::instance().take(event); }
    void after_drain() override { InputHub::instance().after_drain(); }
};

HubIntake hub_intake;

// DirectInput's mouse buttons: left, right, middle, then the two extra ones.
int hub_mouse_button(Uint8 sdl_button) {
    switch (sdl_button) {
    case SDL_BUTTON_LEFT:
        return 0;
    case SDL_BUTTON_RIGHT:
        return 1;
    case SDL_BUTTON_MIDDLE:
        return 2;
    case SDL_BUTTON_X1:
        return 3;
    case SDL_BUTTON_X2:
        return 4;
    default:
        return -1;
    }
}

struct PadButtonBit {
    SDL_GameControllerButton button;
    uint16_t bit;
};

// The guide button has no bit.
constexpr PadButtonBit hub_pad_bits[] = {
    {SDL_CONTROLLER_BUTTON_DPAD_UP, xinput::XINPUT_GAMEPAD_DPAD_UP},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, xinput::XINPUT_GAMEPAD_DPAD_DOWN},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, xinput::XINPUT_GAMEPAD_DPAD_LEFT},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, xinput::XINPUT_GAMEPAD_DPAD_RIGHT},
    {SDL_CONTROLLER_BUTTON_START, xinput::XINPUT_GAMEPAD_START},
    {SDL_CONTROLLER_BUTTON_BACK, xinput::XINPUT_GAMEPAD_BACK},
    {SDL_CONTROLLER_BUTTON_LEFTSTICK, xinput::XINPUT_GAMEPAD_LEFT_THUMB},
    {SDL_CONTROLLER_BUTTON_RIGHTSTICK, xinput::XINPUT_GAMEPAD_RIGHT_THUMB},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, xinput::XINPUT_GAMEPAD_LEFT_SHOULDER},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, xinput::XINPUT_GAMEPAD_RIGHT_SHOULDER},
    {SDL_CONTROLLER_BUTTON_A, xinput::XINPUT_GAMEPAD_A},
    {SDL_CONTROLLER_BUTTON_B, xinput::XINPUT_GAMEPAD_B},
    {SDL_CONTROLLER_BUTTON_X, xinput::XINPUT_GAMEPAD_X},
    {SDL_CONTROLLER_BUTTON_Y, xinput::XINPUT_GAMEPAD_Y},
};

// SDL's triggers run 0..32767; XInput's are bytes.
uint8_t hub_trigger_byte(Sint16 value) { return value <= 0 ? 0 : static_cast<uint8_t>(value >> 7); }

// XInput's y grows upwards; SDL's downwards. -(-32768) does not fit.
int16_t hub_flip_y(Sint16 value) { return static_cast<int16_t>(std::min(32767, -static_cast<int>(value))); }

} // namespace

InputHub& InputHub::instance() {
    static InputHub hub;
    return hub;
}

bool InputHub::start() {
    std::call_once(_started, [this] {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        // Focus is the layer's business (foreground devices), not SDL's.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        if (SDL_InitSubSystem(SDL_INIT_EVENTS | SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0) return;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _focused = SDL_GetKeyboardFocus() != nullptr;
            // What is attached now is listed at once; later arrivals come
            // through the queue.
            const int count = SDL_NumJoysticks();
            for (int index = 0; index < count; ++index) open_device(index);
        }
        platform::sdl::set_event_intake(&hub_intake);
        _start_ok = true;
    });
    return _start_ok;
}

void InputHub::pump() {
    if (platform::sdl::pumping_windows() > 0) return;
    before_drain();
    SDL_Event event;
    while (SDL_PollEvent(&event)) take(event);
    after_drain();
}

void InputHub::before_drain() {
    std::lock_guard<std::mutex> lock(_mutex);
    ++_drains;
    const bool wanted = _relative_wanted > 0;
    if (wanted != _relative_applied) {
        SDL_SetRelativeMouseMode(wanted ? SDL_TRUE : SDL_FALSE);
        _relative_applied = wanted;
    }
}

void InputHub::take(const SDL_Event& event) {
    std::lock_guard<std::mutex> lock(_mutex);
    switch (event.type) {
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
            _focused = true;
            _focus_gain_drain = _drains;
            std::memcpy(_key_presses_at_focus, _key_presses, sizeof(_key_presses));
        } else if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
            _focused = false;
            ++_focus_losses;
            // Keys held while the focus leaves would never see their release.
            std::memset(_keys, 0, sizeof(_keys));
            std::memset(_mouse_buttons, 0, sizeof(_mouse_buttons));
        }
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        const uint8_t code = dik_code(event.key.keysym.scancode);
        if (code == 0) break;
        // Auto-repeat is no new press.
        if (event.type == SDL_KEYDOWN && _keys[code] == 0) ++_key_presses[code];
        _keys[code] = event.type == SDL_KEYDOWN ? 0x80 : 0;
        break;
    }
    case SDL_MOUSEMOTION:
        _mouse_x += event.motion.xrel;
        _mouse_y += event.motion.yrel;
        break;
    case SDL_MOUSEWHEEL: {
        const int steps = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
        _mouse_z += steps * 120;
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        const int button = hub_mouse_button(event.button.button);
        if (button >= 0) _mouse_buttons[button] = event.type == SDL_MOUSEBUTTONDOWN ? 0x80 : 0;
        break;
    }
    case SDL_JOYDEVICEADDED:
        open_device(event.jdevice.which);
        break;
    case SDL_JOYDEVICEREMOVED:
        close_device(event.jdevice.which);
        break;
    default:
        break;
    }
}

void InputHub::after_drain() {
    std::lock_guard<std::mutex> lock(_mutex);
    for (JoystickRecord& record : _joysticks)
        if (record.attached) refresh_joystick(record);
    const uint64_t time = now();
    for (PadSlot& slot : _pads) {
        if (!slot.attached) continue;
        JoystickRecord& record = _joysticks[slot.record];
        refresh_pad(slot, record);
        // SDL ends a rumble after its longest duration; XInput's motors run
        // until told otherwise, so the rumble is renewed half way.
        const bool running = slot.low != 0 || slot.high != 0;
        if (slot.rumble_pending || (running && time - slot.armed_at >= _rumble_limit / 2))
            send_rumble(slot, record, time);
    }
}

void InputHub::open_device(int device_index) {
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(device_index);
    if (id < 0) return;
    for (const JoystickRecord& record : _joysticks)
        if (record.attached && record.id == id) return;
    SDL_GameController* controller = nullptr;
    SDL_Joystick* joystick = nullptr;
    if (SDL_IsGameController(device_index)) {
        controller = SDL_GameControllerOpen(device_index);
        if (controller) joystick = SDL_GameControllerGetJoystick(controller);
    }
    if (!joystick) joystick = SDL_JoystickOpen(device_index);
    if (!joystick) {
        if (controller) SDL_GameControllerClose(controller);
        return;
    }
    const SDL_JoystickGUID sdl_guid = SDL_JoystickGetGUID(joystick);
    size_t at = _joysticks.size();
    for (size_t i = 0; i < _joysticks.size(); ++i) {
        if (!_joysticks[i].attached && std::memcmp(&_joysticks[i].sdl_guid, &sdl_guid, sizeof(sdl_guid)) == 0) {
            at = i;
            break;
        }
    }
    const uint16_t vendor = SDL_JoystickGetVendor(joystick), product = SDL_JoystickGetProduct(joystick);
    if (at == _joysticks.size()) {
        JoystickRecord record;
        record.instance = {_next_instance++, vendor, product, {'K', 'V', 'L', 'J', 'O', 'Y', 0, 0}};
        record.product = {(static_cast<uint32_t>(product) << 16) | vendor, 0, 0, {0, 0, 'P', 'I', 'D', 'V', 'I', 'D'}};
        record.sdl_guid = sdl_guid;
        _joysticks.push_back(record);
    }
    JoystickRecord& record = _joysticks[at];
    const char* name = SDL_JoystickName(joystick);
    record.name = name ? name : "";
    record.game_controller = controller != nullptr;
    record.attached = true;
    ++record.generation;
    record.axes = std::clamp(SDL_JoystickNumAxes(joystick), 0, 8);
    record.buttons = std::clamp(SDL_JoystickNumButtons(joystick), 0, 128);
    record.hats = std::clamp(SDL_JoystickNumHats(joystick), 0, 4);
    record.id = id;
    record.joystick = joystick;
    record.controller = controller;
    refresh_joystick(record);
    if (!controller) return;
    for (PadSlot& slot : _pads) {
        if (slot.attached) continue;
        slot = PadSlot{};
        slot.attached = true;
        slot.record = at;
        refresh_pad(slot, record);
        break;
    }
}

void InputHub::close_device(SDL_JoystickID id) {
    for (size_t i = 0; i < _joysticks.size(); ++i) {
        JoystickRecord& record = _joysticks[i];
        if (!record.attached || record.id != id) continue;
        for (PadSlot& slot : _pads)
            if (slot.attached && slot.record == i) slot = PadSlot{};
        if (record.controller)
            SDL_GameControllerClose(record.controller);
        else
            SDL_JoystickClose(record.joystick);
        record.controller = nullptr;
        record.joystick = nullptr;
        record.id = -1;
        record.attached = false;
        ++record.generation;
        return;
    }
}

void InputHub::refresh_joystick(JoystickRecord& record) {
    for (int i = 0; i < record.axes; ++i) record.axis[i] = SDL_JoystickGetAxis(record.joystick, i);
    for (int i = 0; i < record.hats; ++i) record.hat[i] = SDL_JoystickGetHat(record.joystick, i);
    for (int i = 0; i < record.buttons; ++i) record.button[i] = SDL_JoystickGetButton(record.joystick, i);
}

void InputHub::refresh_pad(PadSlot& slot, JoystickRecord& record) {
    SDL_GameController* pad = record.controller;
    xinput::XINPUT_GAMEPAD now_state{};
    for (const PadButtonBit& entry : hub_pad_bits)
        if (SDL_GameControllerGetButton(pad, entry.button)) now_state.wButtons |= entry.bit;
    now_state.bLeftTrigger = hub_trigger_byte(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
    now_state.bRightTrigger = hub_trigger_byte(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
    now_state.sThumbLX = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTX);
    now_state.sThumbLY = hub_flip_y(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTY));
    now_state.sThumbRX = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_RIGHTX);
    now_state.sThumbRY = hub_flip_y(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_RIGHTY));
    if (std::memcmp(&now_state, &slot.state.Gamepad, sizeof(now_state)) == 0) return;
    slot.state.Gamepad = now_state;
    ++slot.state.dwPacketNumber;
}

void InputHub::send_rumble(PadSlot& slot, JoystickRecord& record, uint64_t time) {
    SDL_GameControllerRumble(record.controller, slot.low, slot.high, _rumble_limit);
    slot.rumble_pending = false;
    slot.armed_at = time;
}

uint64_t InputHub::now() const { return _clock ? _clock() : SDL_GetTicks64(); }

void InputHub::take_mouse(dinput::DIMOUSESTATE2& state) {
    state.lX = _mouse_x;
    state.lY = _mouse_y;
    state.lZ = _mouse_z;
    for (int i = 0; i < 8; ++i) state.rgbButtons[i] = _mouse_buttons[i];
    clear_mouse_motion();
}

void InputHub::clear_mouse_motion() { _mouse_x = _mouse_y = _mouse_z = 0; }

void InputHub::want_relative_mouse(int delta) { _relative_wanted += delta; }

bool InputHub::is_xinput_product(const winapi::GUID& product) {
    std::lock_guard<std::mutex> lock(_mutex);
    for (const JoystickRecord& record : _joysticks)
        if (record.game_controller && record.product == product) return true;
    return false;
}

void InputHub::set_clock(std::function<uint64_t()> milliseconds) {
    std::lock_guard<std::mutex> lock(_mutex);
    _clock = std::move(milliseconds);
}

void InputHub::set_rumble_limit(uint32_t milliseconds) {
    std::lock_guard<std::mutex> lock(_mutex);
    _rumble_limit = milliseconds;
}

} // namespace platform::input
