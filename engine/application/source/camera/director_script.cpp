// The script class "Director".
#include "camera/director.h"

#include "korvelx/scene/camera.h"
#include "korvelx/script/binding/convert.h"
#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/lua_boundary.h"

#include "korvelx/script/values/value_support.h"
#include "korvelx/script/values/vector3_script.h"
#include "korvelx/utility/error.h"

#include <string>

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

// The controller at index 2, or a script error naming the method.
CameraController& controller_argument(lua_State* L, const char* method) {
    CameraController* controller = kvl::script::reference_cast<CameraController>(L, 2);
    if (!controller)
        throw kvl::LuaRuntimeError(std::string("[Lua] Director:") + method + " needs a live camera");
    return *controller;
}

int set_camera(lua_State* L) {
    Director& director = self(L, "set_camera");
    director.set_camera(&controller_argument(L, "set_camera"));
    return 0;
}

int transition_to_camera(lua_State* L) {
    Director& director = self(L, "transition_to_camera");
    CameraController& controller = controller_argument(L, "transition_to_camera");
    director.transition_to_camera(&controller, static_cast<float>(lua_tonumber(L, 3)));
    return 0;
}

int position_as(lua_State* L) {
    Director& director = self(L, "position_as");
    kvl::Camera* camera = kvl::script::reference_cast<kvl::Camera>(L, 2);
    if (!camera)
        throw kvl::LuaRuntimeError("[Lua] Director:position_as needs a live camera object");
    director.position_as(camera);
    return 0;
}

int shaker(lua_State* L) {
    self(L, "shaker").shaker().push(L);
    return 1;
}

int cut(lua_State* L) {
    self(L, "cut").cut();
    return 0;
}

int input(lua_State* L) {
    self(L, "input").input(static_cast<float>(lua_tonumber(L, 2)), static_cast<float>(lua_tonumber(L, 3)),
                           lua_toboolean(L, 4) != 0);
    return 0;
}

int set_update_callback(lua_State* L) {
    self(L, "set_update_callback").set_update_callback(L, 2);
    return 0;
}

int remove_update_callback(lua_State* L) {
    self(L, "remove_update_callback").set_update_callback(L, 2);
    return 0;
}

int update_callback_set_camera_vectors(lua_State* L) {
    Director& director = self(L, "update_callback_set_camera_vectors");
    CameraVectors view;
    view.camera = kvl::script::values::value_copy_of<kvl::ScriptVector3>(L, 2);
    view.target = kvl::script::values::value_copy_of<kvl::ScriptVector3>(L, 3);
    view.up = kvl::script::values::value_copy_of<kvl::ScriptVector3>(L, 4);
    director.set_callback_vectors(view);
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
    binding.function("transition_to_camera", kvl::lua_guarded<director_stubs::transition_to_camera>);
    binding.function("position_as", kvl::lua_guarded<director_stubs::position_as>);
    binding.function("shaker", kvl::lua_guarded<director_stubs::shaker>);
    binding.function("cut", kvl::lua_guarded<director_stubs::cut>);
    binding.function("input", kvl::lua_guarded<director_stubs::input>);
    binding.function("set_update_callback", kvl::lua_guarded<director_stubs::set_update_callback>);
    binding.function("remove_update_callback", kvl::lua_guarded<director_stubs::remove_update_callback>);
    binding.function("update_callback_set_camera_vectors",
                     kvl::lua_guarded<director_stubs::update_callback_set_camera_vectors>);
}
