// The script class "Director".
#include "camera/director.h"

#include "korvelx/scene/camera.h"
#include "korvelx/script/binding/convert.h"
#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/lua_boundary.h"

#include "korvelx/utility/error.h"

namespace {
namespace director_stubs {

Director& self(lua_State* L, const char* method) { return *kvl::script::stub_object<Director>(L, method); }

// make_camera(camera_object [, name])
int make_camera(lua_State* L) {
    Director& director = self(L, "make_camera");
    kvl::Camera* camera = kvl::script::reference_cast<kvl::Camera>(L, 2);
    if (!camera)
        throw kvl::LuaRuntimeError("[Lua] Director:make_camera needs a live camera object");
    const kvl::idstring name = lua_isstring(L, 3) ? kvl::script::idstring_argument(L, 3) : kvl::idstring();
    director.make_camera(camera, name)->push(L);
    return 1;
}

int set_camera(lua_State* L) {
    Director& director = self(L, "set_camera");
    CameraController* controller = kvl::script::reference_cast<CameraController>(L, 2);
    if (!controller)
        throw kvl::LuaRuntimeError("[Lua] Director:set_camera needs a live camera");
    director.set_camera(controller);
    return 0;
}

int release_camera(lua_State* L) {
    self(L, "release_camera").release_camera();
    return 0;
}

int camera(lua_State* L) {
    CameraController* current = self(L, "camera").camera();
    if (!current)
        return 0;
    current->push(L);
    return 1;
}

} // namespace director_stubs
} // namespace

void Director::register_script_methods(kvl::script::ClassBinding<Director>& binding) {
    binding.function("make_camera", kvl::lua_guarded<director_stubs::make_camera>);
    binding.function("set_camera", kvl::lua_guarded<director_stubs::set_camera>);
    binding.function("release_camera", kvl::lua_guarded<director_stubs::release_camera>);
    binding.function("camera", kvl::lua_guarded<director_stubs::camera>);
}
