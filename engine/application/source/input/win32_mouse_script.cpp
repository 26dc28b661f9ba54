// The script class "Win32Mouse": the controller methods and the mouse's own.
#include "input/win32_mouse.h"

#include "korvelx/script/binding/convert.h"
#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/script/values/value_support.h"
#include "korvelx/script/values/vector3_script.h"

namespace {
namespace mouse_stubs {

Win32Mouse& self(lua_State* L, const char* method) { return *kvl::script::stub_object<Win32Mouse>(L, method); }

int scale(lua_State* L) { return kvl::script::push_vector3(L, self(L, "scale").scale()); }

int set_scale(lua_State* L) {
    Win32Mouse& mouse = self(L, "set_scale");
    mouse.set_scale(kvl::script::values::value_copy_of<kvl::ScriptVector3>(L, 2));
    return 0;
}

int set_smoothing(lua_State* L) {
    self(L, "set_smoothing").set_smoothing(static_cast<float>(lua_tonumber(L, 2)));
    return 0;
}

int set_deviceless(lua_State* L) {
    self(L, "set_deviceless").set_deviceless(lua_toboolean(L, 2) != 0);
    return 0;
}

} // namespace mouse_stubs
} // namespace

void Win32Mouse::register_script_methods(kvl::script::ClassBinding<Win32Mouse>& binding) {
    InputController::set_controller_methods(binding.state(), binding.table());
    binding.function("scale", kvl::lua_guarded<mouse_stubs::scale>);
    binding.function("set_scale", kvl::lua_guarded<mouse_stubs::set_scale>);
    binding.function("set_smoothing", kvl::lua_guarded<mouse_stubs::set_smoothing>);
    binding.function("set_deviceless", kvl::lua_guarded<mouse_stubs::set_deviceless>);
}
