#include "input/win32_mouse.h"

#include "input/input.h"
#include "input/input_window.h"

#include "korvelx/utility/timers/timer_manager.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr int mouse_wheel_up = 8;
constexpr int mouse_wheel_down = 9;
} // namespace

void MouseFilter::update(float movement, float frame_time) {
    remainder += movement;
    if (smoothing == 0.0f) {
        output = remainder;
        remainder = 0.0f;
        return;
    }
    const float k = frame_time > 1.0f / 30.0f ? frame_time * 30.0f : 1.0f;
    const float magnitude = std::fabs(remainder);
    const bool negative = remainder < 0.0f;
    output = std::max(magnitude * magnitude * k / smoothing, k / smoothing);
    output = std::min(output, magnitude);
    remainder = magnitude - output;
    if (negative) {
        remainder = -remainder;
        output = -output;
    }
}

Win32Mouse::Win32Mouse(dinput::IDirectInput8A* direct_input) {
    direct_input->CreateDevice(dinput::GUID_SysMouse, &_device, nullptr);
    if (_device) {
        _device->SetDataFormat(&dinput::c_dfDIMouse2);
        dinput::DIDEVICEINSTANCEA instance{};
        instance.dwSize = sizeof(instance);
        if (_device->GetDeviceInfo(&instance) == dinput::DI_OK) _name = instance.tszInstanceName;
    }
    add_buttons(10);
    for (int i = 0; i < 8; ++i) name_button(i, kvl::idstring(std::to_string(i).c_str()));
    name_button(mouse_wheel_up, kvl::idstring("mouse wheel up"));
    name_button(mouse_wheel_down, kvl::idstring("mouse wheel down"));
    button(mouse_wheel_up).edges = false;
    button(mouse_wheel_down).edges = false;
    add_axes(1);
    name_axis(0, kvl::idstring("mouse"));
}

Win32Mouse::~Win32Mouse() {
    if (_device) {
        _device->Unacquire();
        _device->Release();
    }
}

void Win32Mouse::set_deviceless(bool deviceless) {
    _deviceless = deviceless;
    reset();
}

void Win32Mouse::rest() {
    for (int i = 0; i < num_buttons(); ++i) button(i).set_value(0.0f);
    axis(0).value = kvl::Vector3(0.0f, 0.0f, 0.0f);
    end_frame();
}

void Win32Mouse::update() {
    const bool focused = input_window::focused();
    begin_frame();
    if (!enabled() || !focused) {
        rest();
        return;
    }
    if (_deviceless) {
        Input* input = Input::instance();
        if (input) {
            const Input::WindowMouse mouse = input->window_mouse();
            axis(0).value = kvl::Vector3(mouse.x, mouse.y, mouse.wheel);
            // The window's second byte is its middle button, the third its right one.
            static const int window_byte[5] = {0, 2, 1, 3, 4};
            for (int i = 0; i < 5; ++i) button(i).set_value(mouse.buttons[window_byte[i]] ? 1.0f : 0.0f);
        }
        end_frame();
        base_step();
        return;
    }
    dinput::DIMOUSESTATE2 state{};
    if (!_device || _device->GetDeviceState(sizeof(state), &state) != dinput::DI_OK) {
        rest();
        return;
    }
    const float frame_time = kvl::TimerManager::instance() ? kvl::TimerManager::instance()->main().delta() : 0.0f;
    _x_filter.update(static_cast<float>(state.lX), frame_time);
    _y_filter.update(static_cast<float>(state.lY), frame_time);
    const auto wheel = static_cast<float>(state.lZ);
    axis(0).value = kvl::Vector3(_scale.x * _x_filter.output, _scale.y * _y_filter.output, _scale.z * wheel);
    for (int i = 0; i < 8; ++i) button(i).set_value((state.rgbButtons[i] & 0x80) ? 1.0f : 0.0f);
    button(mouse_wheel_up).set_value(wheel >= 1.0f ? 1.0f : 0.0f);
    button(mouse_wheel_up).pressed = wheel > 0.0f;
    button(mouse_wheel_down).set_value(wheel < 0.0f ? 1.0f : 0.0f);
    button(mouse_wheel_down).pressed = wheel < 0.0f;
    end_frame();
    base_step();
}

void Win32Mouse::acquire() {
    if (_device) _device->Acquire();
}

void Win32Mouse::unacquire() {
    if (_device) _device->Unacquire();
}

void Win32Mouse::set_cooperative_level() {
    if (_device) _device->SetCooperativeLevel(input_window::handle(), dinput::DISCL_EXCLUSIVE | dinput::DISCL_FOREGROUND);
}
