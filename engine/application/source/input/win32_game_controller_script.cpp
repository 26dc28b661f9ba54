// The script class "Win32GameController": the controller methods and three
// deprecated ones kept so that old scripts still run.
#include "input/win32_game_controller.h"

#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/utility/log.h"

namespace {
namespace game_controller_stubs {

int axis_min(lua_State* L) {
    kvl::script::stub_object<Win32GameController>(L, "axis_min");
    kvl::log_wrn << "Win32 controller: axis_min is deprectated" << std::endl;
    lua_pushnumber(L, -1);
    return 1;
}

int axis_max(lua_State* L) {
    kvl::script::stub_object<Win32GameController>(L, "axis_max");
    kvl::log_wrn << "Win32 controller:  axis_max is deprectated" << std::endl;
    lua_pushnumber(L, 1);
    return 1;
}

int set_axis_range(lua_State* L) {
    kvl::script::stub_object<Win32GameController>(L, "set_axis_range");
    kvl::log_wrn << "Win32 controller:  set_axis_range is deprectated" << std::endl;
    return 0;
}

} // namespace game_controller_stubs
} // namespace

void Win32GameController::register_script_methods(kvl::script::ClassBinding<Win32GameController>& binding) {
    InputController::set_controller_methods(binding.state(), binding.table());
    binding.function("axis_min", kvl::lua_guarded<game_controller_stubs::axis_min>);
    binding.function("axis_max", kvl::lua_guarded<game_controller_stubs::axis_max>);
    binding.function("set_axis_range", kvl::lua_guarded<game_controller_stubs::set_axis_range>);
}
