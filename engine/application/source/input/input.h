#pragma once
// The owner of every input controller: the keyboard, the mouse, the game
// controllers and the four pads made at start-up, then the virtual
// controllers scripts create. Each frame it takes the window's text, key and
// mouse, updates the controllers in list order and later fires their
// triggers. One re-entrant lock guards the list, the text,
// the edit key and the window mouse.
#include "input/input_controller.h"

#include "korvelx/collections/idstring.h"
#include "korvelx/utility/singleton.h"
#include "platform/threads/critical_section.h"

#include <memory>
#include <string>
#include <vector>

namespace dinput {
class IDirectInput8A;
}

class Win32Keyboard;
class Win32Mouse;
class VirtualController;

class Input : public kvl::Singleton<Input, kvl::EmptySingeltonTagStruct>, public kvl::ScriptReference<Input> {
public:
    static constexpr uint32_t TYPE_ID = 0x324118A6;
    static constexpr const char* TYPE_NAME = "Input";
    static void register_script_methods(kvl::script::ClassBinding<Input>& binding);

    struct WindowMouse {
        float x = 0.0f, y = 0.0f, wheel = 0.0f;
        uint8_t buttons[5] = {};
    };

    Input();
    ~Input() override;

    // Opens the input layer and makes the keyboard and the mouse.
    void create_direct_input_devices();

    void update();
    void update_real_controllers();
    void fire_triggers();
    void reset_all();
    void stop_all();
    void prepare_program_switch();
    void acquire_devices();
    void unacquire_devices();

    void set_text(const std::string& text);
    void set_edit_key(kvl::idstring key);
    void set_mouse(float x, float y, float wheel, uint8_t first, uint8_t second, uint8_t third, uint8_t fourth,
                   uint8_t fifth);
    WindowMouse window_mouse();
    std::string text();
    kvl::idstring edit_key();

    // The position in the list, -1 when absent.
    int controller_index(const InputController* controller);
    int num_controllers();
    int num_real_controllers() const { return _real_count; }
    // Null outside the list.
    InputController* controller(int index);
    Win32Keyboard* keyboard() const { return _keyboard; }
    Win32Mouse* mouse() const { return _mouse; }

    VirtualController* create_virtual_controller(const std::string& name);
    // Tells every controller, then destroys it when it is a virtual one of the list.
    void destroy_virtual_controller(InputController* controller);
    void destroy_all_virtual_controllers();
    bool any_input();

    platform::CriticalSection& lock() { return _lock; }

private:
    // The attached DirectInput game controllers that are not pads.
    void create_game_controllers();

    platform::CriticalSection _lock{4000};
    std::vector<std::unique_ptr<InputController>> _controllers;
    int _real_count = 0;
    Win32Keyboard* _keyboard = nullptr;
    Win32Mouse* _mouse = nullptr;
    std::string _text;
    kvl::idstring _edit_key;
    WindowMouse _window_mouse;
    dinput::IDirectInput8A* _direct_input = nullptr;
};
