#include "input/xbox_controller.h"

#include "input/input_window.h"

#include <algorithm>

namespace {

const char* const pad_button_names[16] = {"d_up",          "d_down",         "d_left",       "d_right",
                                          "start",         "back",           "left_thumb",   "right_thumb",
                                          "left_shoulder", "right_shoulder", "left_trigger", "right_trigger",
                                          "a",             "b",              "x",            "y"};

// One stick component through XInput's dead zone: 0 inside it, then a
// straight line to the end.
float pad_stick_value(int16_t raw, int dead_zone, float positive_span, float negative_span) {
    const int v = raw;
    if (v >= 0) return std::clamp(static_cast<float>(v - dead_zone) / positive_span, 0.0f, 1.0f);
    return std::clamp(static_cast<float>(v + dead_zone) / negative_span, -1.0f, 0.0f);
}

uint16_t pad_motor_speed(float level) { return static_cast<uint16_t>(static_cast<int>(level * 65535.0f + 0.5f)); }

} // namespace

XboxController::XboxController(int user_index)
    : _user_index(user_index), _poll_countdown(user_index * POLL_INTERVAL / 4) {
    add_buttons(16);
    for (int i = 0; i < 16; ++i) name_button(i, kvl::idstring(pad_button_names[i]));
    add_axes(3);
    name_axis(0, kvl::idstring("left"));
    name_axis(1, kvl::idstring("right"));
    name_axis(2, kvl::idstring("dpad"));
    update();
}

XboxController::~XboxController() {
    if (_connected) set_motors(0.0f, 0.0f);
}

std::string XboxController::name() const {
    return std::string("Xbox Controller ") + "123456789"[std::clamp(_user_index, 0, 8)];
}

void XboxController::set_motors(float low, float high) {
    xinput::XINPUT_VIBRATION vibration{pad_motor_speed(low), pad_motor_speed(high)};
    xinput::XInputSetState(static_cast<winapi::DWORD>(_user_index), &vibration);
}

void XboxController::read_state() {
    _connected = xinput::XInputGetState(static_cast<winapi::DWORD>(_user_index), &_state) == xinput::ERROR_SUCCESS;
    if (!_connected) _state = xinput::XINPUT_STATE{};
}

void XboxController::update() {
    if (!_connected) {
        // An empty slot costs a countdown; the slots poll 75 updates apart.
        if (--_poll_countdown > 0) return;
        _poll_countdown = POLL_INTERVAL;
    }
    read_state();
    if (input_window::focused()) {
        begin_frame();
        const xinput::XINPUT_GAMEPAD& pad = _state.Gamepad;
        for (int i = 0; i < 16; ++i) button(i).set_value((pad.wButtons & (1u << i)) ? 1.0f : 0.0f);
        button(10).set_value(static_cast<float>(pad.bLeftTrigger) * (1.0f / 255.0f));
        button(11).set_value(static_cast<float>(pad.bRightTrigger) * (1.0f / 255.0f));
        const float left_x = pad_stick_value(pad.sThumbLX, 7849, 24918.0f, 24919.0f);
        const float left_y = pad_stick_value(pad.sThumbLY, 7849, 24918.0f, 24919.0f);
        const float right_x = pad_stick_value(pad.sThumbRX, 8689, 24078.0f, 24079.0f);
        const float right_y = pad_stick_value(pad.sThumbRY, 8689, 24078.0f, 24079.0f);
        const float dpad_x = button(3).value - button(2).value;
        const float dpad_y = button(0).value - button(1).value;
        axis(0).value = kvl::Vector3(left_x, left_y, 0.0f);
        axis(1).value = kvl::Vector3(right_x, right_y, 0.0f);
        axis(2).value = kvl::Vector3(dpad_x, dpad_y, 0.0f);
        float low = 0.0f, high = 0.0f;
        if (_connected && _rumble.step(low, high)) set_motors(low, high);
        end_frame();
    }
    base_step();
}

void XboxController::stop() {
    _rumble.stop_all();
    set_motors(0.0f, 0.0f);
    // The motors stand: the next effect must be sent even at the old level.
    _rumble.motors_stopped();
}

void XboxController::silence() {
    if (_connected) set_motors(0.0f, 0.0f);
}
