// The workspace's input: the pointer with its enter and exit tests, double
// clicks, axis changes, and the poll of the connected devices that feeds
// what they report each update.
#include "gui/gui_workspace.h"

#include "input/input.h"
#include "input/input_controller.h"

#include "korvelx/script/binding/variant.h"
#include "korvelx/script/values/vector3_script.h"
#include "korvelx/utility/timers/timer.h"

#include <algorithm>
#include <limits>

namespace gui {

using kvl::Variant;
using kvl::Vector3;

namespace {
namespace workspace_input_values {

Variant name_value(kvl::idstring name) { return Variant(name.c_str()); }

Variant controller_value(InputController* controller) { return Variant(static_cast<kvl::ScriptReferenceBase*>(controller)); }

Variant vector_value(const Vector3& value) { return Variant(kvl::ScriptVector3(value)); }

// The names of the indices, read before any callback can change the device.
std::vector<kvl::idstring> button_names(const InputController& controller, const std::vector<int>& indices) {
    std::vector<kvl::idstring> names;
    names.reserve(indices.size());
    for (int index : indices)
        names.push_back(controller.button_name(index));
    return names;
}

} // namespace workspace_input_values
} // namespace

InputController* Workspace::keyboard() const { return _keyboard.get(); }

void Workspace::connect_controller(InputController* controller, bool feed_axes) {
    for (ControllerLink& link : _controllers) {
        if (link.controller.get() == controller) {
            link.feed_axes = feed_axes;
            return;
        }
    }
    ControllerLink link;
    link.controller.set(controller);
    link.feed_axes = feed_axes;
    _controllers.push_back(link);
}

void Workspace::disconnect_controller(InputController* controller) {
    if (!controller)
        return;
    const auto found = std::find_if(_controllers.begin(), _controllers.end(), [controller](const ControllerLink& link) {
        return link.controller.get() == controller;
    });
    if (found != _controllers.end())
        _controllers.erase(found);
}

void Workspace::feed_mouse_position(lua_State* L, float x, float y) {
    if (x > float(_width))
        x = float(_width);
    else if (x < 0.0f)
        x = 0.0f;
    if (y > float(_height))
        y = float(_height);
    else if (y < 0.0f)
        y = 0.0f;
    if (x == _mouse.x && y == _mouse.y)
        return;
    const float old_x = _mouse.x, old_y = _mouse.y;
    _mouse.x = x;
    _mouse.y = y;
    mouse_moved(L, old_x, old_y);
}

void Workspace::mouse_moved(lua_State* L, float old_x, float old_y) {
    const float x = _mouse.x, y = _mouse.y;
    dispatch(L, CallbackKind::MOUSE_MOVE, Variant(x), Variant(y), Variant(x - old_x), Variant(y - old_y));
    hover_tests(L);
}

void Workspace::mouse_pressed(lua_State* L, kvl::idstring button) {
    dispatch(L, CallbackKind::MOUSE_PRESS, workspace_input_values::name_value(button), Variant(_mouse.x),
             Variant(_mouse.y), Variant());
}

void Workspace::mouse_released(lua_State* L, kvl::idstring button) {
    dispatch(L, CallbackKind::MOUSE_RELEASE, workspace_input_values::name_value(button), Variant(_mouse.x),
             Variant(_mouse.y), Variant());
}

void Workspace::mouse_clicked(lua_State* L, kvl::idstring button) {
    const Variant name = workspace_input_values::name_value(button);
    dispatch(L, CallbackKind::MOUSE_CLICK, name, Variant(_mouse.x), Variant(_mouse.y), Variant());
    const float now = static_cast<float>(timer()->time());
    const auto found = std::find_if(_mouse.last_release.begin(), _mouse.last_release.end(),
                                    [button](const auto& release) { return release.first == button; });
    if (found != _mouse.last_release.end() && now - found->second < 0.3f)
        dispatch(L, CallbackKind::MOUSE_DOUBLE_CLICK, name, Variant(_mouse.x), Variant(_mouse.y), Variant());
    // Looked up again: a callback may have clicked meanwhile.
    const auto stored = std::find_if(_mouse.last_release.begin(), _mouse.last_release.end(),
                                     [button](const auto& release) { return release.first == button; });
    if (stored != _mouse.last_release.end())
        stored->second = now;
    else
        _mouse.last_release.emplace_back(button, now);
}

void Workspace::key_pressed(lua_State* L, kvl::idstring key) {
    dispatch(L, CallbackKind::KEY_PRESS, workspace_input_values::name_value(key), Variant(), Variant(), Variant());
}

void Workspace::key_released(lua_State* L, kvl::idstring key) {
    dispatch(L, CallbackKind::KEY_RELEASE, workspace_input_values::name_value(key), Variant(), Variant(), Variant());
}

void Workspace::key_clicked(lua_State* L, kvl::idstring key) {
    dispatch(L, CallbackKind::KEY_CLICK, workspace_input_values::name_value(key), Variant(), Variant(), Variant());
}

void Workspace::text_entered(lua_State* L, const std::string& text) {
    dispatch(L, CallbackKind::ENTER_TEXT, Variant(text), Variant(), Variant(), Variant());
}

void Workspace::button_pressed(lua_State* L, InputController* controller, kvl::idstring button) {
    using namespace workspace_input_values;
    dispatch(L, CallbackKind::BUTTON_PRESS, name_value(button), controller_value(controller), Variant(), Variant());
}

void Workspace::button_released(lua_State* L, InputController* controller, kvl::idstring button) {
    using namespace workspace_input_values;
    dispatch(L, CallbackKind::BUTTON_RELEASE, name_value(button), controller_value(controller), Variant(), Variant());
}

void Workspace::button_clicked(lua_State* L, InputController* controller, kvl::idstring button) {
    using namespace workspace_input_values;
    dispatch(L, CallbackKind::BUTTON_CLICK, name_value(button), controller_value(controller), Variant(), Variant());
}

void Workspace::feed_axis(lua_State* L, InputController* controller, kvl::idstring axis, const Vector3& value) {
    constexpr float largest = std::numeric_limits<float>::max();
    Vector3 old{largest, largest, largest};
    for (ControllerLink& link : _controllers) {
        if (!controller || link.controller.get() != controller)
            continue;
        auto found = std::find_if(link.axis_values.begin(), link.axis_values.end(),
                                  [axis](const auto& entry) { return entry.first == axis; });
        if (found == link.axis_values.end()) {
            link.axis_values.emplace_back(axis, Vector3{0.0f, 0.0f, 0.0f});
            found = link.axis_values.end() - 1;
        }
        old = found->second;
        found->second = value;
    }
    if (value.x != old.x || value.y != old.y || value.z != old.z)
        axis_moved(L, controller, axis, value);
}

void Workspace::axis_moved(lua_State* L, InputController* controller, kvl::idstring axis, const Vector3& value) {
    using namespace workspace_input_values;
    dispatch(L, CallbackKind::AXIS_MOVE, name_value(axis), vector_value(value), controller_value(controller),
             Variant());
}

void Workspace::poll_input(lua_State* L) {
    using workspace_input_values::button_names;
    if (InputController* mouse = _mouse.controller.get()) {
        const Vector3 a = mouse->num_axes() > 0 ? mouse->axis(0).value : Vector3{0.0f, 0.0f, 0.0f};
        const std::vector<kvl::idstring> released = button_names(*mouse, mouse->released_list());
        const std::vector<kvl::idstring> pressed = button_names(*mouse, mouse->pressed_list());
        if (_mouse.absolute)
            feed_mouse_position(L, a.x * _mouse.scale_x + _mouse.offset_x, a.y * _mouse.scale_y + _mouse.offset_y);
        else
            feed_mouse_position(L, _mouse.x + (_mouse.quadratic * a.x + _mouse.linear) * a.x,
                                _mouse.y + (_mouse.quadratic * a.y + _mouse.linear) * a.y);
        for (kvl::idstring name : released) {
            mouse_released(L, name);
            mouse_clicked(L, name);
        }
        for (kvl::idstring name : pressed)
            mouse_pressed(L, name);
    } else {
        _mouse.controller.reset();
    }

    if (InputController* keyboard = _keyboard.get()) {
        const std::vector<kvl::idstring> released = button_names(*keyboard, keyboard->released_list());
        const std::vector<kvl::idstring> pressed = button_names(*keyboard, keyboard->pressed_list());
        for (kvl::idstring name : released) {
            key_released(L, name);
            key_clicked(L, name);
        }
        for (kvl::idstring name : pressed)
            key_pressed(L, name);
        if (Input* input = Input::instance()) {
            const std::string text = input->text();
            if (!text.empty())
                text_entered(L, text);
        }
    } else {
        _keyboard.reset();
    }

    // Callbacks may connect, disconnect or destroy controllers: the links
    // are walked by index and each controller is read again through its link.
    for (size_t i = 0; i < _controllers.size(); ++i) {
        const kvl::WeakPointer<InputController> link = _controllers[i].controller;
        InputController* controller = link.get();
        if (!controller) {
            _controllers.erase(_controllers.begin() + static_cast<std::ptrdiff_t>(i));
            --i;
            continue;
        }
        if (_controllers[i].feed_axes) {
            for (int axis = 0; (controller = link.get()) != nullptr && axis < controller->num_axes(); ++axis)
                feed_axis(L, controller, controller->axis_name(axis), controller->axis(axis).value);
        }
        if (!(controller = link.get()))
            continue;
        const std::vector<kvl::idstring> released = button_names(*controller, controller->released_list());
        const std::vector<kvl::idstring> pressed = button_names(*controller, controller->pressed_list());
        for (kvl::idstring name : released) {
            button_released(L, link.get(), name);
            button_clicked(L, link.get(), name);
        }
        for (kvl::idstring name : pressed)
            button_pressed(L, link.get(), name);
    }
}

} // namespace gui
