// The global table "mvector3": functions that write their result into the
// Vector3 userdata given as argument 1, so hot script code allocates nothing.
// Sources are copied before the destination is written, so a destination may
// also be a source.
#include "korvelx/script/lua_boundary.h"
#include "korvelx/script/values/rotation_script.h"
#include "korvelx/script/values/value_support.h"
#include "korvelx/script/values/vector3_script.h"
#include "korvelx/utility/error.h"
#include "korvelx/script/binding/convert.h"

#include "lauxlib.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>

namespace kvl::script {

namespace {

namespace ops = vector3_ops;
using values::number_argument;
using values::value_bytes;
using values::value_copy_of;

Vector3& target(lua_State* L) { return *value_bytes<ScriptVector3>(L, 1); }
Vector3 source(lua_State* L, int index) { return value_copy_of<ScriptVector3>(L, index); }

// Component numbers count from 0; anything outside 0 to 2 is a script error.
int component_index(lua_State* L, int index) {
    const lua_Integer i = lua_tointeger(L, index);
    if (i < 0 || i > 2)
        throw LuaRuntimeError("[Lua] mvector3: component index " + std::to_string(i) + " is not 0, 1 or 2");
    return static_cast<int>(i);
}

int set(lua_State* L) {
    const Vector3 b = source(L, 2);
    target(L) = b;
    return 0;
}

int set_static(lua_State* L) {
    target(L) = Vector3(number_argument(L, 2), number_argument(L, 3), number_argument(L, 4));
    return 0;
}

template <int C>
int get_component(lua_State* L) {
    return push_number(L, target(L)[C]);
}

template <int C>
int set_component(lua_State* L) {
    target(L)[C] = number_argument(L, 2);
    return 0;
}

int get_index(lua_State* L) {
    Vector3& a = target(L);
    return push_number(L, a[component_index(L, 2)]);
}

int set_index(lua_State* L) {
    Vector3& a = target(L);
    a[component_index(L, 2)] = number_argument(L, 3);
    return 0;
}

int less(lua_State* L) {
    const Vector3 a = source(L, 1);
    const Vector3 b = source(L, 2);
    return push_bool(L, a.x < b.x && a.y < b.y && a.z < b.z);
}

int equal(lua_State* L) { return push_bool(L, source(L, 1) == source(L, 2)); }
int not_equal(lua_State* L) { return push_bool(L, source(L, 1) != source(L, 2)); }

int negate(lua_State* L) {
    Vector3& a = target(L);
    a = Vector3(-a.x, -a.y, -a.z);
    return 0;
}

int set_zero(lua_State* L) {
    target(L) = Vector3();
    return 0;
}

int is_zero(lua_State* L) { return push_bool(L, target(L) == Vector3()); }

int minimum(lua_State* L) {
    const Vector3 b = source(L, 2);
    Vector3& a = target(L);
    a = Vector3(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z));
    return 0;
}

int maximum(lua_State* L) {
    const Vector3 b = source(L, 2);
    Vector3& a = target(L);
    a = Vector3(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z));
    return 0;
}

int add(lua_State* L) {
    const Vector3 b = source(L, 2);
    target(L) += b;
    return 0;
}

int subtract(lua_State* L) {
    const Vector3 b = source(L, 2);
    target(L) -= b;
    return 0;
}

int multiply(lua_State* L) {
    target(L) *= number_argument(L, 2);
    return 0;
}

// No test for zero: a zero divisor gives infinite or NaN components.
int divide(lua_State* L) {
    target(L) *= 1.0f / number_argument(L, 2);
    return 0;
}

int normalize(lua_State* L) {
    Vector3& a = target(L);
    const float length = a.length();
    a = values::normalized_vector(a);
    return push_number(L, length);
}

int length(lua_State* L) { return push_number(L, target(L).length()); }

int distance(lua_State* L) { return push_number(L, (source(L, 1) - source(L, 2)).length()); }

int set_length(lua_State* L) {
    Vector3& a = target(L);
    const float wanted = number_argument(L, 2);
    const float current = a.length();
    if (current > 0.0f)
        a *= wanted / current;
    return 0;
}

int dot_product(lua_State* L) { return push_number(L, dot(source(L, 1), source(L, 2))); }

int cross_product(lua_State* L) {
    const Vector3 b = source(L, 2);
    const Vector3 c = source(L, 3);
    target(L) = cross(b, c);
    return 0;
}

// The angle as given: no absolute value, no cap.
int spread(lua_State* L) {
    Vector3& a = target(L);
    a = ops::spread(a, number_argument(L, 2));
    return 0;
}

int random_orthogonal(lua_State* L) {
    Vector3& a = target(L);
    a = ops::random_orthogonal(a);
    return 0;
}

int rotate_with(lua_State* L) {
    const GQuat rotation = value_copy_of<ScriptGQuat>(L, 2);
    Vector3& a = target(L);
    a = ops::rotate_with(a, rotation);
    return 0;
}

int angle(lua_State* L) { return push_number(L, ops::angle_between(source(L, 1), source(L, 2))); }

int lerp(lua_State* L) {
    const Vector3 b = source(L, 2);
    const Vector3 c = source(L, 3);
    const float t = number_argument(L, 4);
    target(L) = b * (1.0f - t) + c * t;
    return 0;
}

// a moves towards b by at most d (b itself when it is within d).
int step(lua_State* L) {
    const Vector3 b = source(L, 2);
    Vector3& a = target(L);
    a = ops::step_towards(a, b, number_argument(L, 3));
    return 0;
}

int copy(lua_State* L) {
    ScriptVector3::push_value(L, source(L, 1));
    return 1;
}

} // namespace

void register_mvector3_library(lua_State* L) {
    static const luaL_Reg functions[] = {
        {"set", lua_guarded<set>},
        {"set_static", lua_guarded<set_static>},
        {"x", lua_guarded<get_component<0>>},
        {"y", lua_guarded<get_component<1>>},
        {"z", lua_guarded<get_component<2>>},
        {"set_x", lua_guarded<set_component<0>>},
        {"set_y", lua_guarded<set_component<1>>},
        {"set_z", lua_guarded<set_component<2>>},
        {"get_index", lua_guarded<get_index>},
        {"set_index", lua_guarded<set_index>},
        {"less", lua_guarded<less>},
        {"equal", lua_guarded<equal>},
        {"not_equal", lua_guarded<not_equal>},
        {"negate", lua_guarded<negate>},
        {"set_zero", lua_guarded<set_zero>},
        {"is_zero", lua_guarded<is_zero>},
        {"min", lua_guarded<minimum>},
        {"max", lua_guarded<maximum>},
        {"add", lua_guarded<add>},
        {"subtract", lua_guarded<subtract>},
        {"multiply", lua_guarded<multiply>},
        {"divide", lua_guarded<divide>},
        {"normalize", lua_guarded<normalize>},
        {"length", lua_guarded<length>},
        {"distance", lua_guarded<distance>},
        {"set_length", lua_guarded<set_length>},
        {"dot", lua_guarded<dot_product>},
        {"cross", lua_guarded<cross_product>},
        {"spread", lua_guarded<spread>},
        {"random_orthogonal", lua_guarded<random_orthogonal>},
        {"rotate_with", lua_guarded<rotate_with>},
        {"angle", lua_guarded<angle>},
        {"lerp", lua_guarded<lerp>},
        {"step", lua_guarded<step>},
        {"copy", lua_guarded<copy>},
    };
    lua_createtable(L, 0, static_cast<int>(std::size(functions)));
    for (const luaL_Reg& entry : functions) {
        lua_pushcfunction(L, entry.func);
        lua_setfield(L, -2, entry.name);
    }
    lua_setfield(L, LUA_GLOBALSINDEX, "mvector3");
}

} // namespace kvl::script
