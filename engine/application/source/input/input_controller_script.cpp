// The script class "InputController": every controller kind carries these methods.
#include "input/input.h"
#include "input/input_controller.h"

#include "korvelx/script/binding/convert.h"
#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"

#include "lauxlib.h"

namespace {
namespace controller_stubs {

InputController& self(lua_State* L, const char* method) {
    return *kvl::script::stub_object<InputController>(L, method);
}

// A button argument: a string is a name (-1 when unlisted), a number an index.
int button_argument(lua_State* L, const InputController& controller, int index) {
    if (lua_type(L, index) == LUA_TSTRING) return controller.button_index(kvl::script::idstring_argument(L, index));
    return static_cast<int>(lua_tointeger(L, index));
}

int axis_argument(lua_State* L, const InputController& controller, int index) {
    if (lua_type(L, index) == LUA_TSTRING) return controller.axis_index(kvl::script::idstring_argument(L, index));
    return static_cast<int>(lua_tointeger(L, index));
}

int push_index_list(lua_State* L, const std::vector<int>& list) {
    lua_createtable(L, static_cast<int>(list.size()), 0);
    for (size_t i = 0; i < list.size(); ++i) {
        lua_pushnumber(L, static_cast<lua_Number>(list[i]));
        lua_rawseti(L, -2, static_cast<int>(i) + 1);
    }
    return 1;
}

int push_text(lua_State* L, const std::string& text) {
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

int type(lua_State* L) { return push_text(L, self(L, "type").type()); }
int name(lua_State* L) { return push_text(L, self(L, "name").name()); }

int connected(lua_State* L) {
    lua_pushboolean(L, self(L, "connected").connected());
    return 1;
}

int enabled(lua_State* L) {
    lua_pushboolean(L, self(L, "enabled").enabled());
    return 1;
}

int set_enabled(lua_State* L) {
    self(L, "set_enabled").set_enabled(lua_toboolean(L, 2) != 0);
    return 0;
}

int stop(lua_State* L) {
    self(L, "stop").stop();
    return 0;
}

int num_buttons(lua_State* L) {
    lua_pushnumber(L, static_cast<lua_Number>(self(L, "num_buttons").num_buttons()));
    return 1;
}

int num_axes(lua_State* L) {
    lua_pushnumber(L, static_cast<lua_Number>(self(L, "num_axes").num_axes()));
    return 1;
}

int button(lua_State* L) {
    const InputController& c = self(L, "button");
    const int i = button_argument(L, c, 2);
    lua_pushnumber(L, c.has_button(i) ? static_cast<lua_Number>(c.button(i).value) : 0);
    return 1;
}

template <bool InputButton::*Flag>
int button_flag(lua_State* L, const char* method) {
    const InputController& c = self(L, method);
    const int i = button_argument(L, c, 2);
    lua_pushboolean(L, c.has_button(i) && c.button(i).*Flag);
    return 1;
}

int down(lua_State* L) { return button_flag<&InputButton::down>(L, "down"); }
int pressed(lua_State* L) { return button_flag<&InputButton::pressed>(L, "pressed"); }
int released(lua_State* L) { return button_flag<&InputButton::released>(L, "released"); }

int axis(lua_State* L) {
    const InputController& c = self(L, "axis");
    const int i = axis_argument(L, c, 2);
    return kvl::script::push_vector3(L, c.has_axis(i) ? c.axis(i).value : kvl::Vector3(0.0f, 0.0f, 0.0f));
}

int xaxis(lua_State* L) {
    const InputController& c = self(L, "xaxis");
    const int i = static_cast<int>(lua_tointeger(L, 2));
    lua_pushnumber(L, c.has_axis(i) ? static_cast<lua_Number>(c.axis(i).value.x) : 0);
    return 1;
}

int yaxis(lua_State* L) {
    const InputController& c = self(L, "yaxis");
    const int i = static_cast<int>(lua_tointeger(L, 2));
    lua_pushnumber(L, c.has_axis(i) ? static_cast<lua_Number>(c.axis(i).value.y) : 0);
    return 1;
}

int button_name(lua_State* L) {
    const InputController& c = self(L, "button_name");
    return push_text(L, c.button_name(static_cast<int>(lua_tointeger(L, 2))).to_string());
}

int system_button_name(lua_State* L) {
    const InputController& c = self(L, "system_button_name");
    return push_text(L, c.system_button_name(static_cast<int>(lua_tointeger(L, 2))));
}

int button_index(lua_State* L) {
    const InputController& c = self(L, "button_index");
    lua_pushnumber(L, static_cast<lua_Number>(c.button_index(kvl::script::idstring_argument(L, 2))));
    return 1;
}

int name_button(lua_State* L) {
    self(L, "name_button").name_button(static_cast<int>(lua_tointeger(L, 2)), kvl::script::idstring_argument(L, 3));
    return 0;
}

int has_button(lua_State* L) {
    const InputController& c = self(L, "has_button");
    const bool known = lua_type(L, 2) == LUA_TSTRING ? c.has_button(kvl::script::idstring_argument(L, 2))
                                                     : c.has_button(static_cast<int>(lua_tointeger(L, 2)));
    lua_pushboolean(L, known);
    return 1;
}

int axis_name(lua_State* L) {
    const InputController& c = self(L, "axis_name");
    return push_text(L, c.axis_name(static_cast<int>(lua_tointeger(L, 2))).to_string());
}

int system_axis_name(lua_State* L) {
    const InputController& c = self(L, "system_axis_name");
    const int component = static_cast<int>(lua_tointeger(L, 3));
    // Components are x, y and z only; another would index past the letters.
    if (component < 0 || component > 2)
        throw kvl::LuaRuntimeError("[Lua] InputController:system_axis_name takes the component 0, 1 or 2");
    return push_text(L, c.system_axis_name(static_cast<int>(lua_tointeger(L, 2)), component));
}

int axis_index(lua_State* L) {
    const InputController& c = self(L, "axis_index");
    lua_pushnumber(L, static_cast<lua_Number>(c.axis_index(kvl::script::idstring_argument(L, 2))));
    return 1;
}

int name_axis(lua_State* L) {
    self(L, "name_axis").name_axis(static_cast<int>(lua_tointeger(L, 2)), kvl::script::idstring_argument(L, 3));
    return 0;
}

int has_axis(lua_State* L) {
    const InputController& c = self(L, "has_axis");
    const bool known = lua_type(L, 2) == LUA_TSTRING ? c.has_axis(kvl::script::idstring_argument(L, 2))
                                                     : c.has_axis(static_cast<int>(lua_tointeger(L, 2)));
    lua_pushboolean(L, known);
    return 1;
}

int down_list(lua_State* L) { return push_index_list(L, self(L, "down_list").down_list()); }
int pressed_list(lua_State* L) { return push_index_list(L, self(L, "pressed_list").pressed_list()); }
int released_list(lua_State* L) { return push_index_list(L, self(L, "released_list").released_list()); }

int add_any_trigger(lua_State* L, const char* method, bool on_press) {
    InputController& c = self(L, method);
    const int i = button_argument(L, c, 2);
    if (!c.has_button(i)) {
        const kvl::script::StackValue argument(L, 2);
        const char* text = argument.to_text();
        kvl::log_err << "[Controller] Adding trigger for unknown button "
                     << (text ? text : lua_typename(L, lua_type(L, 2))) << std::endl;
    }
    const kvl::ScriptRef function(L, 3);
    lua_pushnumber(L, static_cast<lua_Number>(c.add_trigger(i, function, on_press)));
    return 1;
}

int add_trigger(lua_State* L) { return add_any_trigger(L, "add_trigger", true); }
int add_release_trigger(lua_State* L) { return add_any_trigger(L, "add_release_trigger", false); }

int remove_trigger(lua_State* L) {
    self(L, "remove_trigger").remove_trigger(static_cast<int32_t>(lua_tointeger(L, 2)));
    return 0;
}

int clear_triggers(lua_State* L) {
    self(L, "clear_triggers").clear_triggers();
    return 0;
}

int acquire(lua_State* L) {
    self(L, "acquire").acquire();
    return 0;
}

int unacquire(lua_State* L) {
    self(L, "unacquire").unacquire();
    return 0;
}

struct ControllerMethod {
    const char* name;
    lua_CFunction function;
};

const ControllerMethod controller_methods[] = {
    {"type", kvl::lua_guarded<controller_stubs::type>},
    {"name", kvl::lua_guarded<controller_stubs::name>},
    {"connected", kvl::lua_guarded<controller_stubs::connected>},
    {"enabled", kvl::lua_guarded<controller_stubs::enabled>},
    {"set_enabled", kvl::lua_guarded<controller_stubs::set_enabled>},
    {"stop", kvl::lua_guarded<controller_stubs::stop>},
    {"num_buttons", kvl::lua_guarded<controller_stubs::num_buttons>},
    {"num_axes", kvl::lua_guarded<controller_stubs::num_axes>},
    {"button", kvl::lua_guarded<controller_stubs::button>},
    {"down", kvl::lua_guarded<controller_stubs::down>},
    {"pressed", kvl::lua_guarded<controller_stubs::pressed>},
    {"released", kvl::lua_guarded<controller_stubs::released>},
    {"axis", kvl::lua_guarded<controller_stubs::axis>},
    {"xaxis", kvl::lua_guarded<controller_stubs::xaxis>},
    {"yaxis", kvl::lua_guarded<controller_stubs::yaxis>},
    {"button_name", kvl::lua_guarded<controller_stubs::button_name>},
    {"system_button_name", kvl::lua_guarded<controller_stubs::system_button_name>},
    {"button_index", kvl::lua_guarded<controller_stubs::button_index>},
    {"name_button", kvl::lua_guarded<controller_stubs::name_button>},
    {"has_button", kvl::lua_guarded<controller_stubs::has_button>},
    {"axis_name", kvl::lua_guarded<controller_stubs::axis_name>},
    {"system_axis_name", kvl::lua_guarded<controller_stubs::system_axis_name>},
    {"axis_index", kvl::lua_guarded<controller_stubs::axis_index>},
    {"name_axis", kvl::lua_guarded<controller_stubs::name_axis>},
    {"has_axis", kvl::lua_guarded<controller_stubs::has_axis>},
    {"down_list", kvl::lua_guarded<controller_stubs::down_list>},
    {"pressed_list", kvl::lua_guarded<controller_stubs::pressed_list>},
    {"released_list", kvl::lua_guarded<controller_stubs::released_list>},
    {"add_trigger", kvl::lua_guarded<controller_stubs::add_trigger>},
    {"add_release_trigger", kvl::lua_guarded<controller_stubs::add_release_trigger>},
    {"remove_trigger", kvl::lua_guarded<controller_stubs::remove_trigger>},
    {"clear_triggers", kvl::lua_guarded<controller_stubs::clear_triggers>},
    {"acquire", kvl::lua_guarded<controller_stubs::acquire>},
    {"unacquire", kvl::lua_guarded<controller_stubs::unacquire>},
};

} // namespace controller_stubs
} // namespace

void InputController::set_controller_methods(lua_State* L, int table) {
    for (const controller_stubs::ControllerMethod& method : controller_stubs::controller_methods) {
        lua_pushcfunction(L, method.function);
        lua_setfield(L, table, method.name);
    }
}

void InputController::register_script_methods(kvl::script::ClassBinding<InputController>& binding) {
    set_controller_methods(binding.state(), binding.table());
}
