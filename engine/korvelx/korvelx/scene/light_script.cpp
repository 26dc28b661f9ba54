// The script methods of "Light": Object3D's, then the light's values. The
// value setters recompute the derived values through the light's own setters;
// "set_properties" and "set_ambient_cube_side" only store.
#include "korvelx/scene/light.h"
#include "korvelx/scene/object3d_script_rows.h"
#include "korvelx/script/binding/number_arguments.h"

namespace kvl {

namespace light_script {

using scene_script::vector_at;

template <float (Light::*Get)() const, void (Light::*Set)(float)>
struct Number {
    static int get(lua_State* L, Light& light) { return script::push_number(L, (light.*Get)()); }
    static int set(lua_State* L, Light& light) {
        (light.*Set)(static_cast<float>(lua_tonumber(L, 2)));
        return 0;
    }
};

int color(lua_State* L, Light& light) { return script::push_vector3(L, light.color()); }
int set_color(lua_State* L, Light& light) {
    light.set_color(vector_at(L, 2));
    return 0;
}
int final_color(lua_State* L, Light& light) {
    const float* c = light.values().final_color;
    return script::push_vector3(L, Vector3(c[0], c[1], c[2]));
}
int enable(lua_State* L, Light& light) { return script::push_bool(L, light.enabled()); }
int set_enable(lua_State* L, Light& light) {
    light.set_enabled(lua_toboolean(L, 2));
    return 0;
}
int properties(lua_State* L, Light& light) { return script::push_text(L, light.properties()); }
int set_properties(lua_State* L, Light& light) {
    light.set_properties(script::string_argument(L, 2));
    return 0;
}
// The cube has six sides, 0 to 5.
uint32_t cube_side(lua_State* L, const char* call) {
    return static_cast<uint32_t>(script::number_in_range(L, 2, call, "side", 0.0f, 5.0f));
}
int ambient_cube_side(lua_State* L, Light& light) {
    return script::push_vector3(L, light.ambient_cube_side(cube_side(L, "Light:ambient_cube_side")));
}
int set_ambient_cube_side(lua_State* L, Light& light) {
    light.set_ambient_cube_side(cube_side(L, "Light:set_ambient_cube_side"), vector_at(L, 3));
    return 0;
}

} // namespace light_script

void Light::register_script_methods(script::ClassBinding<Light>& binding) {
    script::ClassBinding<Object3D> node(binding.state(), binding.table());
    Object3D::register_script_methods(node);

    namespace rows = light_script;
    using scene_script::add_row;
    using Multiplier = rows::Number<&Light::multiplier, &Light::set_multiplier>;
    using Specular = rows::Number<&Light::specular_multiplier, &Light::set_specular_multiplier>;
    using Falloff = rows::Number<&Light::falloff_exponent, &Light::set_falloff_exponent>;
    using Near = rows::Number<&Light::near_range, &Light::set_near_range>;
    using Far = rows::Number<&Light::far_range, &Light::set_far_range>;
    using SpotStart = rows::Number<&Light::spot_angle_start, &Light::set_spot_angle_start>;
    using SpotEnd = rows::Number<&Light::spot_angle_end, &Light::set_spot_angle_end>;
    add_row<Light, &Multiplier::get>(binding, "multiplier");
    add_row<Light, &Multiplier::set>(binding, "set_multiplier");
    add_row<Light, &Specular::get>(binding, "specular_multiplier");
    add_row<Light, &Specular::set>(binding, "set_specular_multiplier");
    add_row<Light, &Falloff::get>(binding, "falloff_exponent");
    add_row<Light, &Falloff::set>(binding, "set_falloff_exponent");
    add_row<Light, &rows::color>(binding, "color");
    add_row<Light, &rows::set_color>(binding, "set_color");
    add_row<Light, &rows::final_color>(binding, "final_color");
    add_row<Light, &Near::get>(binding, "near_range");
    add_row<Light, &Near::set>(binding, "set_near_range");
    add_row<Light, &Far::get>(binding, "far_range");
    add_row<Light, &Far::set>(binding, "set_far_range");
    add_row<Light, &SpotStart::get>(binding, "spot_angle_start");
    add_row<Light, &SpotStart::set>(binding, "set_spot_angle_start");
    add_row<Light, &SpotEnd::get>(binding, "spot_angle_end");
    add_row<Light, &SpotEnd::set>(binding, "set_spot_angle_end");
    add_row<Light, &rows::enable>(binding, "enable");
    add_row<Light, &rows::set_enable>(binding, "set_enable");
    add_row<Light, &rows::properties>(binding, "properties", scene_script::READER);
    add_row<Light, &rows::set_properties>(binding, "set_properties");
    add_row<Light, &rows::ambient_cube_side>(binding, "ambient_cube_side");
    add_row<Light, &rows::set_ambient_cube_side>(binding, "set_ambient_cube_side");
}

} // namespace kvl
