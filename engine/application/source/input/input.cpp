#include "input/input.h"

#include "input/input_recorder_hooks.h"
#include "input/virtual_controller.h"
#include "input/win32_game_controller.h"
#include "input/win32_keyboard.h"
#include "input/win32_mouse.h"
#include "input/xbox_controller.h"

#include "korvelx/utility/log.h"
#include "platform/input/dinput.h"
#include "platform/input/input_layer.h"

namespace {

class InputLockHold {
public:
    explicit InputLockHold(platform::CriticalSection& lock) : _lock(lock) { _lock.enter(); }
    ~InputLockHold() { _lock.leave(); }
    InputLockHold(const InputLockHold&) = delete;
    InputLockHold& operator=(const InputLockHold&) = delete;

private:
    platform::CriticalSection& _lock;
};

} // namespace

Input::Input() { register_instance(this); }

Input::~Input() {
    {
        InputLockHold hold(_lock);
        // Virtual controllers first: they read the devices.
        while (!_controllers.empty()) _controllers.pop_back();
        _keyboard = nullptr;
        _mouse = nullptr;
    }
    if (_direct_input) _direct_input->Release();
}

void Input::create_direct_input_devices() {
    InputLockHold hold(_lock);
    void* created = nullptr;
    if (dinput::DirectInput8Create(nullptr, dinput::DIRECTINPUT_VERSION, dinput::IID_IDirectInput8A, &created,
                                   nullptr) != dinput::DI_OK) {
        kvl::log_err << "Could not create DirectInput device." << std::endl;
    } else {
        _direct_input = static_cast<dinput::IDirectInput8A*>(created);
        auto keyboard = std::make_unique<Win32Keyboard>(_direct_input);
        _keyboard = keyboard.get();
        _controllers.push_back(std::move(keyboard));
        auto mouse = std::make_unique<Win32Mouse>(_direct_input);
        _mouse = mouse.get();
        _controllers.push_back(std::move(mouse));
        create_game_controllers();
    }
    // The pads need no DirectInput.
    for (int user = 0; user < 4; ++user) _controllers.push_back(std::make_unique<XboxController>(user));
    _real_count = static_cast<int>(_controllers.size());
}

void Input::create_game_controllers() {
    std::vector<dinput::DIDEVICEINSTANCEA> found;
    _direct_input->EnumDevices(
        dinput::DI8DEVCLASS_GAMECTRL,
        [](const dinput::DIDEVICEINSTANCEA* instance, void* context) -> winapi::BOOL {
            static_cast<std::vector<dinput::DIDEVICEINSTANCEA>*>(context)->push_back(*instance);
            return dinput::DIENUM_CONTINUE;
        },
        &found, dinput::DIEDFL_ATTACHEDONLY);
    for (const dinput::DIDEVICEINSTANCEA& instance : found) {
        // A pad XInput serves is listed once, as a pad.
        if (platform::input::is_xinput_product(instance.guidProduct)) continue;
        auto controller = std::make_unique<Win32GameController>(_direct_input, instance.guidInstance);
        if (controller->ok()) _controllers.push_back(std::move(controller));
    }
}

void Input::update() {
    InputLockHold hold(_lock);
    // Without a window nobody else drains SDL's queue into the layer.
    platform::input::pump_events();
    input_recorder_hooks::advance_playback();
    for (size_t i = 0; i < _controllers.size(); ++i) _controllers[i]->update();
    input_recorder_hooks::write_frame();
}

void Input::update_real_controllers() {
    InputLockHold hold(_lock);
    for (int i = 0; i < _real_count && i < static_cast<int>(_controllers.size()); ++i)
        _controllers[static_cast<size_t>(i)]->update();
}

void Input::fire_triggers() {
    InputLockHold hold(_lock);
    // A callback may destroy controllers: walk by index.
    for (size_t i = 0; i < _controllers.size(); ++i) _controllers[i]->fire_triggers();
}

void Input::reset_all() {
    InputLockHold hold(_lock);
    for (auto& controller : _controllers) controller->reset();
}

void Input::stop_all() {
    InputLockHold hold(_lock);
    for (auto& controller : _controllers) controller->stop();
}

void Input::prepare_program_switch() {
    InputLockHold hold(_lock);
    stop_all();
    for (auto& controller : _controllers) controller->clear_triggers();
    destroy_all_virtual_controllers();
}

void Input::acquire_devices() {
    InputLockHold hold(_lock);
    for (auto& controller : _controllers) {
        controller->set_cooperative_level();
        controller->acquire();
    }
}

void Input::unacquire_devices() {
    InputLockHold hold(_lock);
    for (auto& controller : _controllers) controller->unacquire();
}

void Input::set_text(const std::string& text) {
    InputLockHold hold(_lock);
    _text = text;
}

void Input::set_edit_key(kvl::idstring key) {
    InputLockHold hold(_lock);
    _edit_key = key;
}

void Input::set_mouse(float x, float y, float wheel, uint8_t first, uint8_t second, uint8_t third, uint8_t fourth,
                      uint8_t fifth) {
    InputLockHold hold(_lock);
    _window_mouse.x = x;
    _window_mouse.y = y;
    _window_mouse.wheel = wheel;
    const uint8_t buttons[5] = {first, second, third, fourth, fifth};
    for (int i = 0; i < 5; ++i) _window_mouse.buttons[i] = buttons[i];
}

Input::WindowMouse Input::window_mouse() {
    InputLockHold hold(_lock);
    return _window_mouse;
}

std::string Input::text() {
    InputLockHold hold(_lock);
    return _text;
}

kvl::idstring Input::edit_key() {
    InputLockHold hold(_lock);
    return _edit_key;
}

int Input::controller_index(const InputController* controller) {
    InputLockHold hold(_lock);
    for (size_t i = 0; i < _controllers.size(); ++i)
        if (_controllers[i].get() == controller) return static_cast<int>(i);
    return -1;
}

int Input::num_controllers() {
    InputLockHold hold(_lock);
    return static_cast<int>(_controllers.size());
}

InputController* Input::controller(int index) {
    InputLockHold hold(_lock);
    if (index < 0 || index >= static_cast<int>(_controllers.size())) return nullptr;
    return _controllers[static_cast<size_t>(index)].get();
}

VirtualController* Input::create_virtual_controller(const std::string& name) {
    InputLockHold hold(_lock);
    auto controller = std::make_unique<VirtualController>(name);
    VirtualController* made = controller.get();
    _controllers.push_back(std::move(controller));
    return made;
}

void Input::destroy_virtual_controller(InputController* controller) {
    InputLockHold hold(_lock);
    const int index = controller_index(controller);
    // The devices stay: the keyboard and mouse pointers and the real count
    // would point at destroyed controllers otherwise.
    if (index >= 0 && index < _real_count) {
        kvl::log_err << "[Input] A device controller cannot be destroyed: " << controller->name() << std::endl;
        return;
    }
    for (size_t i = 0; i < _controllers.size(); ++i) _controllers[i]->controller_destroyed(controller);
    if (index >= 0) _controllers.erase(_controllers.begin() + index);
}

void Input::destroy_all_virtual_controllers() {
    InputLockHold hold(_lock);
    while (static_cast<int>(_controllers.size()) > _real_count) _controllers.pop_back();
}

bool Input::any_input() {
    InputLockHold hold(_lock);
    for (auto& controller : _controllers)
        if (controller->any_down()) return true;
    return false;
}
