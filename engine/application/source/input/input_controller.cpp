#include "input/input_controller.h"

#include "input/input.h"
#include "input/input_recorder_hooks.h"

#include "korvelx/script/binding/stack_guard.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/script/script_state.h"
#include "korvelx/utility/error.h"

#include <utility>

namespace {

// Marks bit i of a bit set that grows to cover it.
void controller_set_bit(std::vector<uint32_t>& bits, int index) {
    const auto word = static_cast<size_t>(index) / 32;
    if (bits.size() <= word) bits.resize(word + 1, 0);
    bits[word] |= 1u << (static_cast<unsigned>(index) % 32);
}

// One prepared trigger call: everything is read before any callback runs.
struct PreparedTriggerCall {
    kvl::ScriptRef function;
    int32_t button = 0;
    std::string button_name;
    int controller_index = -1;
    InputController* controller = nullptr;
    int32_t id = 0;
};

} // namespace

void InputController::set_enabled(bool enabled) {
    if (_enabled && !enabled) reset();
    _enabled = enabled;
}

InputButton& InputController::button(int index) {
    KVL_CHECK_MSG(has_button(index), "Unknown button accessed.");
    return _buttons[static_cast<size_t>(index)];
}

const InputButton& InputController::button(int index) const {
    KVL_CHECK_MSG(has_button(index), "Unknown button accessed.");
    return _buttons[static_cast<size_t>(index)];
}

InputAxis& InputController::axis(int index) {
    KVL_CHECK_MSG(has_axis(index), "Unknown axis accessed.");
    return _axes[static_cast<size_t>(index)];
}

const InputAxis& InputController::axis(int index) const {
    KVL_CHECK_MSG(has_axis(index), "Unknown axis accessed.");
    return _axes[static_cast<size_t>(index)];
}

std::string InputController::system_axis_name(int index, int component) const {
    static const char* const letters[] = {"x", "y", "z"};
    return axis_name(index).to_string() + " " + letters[component];
}

int InputController::button_index(kvl::idstring name) const {
    const auto found = _button_index.find(name);
    return found == _button_index.end() ? -1 : found->second;
}

int InputController::axis_index(kvl::idstring name) const {
    const auto found = _axis_index.find(name);
    return found == _axis_index.end() ? -1 : found->second;
}

kvl::idstring InputController::button_name(int index) const {
    const auto found = _button_name.find(index);
    return found == _button_name.end() ? kvl::idstring() : found->second;
}

kvl::idstring InputController::axis_name(int index) const {
    const auto found = _axis_name.find(index);
    return found == _axis_name.end() ? kvl::idstring() : found->second;
}

void InputController::name_button(int index, kvl::idstring name) {
    const auto old = _button_name.find(index);
    if (old != _button_name.end()) _button_index.erase(old->second);
    _button_name[index] = name;
    _button_index[name] = index;
}

void InputController::name_axis(int index, kvl::idstring name) {
    const auto old = _axis_name.find(index);
    if (old != _axis_name.end()) _axis_index.erase(old->second);
    _axis_name[index] = name;
    _axis_index[name] = index;
}

int32_t InputController::add_trigger(int button, const kvl::ScriptRef& function, bool on_press) {
    InputTrigger trigger;
    trigger.button = button;
    trigger.callback = function;
    trigger.on_press = on_press;
    return _triggers.add(std::move(trigger));
}

void InputController::clear_triggers() {
    _triggers.clear();
    _fired.clear();
}

void InputController::begin_frame() {
    _down_bits.clear();
    _pressed_bits.clear();
    _released_bits.clear();
    _down_list.clear();
    _pressed_list.clear();
    _released_list.clear();
    for (InputButton& b : _buttons) {
        b.previous_down = b.down;
        b.previous_value = b.value;
        b.pressed = false;
        b.released = false;
    }
    for (InputAxis& a : _axes) a.previous_value = a.value;
}

void InputController::end_frame() {
    for (int i = 0; i < num_buttons(); ++i) {
        const InputButton& b = _buttons[static_cast<size_t>(i)];
        if (b.down) {
            controller_set_bit(_down_bits, i);
            _down_list.push_back(i);
        }
        if (b.pressed) {
            controller_set_bit(_pressed_bits, i);
            _pressed_list.push_back(i);
        }
        if (b.released) {
            controller_set_bit(_released_bits, i);
            _released_list.push_back(i);
        }
    }
    _any_down = false;
    for (uint32_t word : _down_bits) _any_down = _any_down || word != 0;
}

void InputController::reset() {
    begin_frame();
    for (InputButton& b : _buttons) b.set_value(0.0f);
    for (InputAxis& a : _axes) a.value = kvl::Vector3(0.0f, 0.0f, 0.0f);
    end_frame();
}

void InputController::base_step() {
    if (!_enabled) return;
    input_recorder_hooks::apply_playback(*this);
    for (const InputTrigger& trigger : _triggers.triggers()) {
        if (!has_button(trigger.button)) continue;
        const InputButton& b = _buttons[static_cast<size_t>(trigger.button)];
        if (trigger.on_press ? b.pressed : b.released) _fired.push_back(trigger.id);
    }
}

void InputController::fire_triggers() {
    if (_fired.empty()) return;
    std::vector<PreparedTriggerCall> calls;
    calls.reserve(_fired.size());
    Input* input = Input::instance();
    for (int32_t id : _fired) {
        if (!_triggers.valid(id)) continue;
        const InputTrigger& trigger = _triggers.at(id);
        PreparedTriggerCall call;
        call.function = trigger.callback;
        call.button = trigger.button;
        call.button_name = button_name(trigger.button).to_string();
        call.controller_index = input ? input->controller_index(this) : -1;
        call.controller = this;
        call.id = id;
        calls.push_back(std::move(call));
    }
    _fired.clear();
    kvl::LuaInterpreter* interpreter = kvl::LuaInterpreter::current();
    if (!interpreter) return;
    lua_State* L = interpreter->state();
    const kvl::WeakPointer<InputController> self(this);
    for (PreparedTriggerCall& call : calls) {
        if (!call.function.can_deref(L)) continue;
        kvl::script::with_stack_restored(L, [&] {
            const int reporter = lua_gettop(L) + 1;
            lua_pushcfunction(L, kvl::LuaInterpreter::report_error);
            call.function.deref(L);
            lua_pushnumber(L, static_cast<lua_Number>(call.button));
            lua_pushstring(L, call.button_name.c_str());
            lua_pushnumber(L, static_cast<lua_Number>(call.controller_index));
            // A callback may destroy the controller: later calls pass nil.
            if (self.get())
                call.controller->push(L);
            else
                lua_pushnil(L);
            lua_pushnumber(L, static_cast<lua_Number>(call.id));
            kvl::script::State(L).call(reporter, lua_gettop(L));
        });
    }
}

void InputController::add_buttons(int count) { _buttons.resize(_buttons.size() + static_cast<size_t>(count)); }

void InputController::add_axes(int count) { _axes.resize(_axes.size() + static_cast<size_t>(count)); }
