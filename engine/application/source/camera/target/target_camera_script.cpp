// The script class "TargetCamera": what the camera follows, its offsets,
// timer and up, and its controllers by name.
#include "camera/target/target_camera.h"

#include "korvelx/script/binding/convert.h"
#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/binding/number_arguments.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/script/values/value_support.h"
#include "korvelx/script/values/vector3_script.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/timers/timer.h"

#include <string>

namespace {
namespace target_camera_stubs {

TargetCamera& self(lua_State* L, const char* method) { return *kvl::script::stub_object<TargetCamera>(L, method); }

// A missing name counts as the empty name.
kvl::idstring name_at(lua_State* L, int index) {
    return lua_isstring(L, index) ? kvl::script::idstring_argument(L, index) : kvl::idstring();
}

int push_variant(lua_State* L, const kvl::Variant& value) {
    kvl::script::Stack results(L);
    results.push_variant(value);
    return results.num_values();
}

int set_camera(lua_State* L) {
    self(L, "set_camera").set_camera_object(kvl::Variant(L, 2));
    return 0;
}
int set_target(lua_State* L) {
    self(L, "set_target").set_target_object(kvl::Variant(L, 2));
    return 0;
}
int get_camera(lua_State* L) { return push_variant(L, self(L, "get_camera").camera_object().value()); }
int get_target(lua_State* L) { return push_variant(L, self(L, "get_target").target_object().value()); }
int set_both(lua_State* L) {
    self(L, "set_both").set_both(kvl::Variant(L, 2));
    return 0;
}

// set_ref_object(index, value): indices count from 0; a negative one has no
// entry to write.
int set_ref_object(lua_State* L) {
    TargetCamera& camera = self(L, "set_ref_object");
    const int32_t index = kvl::script::integer_number(L, 2, "TargetCamera:set_ref_object", "index");
    if (index < 0)
        throw kvl::LuaRuntimeError("[Lua] TargetCamera:set_ref_object needs an index of 0 or more, not " +
                                   std::to_string(index));
    camera.set_ref_object(static_cast<size_t>(index), kvl::Variant(L, 3));
    return 0;
}

int set_parameter(lua_State* L) {
    TargetCamera& camera = self(L, "set_parameter");
    camera.info().set_parameter(name_at(L, 2), name_at(L, 3), L, 4);
    return 0;
}

int get_parameter(lua_State* L) {
    const TargetCamera& camera = self(L, "get_parameter");
    return push_variant(L, camera.info().get_parameter(name_at(L, 2), name_at(L, 3)));
}

int set_interpolation_type(lua_State* L) {
    TargetCamera& camera = self(L, "set_interpolation_type");
    const std::string kind = kvl::script::string_at(L, 3);
    if (kind == "rectangular")
        camera.info().set_interpolation(name_at(L, 2), target_camera::Controller::RECTANGULAR);
    else if (kind == "polar")
        camera.info().set_interpolation(name_at(L, 2), target_camera::Controller::POLAR);
    return 0;
}

int controller_enabled(lua_State* L) {
    const target_camera::Controller* c = self(L, "controller_enabled").info().find_controller(name_at(L, 2));
    return kvl::script::push_bool(L, c && c->_enabled);
}

int has_controller(lua_State* L) {
    return kvl::script::push_bool(L, self(L, "has_controller").info().find_controller(name_at(L, 2)) != nullptr);
}

int set_controller_enabled(lua_State* L) {
    if (target_camera::Controller* c = self(L, "set_controller_enabled").info().find_controller(name_at(L, 2)))
        c->_enabled = lua_toboolean(L, 3) != 0;
    return 0;
}

// The four offsets: which set and which of its two offsets.
template <bool CameraSet, bool Local>
kvl::Vector3& offset_of(TargetCamera& camera) {
    target_camera::ControllerSet& set = CameraSet ? camera.info().camera : camera.info().target;
    return Local ? set.local_offset : set.world_offset;
}

// The method names, for the error of a call on no live camera.
template <bool CameraSet, bool Local>
const char* offset_method(bool setter) {
    static const char* const names[2][2][2] = {
        {{"target_world_offset", "set_target_world_offset"}, {"target_local_offset", "set_target_local_offset"}},
        {{"camera_world_offset", "set_camera_world_offset"}, {"camera_local_offset", "set_camera_local_offset"}}};
    return names[CameraSet][Local][setter];
}

template <bool CameraSet, bool Local>
int set_offset(lua_State* L) {
    const char* method = offset_method<CameraSet, Local>(true);
    TargetCamera& camera = self(L, method);
    // A NaN offset would stay in the camera's interpolated state for good.
    offset_of<CameraSet, Local>(camera) =
        kvl::script::finite_vector(L, 2, std::string("TargetCamera:").append(method).c_str(), "offset");
    return 0;
}

template <bool CameraSet, bool Local>
int offset(lua_State* L) {
    TargetCamera& camera = self(L, offset_method<CameraSet, Local>(false));
    return kvl::script::push_vector3(L, offset_of<CameraSet, Local>(camera));
}

// Nil or a dead timer clears it: the main timer serves then.
int set_timer(lua_State* L) {
    TargetCamera& camera = self(L, "set_timer");
    camera.set_timer(kvl::script::reference_cast<kvl::Timer>(L, 2));
    return 0;
}

int set_default_up(lua_State* L) {
    TargetCamera& camera = self(L, "set_default_up");
    camera.set_default_up(kvl::script::finite_vector(L, 2, "TargetCamera:set_default_up", "up"));
    return 0;
}

int default_up(lua_State* L) { return kvl::script::push_vector3(L, self(L, "default_up").default_up()); }

} // namespace target_camera_stubs
} // namespace

void TargetCamera::register_script_methods(kvl::script::ClassBinding<TargetCamera>& binding) {
    kvl::script::ClassBinding<CameraController> base(binding.state(), binding.table());
    CameraController::register_script_methods(base);

    namespace stubs = target_camera_stubs;
    binding.function("set_camera", kvl::lua_guarded<stubs::set_camera>);
    binding.function("set_target", kvl::lua_guarded<stubs::set_target>);
    binding.function("get_camera", kvl::lua_guarded<stubs::get_camera>);
    binding.function("get_target", kvl::lua_guarded<stubs::get_target>);
    binding.function("set_both", kvl::lua_guarded<stubs::set_both>);
    binding.function("set_ref_object", kvl::lua_guarded<stubs::set_ref_object>);
    binding.function("set_parameter", kvl::lua_guarded<stubs::set_parameter>);
    binding.function("get_parameter", kvl::lua_guarded<stubs::get_parameter>);
    binding.function("set_interpolation_type", kvl::lua_guarded<stubs::set_interpolation_type>);
    binding.function("controller_enabled", kvl::lua_guarded<stubs::controller_enabled>);
    binding.function("has_controller", kvl::lua_guarded<stubs::has_controller>);
    binding.function("set_controller_enabled", kvl::lua_guarded<stubs::set_controller_enabled>);
    binding.function("set_camera_local_offset", kvl::lua_guarded<stubs::set_offset<true, true>>);
    binding.function("set_target_local_offset", kvl::lua_guarded<stubs::set_offset<false, true>>);
    binding.function("set_camera_world_offset", kvl::lua_guarded<stubs::set_offset<true, false>>);
    binding.function("set_target_world_offset", kvl::lua_guarded<stubs::set_offset<false, false>>);
    binding.function("camera_local_offset", kvl::lua_guarded<stubs::offset<true, true>>);
    binding.function("target_local_offset", kvl::lua_guarded<stubs::offset<false, true>>);
    binding.function("camera_world_offset", kvl::lua_guarded<stubs::offset<true, false>>);
    binding.function("target_world_offset", kvl::lua_guarded<stubs::offset<false, false>>);
    binding.function("set_timer", kvl::lua_guarded<stubs::set_timer>);
    binding.function("set_default_up", kvl::lua_guarded<stubs::set_default_up>);
    binding.function("default_up", kvl::lua_guarded<stubs::default_up>);
}
