#include "input/win32_keyboard.h"

#include "input/input_recorder_hooks.h"
#include "input/input_window.h"
#include "input/win32_keyboard_names.h"

#include "korvelx/utility/crash/crash_callbacks.h"

#include <algorithm>
#include <atomic>

namespace {

// The key state, read in one call a frame into one buffer for all keyboards.
uint8_t keyboard_state_buffer[256];

constexpr int keyboard_enter = 28;
constexpr int keyboard_num_enter = 156;
constexpr winapi::DWORD keyboard_shortcut_flags = 0xC; // hot key active, confirm hot key

// The keyboard whose saved settings a crash writes back.
std::atomic<const Win32Keyboard*> keyboard_to_restore{nullptr};

void restore_keyboard_on_termination() {
    if (const Win32Keyboard* keyboard = keyboard_to_restore.load()) keyboard->restore_accessibility();
}

template <typename Settings>
void clear_unused_shortcut(const Settings& saved, winapi::UINT set_action) {
    // A feature the user has switched on is left alone.
    if (saved.dwFlags & 1) return;
    Settings copy = saved;
    copy.dwFlags &= ~keyboard_shortcut_flags;
    winuser::SystemParametersInfoA(set_action, sizeof(copy), &copy, 0);
}

} // namespace

Win32Keyboard::Win32Keyboard(dinput::IDirectInput8A* direct_input) {
    direct_input->CreateDevice(dinput::GUID_SysKeyboard, &_device, nullptr);
    if (_device) {
        _device->SetDataFormat(&dinput::c_dfDIKeyboard);
        dinput::DIDEVICEINSTANCEA instance{};
        instance.dwSize = sizeof(instance);
        if (_device->GetDeviceInfo(&instance) == dinput::DI_OK) _name = instance.tszInstanceName;
    }
    winuser::SystemParametersInfoA(winuser::SPI_GETSTICKYKEYS, sizeof(_saved_sticky), &_saved_sticky, 0);
    winuser::SystemParametersInfoA(winuser::SPI_GETTOGGLEKEYS, sizeof(_saved_toggle), &_saved_toggle, 0);
    winuser::SystemParametersInfoA(winuser::SPI_GETFILTERKEYS, sizeof(_saved_filter), &_saved_filter, 0);
    clear_unused_shortcut(_saved_sticky, winuser::SPI_SETSTICKYKEYS);
    clear_unused_shortcut(_saved_toggle, winuser::SPI_SETTOGGLEKEYS);
    clear_unused_shortcut(_saved_filter, winuser::SPI_SETFILTERKEYS);
    keyboard_to_restore.store(this);
    kvl::register_global(&restore_keyboard_on_termination, kvl::crash_callbacks::termination);

    int count = 0;
    const KeyboardButtonName* names = keyboard_button_names(count);
    for (int i = 0; i < count; ++i) name_button(names[i].code, kvl::idstring(names[i].name));

    int buttons = 0;
    if (_device) {
        for (winapi::DWORD offset = 0; offset < 256; ++offset) {
            dinput::DIDEVICEOBJECTINSTANCEA object{};
            object.dwSize = sizeof(object);
            if (_device->GetObjectInfo(&object, offset, dinput::DIPH_BYOFFSET) == dinput::DI_OK)
                buttons = static_cast<int>(offset) + 1;
        }
    }
    add_buttons(buttons);
}

Win32Keyboard::~Win32Keyboard() {
    if (_device) {
        _device->Unacquire();
        _device->Release();
    }
    kvl::unregister_global(&restore_keyboard_on_termination, kvl::crash_callbacks::termination);
    const Win32Keyboard* self = this;
    keyboard_to_restore.compare_exchange_strong(self, nullptr);
    restore_accessibility();
}

void Win32Keyboard::restore_accessibility() const {
    auto sticky = _saved_sticky;
    auto toggle = _saved_toggle;
    auto filter = _saved_filter;
    winuser::SystemParametersInfoA(winuser::SPI_SETSTICKYKEYS, sizeof(sticky), &sticky, 0);
    winuser::SystemParametersInfoA(winuser::SPI_SETTOGGLEKEYS, sizeof(toggle), &toggle, 0);
    winuser::SystemParametersInfoA(winuser::SPI_SETFILTERKEYS, sizeof(filter), &filter, 0);
}

void Win32Keyboard::update() {
    const bool focused = input_window::focused();
    begin_frame();
    if (enabled() && focused && _device &&
        _device->GetDeviceState(sizeof(keyboard_state_buffer), keyboard_state_buffer) == dinput::DI_OK) {
        for (int i = 0; i < num_buttons(); ++i)
            button(i).set_value((keyboard_state_buffer[i] & 0x80) ? 1.0f : 0.0f);
        end_frame();
        // Either Enter key makes "enter" down, pressed and released; the
        // lists already built keep the keys as they are.
        if (has_button(keyboard_enter) && has_button(keyboard_num_enter)) {
            InputButton& enter = button(keyboard_enter);
            enter.set_value(std::max(enter.value, button(keyboard_num_enter).value));
        }
        base_step();
        return;
    }
    end_frame();
    // A replay reaches the keyboard where its device cannot be read (no
    // window, no focus): the recorded keys and their triggers, as recorded.
    if (enabled() && input_recorder_hooks::plays_back(*this)) base_step();
}

void Win32Keyboard::acquire() {
    if (_device) _device->Acquire();
}

void Win32Keyboard::unacquire() {
    if (_device) _device->Unacquire();
}

void Win32Keyboard::set_cooperative_level() {
    if (!_device) return;
    winapi::DWORD flags = dinput::DISCL_NONEXCLUSIVE | dinput::DISCL_FOREGROUND;
    if (input_window::disable_windows_key()) flags |= dinput::DISCL_NOWINKEY;
    _device->SetCooperativeLevel(winuser::GetAncestor(input_window::handle(), winuser::GA_ROOT), flags);
}
