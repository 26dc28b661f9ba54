#pragma once
// The system keyboard: one button per key code, named after the key, read
// through the input layer's keyboard device. While it lives the
// accessibility shortcuts the user has not switched on stay inactive.
#include "input/input_controller.h"

#include "platform/input/dinput.h"
#include "platform/input/user_services.h"

class Win32Keyboard : public InputController {
public:
    explicit Win32Keyboard(dinput::IDirectInput8A* direct_input);
    ~Win32Keyboard() override;

    std::string type() const override { return "win32_keyboard"; }
    std::string name() const override { return _name; }
    void update() override;
    void acquire() override;
    void unacquire() override;
    void set_cooperative_level() override;

    // Writes the user's accessibility settings back (also the crash restore entry's work).
    void restore_accessibility() const;

private:
    dinput::IDirectInputDevice8A* _device = nullptr;
    winuser::STICKYKEYS _saved_sticky{sizeof(winuser::STICKYKEYS), 0};
    winuser::TOGGLEKEYS _saved_toggle{sizeof(winuser::TOGGLEKEYS), 0};
    winuser::FILTERKEYS _saved_filter{sizeof(winuser::FILTERKEYS), 0, 0, 0, 0, 0};
    std::string _name;
};
