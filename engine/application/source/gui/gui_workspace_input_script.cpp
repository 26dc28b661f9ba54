// The input methods of the script class "Workspace": connecting devices,
// the mouse modes and the feeds. Arguments of the wrong kind raise a script
// error; so does connecting a dead controller handle.
#include "gui/gui_script_entries.h"
#include "gui/gui_workspace.h"

#include "input/input_controller.h"

#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/binding/reference_handle.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/script/values/value_support.h"
#include "korvelx/script/values/vector3_script.h"
#include "korvelx/utility/error.h"

#include "lauxlib.h"

#include <string>

namespace {
namespace workspace_input_stubs {

gui::Workspace& self(lua_State* L, const char* method) {
    return *kvl::script::stub_object<gui::Workspace>(L, method);
}

[[noreturn]] void wrong_argument(lua_State* L, const char* method, int index, const char* expected) {
    throw kvl::LuaRuntimeError(std::string("[GUI] Workspace:") + method + " argument " + std::to_string(index - 1) +
                               " must be " + expected + ", not " + luaL_typename(L, index));
}

float number_at(lua_State* L, const char* method, int index) {
    if (lua_type(L, index) != LUA_TNUMBER)
        wrong_argument(L, method, index, "a number");
    return static_cast<float>(lua_tonumber(L, index));
}

// An optional number replaces target when given.
void optional_number(lua_State* L, const char* method, int index, float& target) {
    if (!lua_isnoneornil(L, index))
        target = number_at(L, method, index);
}

kvl::idstring name_at(lua_State* L, const char* method, int index) {
    if (!lua_isstring(L, index))
        wrong_argument(L, method, index, "a string");
    return kvl::idstring(lua_tostring(L, index));
}

// A live controller, or an error: a dead handle cannot be connected.
InputController& live_controller_at(lua_State* L, const char* method, int index) {
    if (InputController* controller = kvl::script::reference_cast<InputController>(L, index))
        return *controller;
    if (kvl::script::refers_to_dead_object(L, index))
        throw kvl::LuaRuntimeError(std::string("[GUI] Workspace:") + method + " got a dead controller");
    wrong_argument(L, method, index, "an InputController");
}

// A controller, or null for nil and for a dead handle.
InputController* controller_at(lua_State* L, const char* method, int index) {
    if (lua_isnoneornil(L, index) || kvl::script::refers_to_dead_object(L, index))
        return nullptr;
    if (InputController* controller = kvl::script::reference_cast<InputController>(L, index))
        return controller;
    wrong_argument(L, method, index, "an InputController");
}

int connect_mouse(lua_State* L) {
    gui::Workspace& workspace = self(L, "connect_mouse");
    InputController& mouse = live_controller_at(L, "connect_mouse", 2);
    gui::Workspace::MouseState& state = workspace.mouse();
    float linear = state.linear, quadratic = state.quadratic;
    optional_number(L, "connect_mouse", 3, linear);
    optional_number(L, "connect_mouse", 4, quadratic);
    workspace.connect_mouse(&mouse);
    state.linear = linear;
    state.quadratic = quadratic;
    return 0;
}

int disconnect_mouse(lua_State* L) {
    self(L, "disconnect_mouse").disconnect_mouse();
    return 0;
}

int set_relative_mouse(lua_State* L) {
    gui::Workspace::MouseState& state = self(L, "set_relative_mouse").mouse();
    float linear = state.linear, quadratic = state.quadratic;
    optional_number(L, "set_relative_mouse", 2, linear);
    optional_number(L, "set_relative_mouse", 3, quadratic);
    state.absolute = false;
    state.linear = linear;
    state.quadratic = quadratic;
    return 0;
}

int set_absolute_mouse(lua_State* L) {
    gui::Workspace::MouseState& state = self(L, "set_absolute_mouse").mouse();
    float values[4] = {state.scale_x, state.scale_y, state.offset_x, state.offset_y};
    for (int i = 0; i < 4; ++i)
        optional_number(L, "set_absolute_mouse", i + 2, values[i]);
    state.absolute = true;
    state.scale_x = values[0];
    state.scale_y = values[1];
    state.offset_x = values[2];
    state.offset_y = values[3];
    return 0;
}

int mouse_position(lua_State* L) {
    const gui::Workspace::MouseState& state = self(L, "mouse_position").mouse();
    lua_pushnumber(L, state.x);
    lua_pushnumber(L, state.y);
    return 2;
}

int feed_mouse_position(lua_State* L) {
    gui::Workspace& workspace = self(L, "feed_mouse_position");
    const float x = number_at(L, "feed_mouse_position", 2);
    const float y = number_at(L, "feed_mouse_position", 3);
    workspace.feed_mouse_position(L, x, y);
    return 0;
}

int feed_mouse_move(lua_State* L) {
    gui::Workspace& workspace = self(L, "feed_mouse_move");
    const float dx = number_at(L, "feed_mouse_move", 2);
    const float dy = number_at(L, "feed_mouse_move", 3);
    workspace.feed_mouse_position(L, workspace.mouse().x + dx, workspace.mouse().y + dy);
    return 0;
}

int feed_mouse_pressed(lua_State* L) {
    gui::Workspace& workspace = self(L, "feed_mouse_pressed");
    workspace.mouse_pressed(L, name_at(L, "feed_mouse_pressed", 2));
    return 0;
}

int feed_mouse_released(lua_State* L) {
    gui::Workspace& workspace = self(L, "feed_mouse_released");
    const kvl::idstring button = name_at(L, "feed_mouse_released", 2);
    workspace.mouse_released(L, button);
    workspace.mouse_clicked(L, button);
    return 0;
}

int connect_keyboard(lua_State* L) {
    gui::Workspace& workspace = self(L, "connect_keyboard");
    workspace.connect_keyboard(&live_controller_at(L, "connect_keyboard", 2));
    return 0;
}

int disconnect_keyboard(lua_State* L) {
    self(L, "disconnect_keyboard").disconnect_keyboard();
    return 0;
}

int feed_key_pressed(lua_State* L) {
    gui::Workspace& workspace = self(L, "feed_key_pressed");
    workspace.key_pressed(L, name_at(L, "feed_key_pressed", 2));
    return 0;
}

int feed_key_released(lua_State* L) {
    gui::Workspace& workspace = self(L, "feed_key_released");
    const kvl::idstring key = name_at(L, "feed_key_released", 2);
    workspace.key_released(L, key);
    workspace.key_clicked(L, key);
    return 0;
}

int feed_text(lua_State* L) {
    gui::Workspace& workspace = self(L, "feed_text");
    if (!lua_isstring(L, 2))
        wrong_argument(L, "feed_text", 2, "a string");
    size_t length = 0;
    const char* text = lua_tolstring(L, 2, &length);
    workspace.text_entered(L, std::string(text, length));
    return 0;
}

int connect_controller(lua_State* L) {
    gui::Workspace& workspace = self(L, "connect_controller");
    InputController& controller = live_controller_at(L, "connect_controller", 2);
    if (!lua_isnoneornil(L, 3) && !lua_isboolean(L, 3))
        wrong_argument(L, "connect_controller", 3, "a boolean");
    workspace.connect_controller(&controller, lua_toboolean(L, 3) != 0);
    return 0;
}

int disconnect_controller(lua_State* L) {
    gui::Workspace& workspace = self(L, "disconnect_controller");
    workspace.disconnect_controller(controller_at(L, "disconnect_controller", 2));
    return 0;
}

int disconnect_all_controllers(lua_State* L) {
    self(L, "disconnect_all_controllers").disconnect_all_controllers();
    return 0;
}

int feed_button_pressed(lua_State* L) {
    gui::Workspace& workspace = self(L, "feed_button_pressed");
    InputController* controller = controller_at(L, "feed_button_pressed", 2);
    workspace.button_pressed(L, controller, name_at(L, "feed_button_pressed", 3));
    return 0;
}

int feed_button_released(lua_State* L) {
    gui::Workspace& workspace = self(L, "feed_button_released");
    InputController* controller = controller_at(L, "feed_button_released", 2);
    const kvl::idstring button = name_at(L, "feed_button_released", 3);
    workspace.button_released(L, controller, button);
    workspace.button_clicked(L, controller, button);
    return 0;
}

int feed_axis(lua_State* L) {
    gui::Workspace& workspace = self(L, "feed_axis");
    InputController* controller = controller_at(L, "feed_axis", 2);
    const kvl::idstring axis = name_at(L, "feed_axis", 3);
    const kvl::Vector3 value = kvl::script::values::value_copy_of<kvl::ScriptVector3>(L, 4);
    workspace.feed_axis(L, controller, axis, value);
    return 0;
}

} // namespace workspace_input_stubs
} // namespace

void gui::Workspace::register_input_methods(kvl::script::ClassBinding<Workspace>& binding) {
    namespace s = workspace_input_stubs;
    const gui::ScriptEntry entries[] = {
        {"connect_mouse", kvl::lua_guarded<s::connect_mouse>, false},
        {"disconnect_mouse", kvl::lua_guarded<s::disconnect_mouse>, false},
        {"set_relative_mouse", kvl::lua_guarded<s::set_relative_mouse>, false},
        {"set_absolute_mouse", kvl::lua_guarded<s::set_absolute_mouse>, false},
        {"mouse_position", kvl::lua_guarded<s::mouse_position>, false},
        {"feed_mouse_position", kvl::lua_guarded<s::feed_mouse_position>, false},
        {"feed_mouse_move", kvl::lua_guarded<s::feed_mouse_move>, false},
        {"feed_mouse_pressed", kvl::lua_guarded<s::feed_mouse_pressed>, false},
        {"feed_mouse_released", kvl::lua_guarded<s::feed_mouse_released>, false},
        {"connect_keyboard", kvl::lua_guarded<s::connect_keyboard>, false},
        {"disconnect_keyboard", kvl::lua_guarded<s::disconnect_keyboard>, false},
        {"feed_key_pressed", kvl::lua_guarded<s::feed_key_pressed>, false},
        {"feed_key_released", kvl::lua_guarded<s::feed_key_released>, false},
        {"feed_text", kvl::lua_guarded<s::feed_text>, false},
        {"connect_controller", kvl::lua_guarded<s::connect_controller>, false},
        {"disconnect_controller", kvl::lua_guarded<s::disconnect_controller>, false},
        {"disconnect_all_controllers", kvl::lua_guarded<s::disconnect_all_controllers>, false},
        {"feed_button_pressed", kvl::lua_guarded<s::feed_button_pressed>, false},
        {"feed_button_released", kvl::lua_guarded<s::feed_button_released>, false},
        {"feed_axis", kvl::lua_guarded<s::feed_axis>, false},
    };
    gui::bind_script_entries(binding, entries);
}
