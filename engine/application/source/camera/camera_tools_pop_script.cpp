// The script classes "SmoothPopController", "SmootherPopController" and
// "FastSmootherPopController": made by calling the class table, owned by the
// script.
#include "camera/camera_tools_pop.h"

#include "korvelx/script/binding/convert.h"
#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/binding/var.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/script/values/value_support.h"
#include "korvelx/script/values/vector3_script.h"

#include <string>

namespace {
namespace camera_tools_stubs {

using cameratools::FastSmootherPopController;
using cameratools::SmoothPopController;
using cameratools::SmootherPopController;

kvl::Vector3 vector_at(lua_State* L, int index) {
    if (!kvl::script::is_value<kvl::ScriptVector3>(L, index))
        kvl::script::throw_wrong_value_argument(L, index, kvl::ScriptVector3::TYPE_NAME);
    return kvl::script::values::value_copy_of<kvl::ScriptVector3>(L, index);
}

float number_at(lua_State* L, int index) { return kvl::script::values::number_argument(L, index); }

// The class table's "__call": a new object with the defaults; the arguments
// (the class table first) are ignored.
template <class T>
int make(lua_State* L) {
    (new T())->push(L);
    return 1;
}

template <class T>
void add_constructor(kvl::script::ClassBinding<T>& binding) {
    lua_State* L = binding.state();
    lua_newtable(L);
    lua_pushcfunction(L, kvl::lua_guarded<&make<T>>);
    lua_setfield(L, -2, "__call");
    lua_setmetatable(L, binding.table());
}

int smooth_set_parameter(lua_State* L) {
    SmoothPopController& self = *kvl::script::stub_object<SmoothPopController>(L, "set_parameter");
    const std::string name = kvl::script::string_at(L, 2);
    if (name == "indent")
        self.indent = number_at(L, 3);
    else if (name == "min_r")
        self.min_r = number_at(L, 3);
    else if (name == "extra_cast")
        self.extra_cast = number_at(L, 3);
    return 0;
}

int smooth_wanted_position(lua_State* L) {
    SmoothPopController& self = *kvl::script::stub_object<SmoothPopController>(L, "wanted_position");
    kvl::script::push_vector3_value(L, self.wanted_position(vector_at(L, 2), vector_at(L, 3)));
    return 1;
}

int smoother_set_parameter(lua_State* L) {
    SmootherPopController& self = *kvl::script::stub_object<SmootherPopController>(L, "set_parameter");
    const std::string name = kvl::script::string_at(L, 2);
    if (name == "smooth_radius")
        self.smooth_radius = number_at(L, 3);
    else if (name == "near_radius")
        self.near_radius = number_at(L, 3);
    else if (name == "ignore_units")
        self.ignored.set(L, 3);
    return 0;
}

int smoother_wanted_position(lua_State* L) {
    SmootherPopController& self = *kvl::script::stub_object<SmootherPopController>(L, "wanted_position");
    kvl::script::push_vector3_value(L, self.wanted_position(vector_at(L, 2), vector_at(L, 3)));
    return 1;
}

int fast_set_parameter(lua_State* L) {
    FastSmootherPopController& self = *kvl::script::stub_object<FastSmootherPopController>(L, "set_parameter");
    const std::string name = kvl::script::string_at(L, 2);
    if (name == "smooth_radius")
        self.smooth_radius = number_at(L, 3);
    else if (name == "near_radius")
        self.near_radius = number_at(L, 3);
    else if (name == "precision")
        self.precision = number_at(L, 3);
    else if (name == "cull")
        self.cull = lua_toboolean(L, 3) != 0;
    else if (name == "ignore_units")
        self.ignored.set(L, 3);
    return 0;
}

int fast_wanted_position(lua_State* L) {
    FastSmootherPopController& self = *kvl::script::stub_object<FastSmootherPopController>(L, "wanted_position");
    lua_pushnumber(L, self.wanted_position(vector_at(L, 2), vector_at(L, 3)));
    return 1;
}

} // namespace camera_tools_stubs
} // namespace

namespace cameratools {

void SmoothPopController::register_script_methods(kvl::script::ClassBinding<SmoothPopController>& binding) {
    binding.function("set_parameter", kvl::lua_guarded<camera_tools_stubs::smooth_set_parameter>);
    binding.function("wanted_position", kvl::lua_guarded<camera_tools_stubs::smooth_wanted_position>);
    camera_tools_stubs::add_constructor(binding);
}

void SmootherPopController::register_script_methods(kvl::script::ClassBinding<SmootherPopController>& binding) {
    binding.function("set_parameter", kvl::lua_guarded<camera_tools_stubs::smoother_set_parameter>);
    binding.function("wanted_position", kvl::lua_guarded<camera_tools_stubs::smoother_wanted_position>);
    camera_tools_stubs::add_constructor(binding);
}

void FastSmootherPopController::register_script_methods(
    kvl::script::ClassBinding<FastSmootherPopController>& binding) {
    binding.function("set_parameter", kvl::lua_guarded<camera_tools_stubs::fast_set_parameter>);
    binding.function("wanted_position", kvl::lua_guarded<camera_tools_stubs::fast_wanted_position>);
    camera_tools_stubs::add_constructor(binding);
}

} // namespace cameratools
