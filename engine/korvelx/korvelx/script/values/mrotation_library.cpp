// The global table "mrotation": functions that write their result into the
// Rotation userdata given as argument 1 (the axis functions into the Vector3
// given as argument 2), allocating nothing.
#include "korvelx/script/lua_boundary.h"
#include "korvelx/script/values/rotation_script.h"
#include "korvelx/script/values/value_support.h"
#include "korvelx/script/values/vector3_script.h"

#include "lauxlib.h"

#include <iterator>

namespace kvl::script {

namespace {

namespace ops = rotation_ops;
using values::number_argument;
using values::value_bytes;
using values::value_copy_of;

GQuat& target(lua_State* L) { return *value_bytes<ScriptGQuat>(L, 1); }
GQuat rotation(lua_State* L, int index) { return value_copy_of<ScriptGQuat>(L, index); }
Vector3 vector(lua_State* L, int index) { return value_copy_of<ScriptVector3>(L, index); }

int set_zero(lua_State* L) {
    target(L) = GQuat();
    return 0;
}

int set_yaw_pitch_roll(lua_State* L) {
    target(L) = ops::yaw_pitch_roll(number_argument(L, 2), number_argument(L, 3), number_argument(L, 4));
    return 0;
}

int set_axis_angle(lua_State* L) {
    const Vector3 axis = vector(L, 2);
    target(L) = ops::vector_rotation(axis, number_argument(L, 3));
    return 0;
}

int set_xyz(lua_State* L) {
    const GQuat q = ops::xyz(vector(L, 2), vector(L, 3), vector(L, 4));
    target(L) = q;
    return 0;
}

int set_look_at(lua_State* L) {
    const GQuat q = ops::look_at(vector(L, 2), vector(L, 3));
    target(L) = q;
    return 0;
}

int set_look_from_to(lua_State* L) {
    const GQuat q = ops::look_at(vector(L, 3) - vector(L, 2), vector(L, 4));
    target(L) = q;
    return 0;
}

int rotation_difference(lua_State* L) {
    const GQuat q = ops::rotation_difference(rotation(L, 2), rotation(L, 3));
    target(L) = q;
    return 0;
}

int multiply(lua_State* L) {
    const GQuat q = rotation(L, 2);
    GQuat& r = target(L);
    r = r * q;
    return 0;
}

int equal(lua_State* L) {
    lua_pushboolean(L, rotation(L, 1) == rotation(L, 2));
    return 1;
}

int invert(lua_State* L) {
    GQuat& r = target(L);
    r = r.invert();
    return 0;
}

template <int Which>
int angle(lua_State* L) {
    float angles[3];
    ops::to_yaw_pitch_roll(rotation(L, 1), angles[0], angles[1], angles[2]);
    lua_pushnumber(L, angles[Which]);
    return 1;
}

// Writes the rotated axis into the vector of argument 2; the rotation stays.
template <int Axis>
int axis(lua_State* L) {
    const Vector3 v = ops::axis(rotation(L, 1), Axis);
    *value_bytes<ScriptVector3>(L, 2) = v;
    return 0;
}

int slerp(lua_State* L) {
    const GQuat q = GQuat::slerp(rotation(L, 2), rotation(L, 3), number_argument(L, 4));
    target(L) = q;
    return 0;
}

} // namespace

void register_mrotation_library(lua_State* L) {
    static const luaL_Reg functions[] = {
        {"set_zero", lua_guarded<set_zero>},
        {"set_yaw_pitch_roll", lua_guarded<set_yaw_pitch_roll>},
        {"set_axis_angle", lua_guarded<set_axis_angle>},
        {"set_xyz", lua_guarded<set_xyz>},
        {"set_look_at", lua_guarded<set_look_at>},
        {"set_look_from_to", lua_guarded<set_look_from_to>},
        {"rotation_difference", lua_guarded<rotation_difference>},
        {"multiply", lua_guarded<multiply>},
        {"equal", lua_guarded<equal>},
        {"invert", lua_guarded<invert>},
        {"yaw", lua_guarded<angle<0>>},
        {"pitch", lua_guarded<angle<1>>},
        {"roll", lua_guarded<angle<2>>},
        {"x", lua_guarded<axis<0>>},
        {"y", lua_guarded<axis<1>>},
        {"z", lua_guarded<axis<2>>},
        {"slerp", lua_guarded<slerp>},
    };
    lua_createtable(L, 0, static_cast<int>(std::size(functions)));
    for (const luaL_Reg& entry : functions) {
        lua_pushcfunction(L, entry.func);
        lua_setfield(L, -2, entry.name);
    }
    lua_setfield(L, LUA_GLOBALSINDEX, "mrotation");
}

} // namespace kvl::script
