// The script class "Input": the controller list, virtual controllers and the
// window's typed text and edit key.
#include "input/input.h"
#include "input/virtual_controller.h"
#include "input/win32_keyboard.h"
#include "input/win32_mouse.h"

#include "korvelx/script/binding/convert.h"
#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/lua_boundary.h"

namespace {
namespace input_stubs {

Input& self(lua_State* L, const char* method) { return *kvl::script::stub_object<Input>(L, method); }

int push_controller(lua_State* L, InputController* controller) {
    if (controller)
        controller->push(L);
    else
        lua_pushnil(L);
    return 1;
}

int num_controllers(lua_State* L) {
    lua_pushnumber(L, static_cast<lua_Number>(self(L, "num_controllers").num_controllers()));
    return 1;
}

int num_real_controllers(lua_State* L) {
    lua_pushnumber(L, static_cast<lua_Number>(self(L, "num_real_controllers").num_real_controllers()));
    return 1;
}

int controller(lua_State* L) {
    Input& input = self(L, "controller");
    return push_controller(L, input.controller(static_cast<int>(lua_tointeger(L, 2))));
}

int controller_index(lua_State* L) {
    Input& input = self(L, "controller_index");
    InputController* controller = kvl::script::reference_cast<InputController>(L, 2);
    lua_pushnumber(L, static_cast<lua_Number>(controller ? input.controller_index(controller) : -1));
    return 1;
}

int keyboard(lua_State* L) { return push_controller(L, self(L, "keyboard").keyboard()); }
int mouse(lua_State* L) { return push_controller(L, self(L, "mouse").mouse()); }

int create_virtual_controller(lua_State* L) {
    Input& input = self(L, "create_virtual_controller");
    const std::string name = lua_type(L, 2) == LUA_TSTRING ? std::string(lua_tostring(L, 2)) : std::string();
    return push_controller(L, input.create_virtual_controller(name));
}

int destroy_virtual_controller(lua_State* L) {
    Input& input = self(L, "destroy_virtual_controller");
    if (InputController* controller = kvl::script::reference_cast<InputController>(L, 2))
        input.destroy_virtual_controller(controller);
    return 0;
}

int destroy_all_virtual_controllers(lua_State* L) {
    self(L, "destroy_all_virtual_controllers").destroy_all_virtual_controllers();
    return 0;
}

int any_input(lua_State* L) {
    lua_pushboolean(L, self(L, "any_input").any_input());
    return 1;
}

int stop_all(lua_State* L) {
    self(L, "stop_all").stop_all();
    return 0;
}

int text(lua_State* L) {
    const std::string typed = self(L, "text").text();
    lua_pushlstring(L, typed.data(), typed.size());
    return 1;
}

int edit_key(lua_State* L) {
    lua_pushstring(L, self(L, "edit_key").edit_key().c_str());
    return 1;
}

} // namespace input_stubs
} // namespace

void Input::register_script_methods(kvl::script::ClassBinding<Input>& binding) {
    binding.function("num_controllers", kvl::lua_guarded<input_stubs::num_controllers>);
    binding.function("num_real_controllers", kvl::lua_guarded<input_stubs::num_real_controllers>);
    binding.function("controller", kvl::lua_guarded<input_stubs::controller>);
    binding.function("controller_index", kvl::lua_guarded<input_stubs::controller_index>);
    binding.function("keyboard", kvl::lua_guarded<input_stubs::keyboard>);
    binding.function("mouse", kvl::lua_guarded<input_stubs::mouse>);
    binding.function("create_virtual_controller", kvl::lua_guarded<input_stubs::create_virtual_controller>);
    binding.function("destroy_virtual_controller", kvl::lua_guarded<input_stubs::destroy_virtual_controller>);
    binding.function("destroy_all_virtual_controllers", kvl::lua_guarded<input_stubs::destroy_all_virtual_controllers>);
    binding.function("any_input", kvl::lua_guarded<input_stubs::any_input>);
    binding.function("stop_all", kvl::lua_guarded<input_stubs::stop_all>);
    binding.function("text", kvl::lua_guarded<input_stubs::text>);
    binding.function("edit_key", kvl::lua_guarded<input_stubs::edit_key>);
}
