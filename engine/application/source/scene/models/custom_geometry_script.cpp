// The script class "CustomGeometry".
#include "scene/models/custom_geometry.h"

#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/binding/number_arguments.h"
#include "korvelx/script/lua_boundary.h"

#include "lauxlib.h"

#include <cmath>
#include <string>

namespace {
namespace custom_geometry_stubs {

CustomGeometry& self(lua_State* L, const char* method) {
    return *kvl::script::stub_object<CustomGeometry>(L, method);
}

// A channel id or an index: a finite number, truncated to a whole one. The
// range is the geometry's to check.
int64_t whole_number(lua_State* L, int index, const char* call, const char* what) {
    const double value = luaL_checknumber(L, index);
    if (!std::isfinite(value) || std::fabs(value) >= 2147483648.0)
        kvl::script::refuse_argument(L, call, index, what, "a number within 32 bits",
                                     kvl::script::argument_text(L, index));
    return static_cast<int64_t>(value);
}

int add_channel(lua_State* L) {
    CustomGeometry& geometry = self(L, "add_channel");
    const int32_t usage =
        CustomGeometry::usage_id(kvl::script::name_argument(L, 2, "CustomGeometry:add_channel", "usage"));
    const int32_t type = CustomGeometry::type_of(kvl::script::name_argument(L, 3, "CustomGeometry:add_channel", "type"));
    lua_pushnumber(L, usage < 0 || type < 0 ? -1 : geometry.add_channel(usage, type));
    return 1;
}

template <size_t N>
int set_float_n(lua_State* L) {
    static const char* const calls[] = {"CustomGeometry:set_float", "CustomGeometry:set_float2",
                                        "CustomGeometry:set_float3", "CustomGeometry:set_float4"};
    const char* call = calls[N - 1];
    CustomGeometry& geometry = self(L, call + 15);
    const auto channel = static_cast<int32_t>(whole_number(L, 2, call, "channel"));
    const int64_t index = whole_number(L, 3, call, "index");
    std::vector<float> values(N);
    for (size_t i = 0; i < N; ++i)
        values[i] = kvl::script::finite_number(L, static_cast<int>(i) + 4, call, "value");
    geometry.set_floats(channel, index, values);
    return 0;
}

int material(lua_State* L) {
    if (kvl::Material* material = self(L, "material").material())
        material->push(L);
    else
        lua_pushnil(L);
    return 1;
}

} // namespace custom_geometry_stubs
} // namespace

void CustomGeometry::register_script_methods(kvl::script::ClassBinding<CustomGeometry>& binding) {
    kvl::script::ClassBinding<kvl::RenderableObject3D> renderable(binding.state(), binding.table());
    kvl::RenderableObject3D::register_script_methods(renderable);
    namespace stubs = custom_geometry_stubs;
    binding.function("add_channel", kvl::lua_guarded<stubs::add_channel>);
    binding.function("set_float", kvl::lua_guarded<stubs::set_float_n<1>>);
    binding.function("set_float2", kvl::lua_guarded<stubs::set_float_n<2>>);
    binding.function("set_float3", kvl::lua_guarded<stubs::set_float_n<3>>);
    binding.function("set_float4", kvl::lua_guarded<stubs::set_float_n<4>>);
    binding.function("material", kvl::lua_guarded<stubs::material>);
}
