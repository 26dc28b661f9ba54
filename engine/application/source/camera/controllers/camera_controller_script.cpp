// The script class "CameraController": what every director-driven camera
// shows scripts of its view.
#include "camera/controllers/camera_controller.h"

#include "korvelx/script/binding/convert.h"
#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/lua_boundary.h"

namespace {
namespace camera_controller_stubs {

const CameraController& self(lua_State* L, const char* method) {
    return *kvl::script::stub_object<CameraController>(L, method);
}

int type(lua_State* L) { return kvl::script::push_text(L, self(L, "type").type_name()); }
int forward(lua_State* L) { return kvl::script::push_vector3(L, self(L, "forward").forward()); }
int right(lua_State* L) { return kvl::script::push_vector3(L, self(L, "right").right()); }
int up(lua_State* L) { return kvl::script::push_vector3(L, self(L, "up")._cv.up); }
int position(lua_State* L) { return kvl::script::push_vector3(L, self(L, "position")._cv.camera); }
int target_position(lua_State* L) { return kvl::script::push_vector3(L, self(L, "target_position")._cv.target); }

} // namespace camera_controller_stubs
} // namespace

void CameraController::register_script_methods(kvl::script::ClassBinding<CameraController>& binding) {
    namespace stubs = camera_controller_stubs;
    binding.function("type", kvl::lua_guarded<stubs::type>);
    binding.function("forward", kvl::lua_guarded<stubs::forward>);
    binding.function("right", kvl::lua_guarded<stubs::right>);
    binding.function("up", kvl::lua_guarded<stubs::up>);
    binding.function("position", kvl::lua_guarded<stubs::position>);
    binding.function("target_position", kvl::lua_guarded<stubs::target_position>);
}
