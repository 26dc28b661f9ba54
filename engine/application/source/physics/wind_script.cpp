// The script class "Wind": the wind singleton's methods.
#include "physics/wind.h"

#include "korvelx/script/binding/convert.h"
#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/binding/number_arguments.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/script/values/value_support.h"
#include "korvelx/script/values/vector3_script.h"

#include "lauxlib.h"

namespace {
namespace wind_stubs {

Wind& self(lua_State* L, const char* method) { return *kvl::script::stub_object<Wind>(L, method); }
float number_at(lua_State* L, int index) { return static_cast<float>(lua_tonumber(L, index)); }
kvl::Vector3 vector_at(lua_State* L, int index) {
    return kvl::script::values::value_copy_of<kvl::ScriptVector3>(L, index);
}

int enabled(lua_State* L) { return kvl::script::push_bool(L, self(L, "enabled").enabled()); }
int set_enabled(lua_State* L) {
    self(L, "set_enabled").set_enabled(lua_toboolean(L, 2) != 0);
    return 0;
}

// The three channel setters share their arguments: mean, spread, period.
template <void (Wind::*Setter)(float, float, float)>
struct ChannelSetter {
    static inline const char* name = "";
    static int call(lua_State* L) {
        (self(L, name).*Setter)(number_at(L, 2), number_at(L, 3), number_at(L, 4));
        return 0;
    }
};

int set_propagation_speed_cm_s(lua_State* L) {
    Wind& wind = self(L, "set_propagation_speed_cm_s");
    const float speed = number_at(L, 2);
    if (!Wind::valid_propagation_speed(speed))
        return luaL_error(L, "[Wind:set_propagation_speed_cm_s] the speed must be finite and above 0");
    wind.set_propagation_speed_cm_s(speed);
    return 0;
}
int add_explosion(lua_State* L) {
    Wind& wind = self(L, "add_explosion");
    lua_pushinteger(L, wind.add_explosion(vector_at(L, 2), vector_at(L, 3), number_at(L, 4), number_at(L, 5),
                                          number_at(L, 6)));
    return 1;
}
int add_ray(lua_State* L) {
    Wind& wind = self(L, "add_ray");
    lua_pushinteger(L, wind.add_ray(vector_at(L, 2), vector_at(L, 3), vector_at(L, 4), number_at(L, 5),
                                    number_at(L, 6), number_at(L, 7)));
    return 1;
}
int stop(lua_State* L) {
    self(L, "stop").stop(static_cast<int32_t>(lua_tointeger(L, 2)));
    return 0;
}
int wind_at(lua_State* L) {
    Wind& wind = self(L, "wind_at");
    return kvl::script::push_vector3(L, wind.wind_at(kvl::script::finite_vector(L, 2, "Wind:wind_at", "position")));
}
// Kept for older scripts: the wind takes no such values.
int ignored(lua_State* L) {
    self(L, "set_wind");
    return 0;
}

} // namespace wind_stubs
} // namespace

void Wind::register_script_methods(kvl::script::ClassBinding<Wind>& binding) {
    using namespace wind_stubs;
    binding.function("enabled", kvl::lua_guarded<wind_stubs::enabled>);
    binding.function("set_enabled", kvl::lua_guarded<wind_stubs::set_enabled>);
    const auto channel = [&]<void (Wind::*Setter)(float, float, float)>(const char* name) {
        ChannelSetter<Setter>::name = name;
        binding.function(name, kvl::lua_guarded<&ChannelSetter<Setter>::call>);
    };
    channel.template operator()<&Wind::set_direction>("set_direction");
    channel.template operator()<&Wind::set_tilt>("set_tilt");
    channel.template operator()<&Wind::set_speed_m_s>("set_speed_m_s");
    channel.template operator()<&Wind::set_speed_cm_s>("set_speed_cm_s");
    channel.template operator()<&Wind::set_speed_beaufort>("set_speed_beaufort");
    binding.function("set_propagation_speed_cm_s", kvl::lua_guarded<wind_stubs::set_propagation_speed_cm_s>);
    binding.function("add_explosion", kvl::lua_guarded<wind_stubs::add_explosion>);
    binding.function("add_ray", kvl::lua_guarded<wind_stubs::add_ray>);
    binding.function("stop", kvl::lua_guarded<wind_stubs::stop>);
    binding.function("wind_at", kvl::lua_guarded<wind_stubs::wind_at>);
    for (const char* name : {"set_wind", "set_turbulence", "set_fluctuation"})
        binding.function(name, kvl::lua_guarded<wind_stubs::ignored>);
}
