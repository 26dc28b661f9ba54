// The "math" functions on vectors and rotations. Vector arguments must be
// Vector3 values: anything else is a script error.
#include "korvelx/script/classes/script_oobb.h"
#include "korvelx/script/binding/convert.h"
#include "korvelx/script/libraries/math_functions.h"
#include "korvelx/script/binding/reference_cast.h"
#include "korvelx/script/values/polar_script.h"
#include "korvelx/script/values/rotation_script.h"
#include "korvelx/script/values/value_support.h"
#include "korvelx/script/values/vector3_script.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/maths/matrix4.h"
#include "korvelx/utility/maths/shared_random.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace kvl::script::math_functions {

namespace {

using values::DEGREES_TO_RADIANS;
using values::normalized_vector;
using values::number_argument;
using values::orthogonal_vector;
using values::TWO_PI;

Vector3 vector_argument(lua_State* L, int index) { return values::value_copy_of<ScriptVector3>(L, index); }

int push_vector(lua_State* L, const Vector3& v) {
    ScriptVector3::push_value(L, v);
    return 1;
}

// v spread within a cone of angle degrees (not capped), then turned about
// itself by a random angle: the draws come from the engine generator.
// axis_index names the row that v becomes; the next row in the cycle
// x -> y -> z -> x gets b and the remaining one a x b.
int random_rotation(lua_State* L, int axis_index) {
    const Vector3 v = vector_argument(L, 1);
    const float angle = lua_isnoneornil(L, 2) ? 0.0f : number_argument(L, 2);
    Vector3 a = v;
    if (angle > 0.0f) {
        const float u1 = random_float();
        const float u2 = random_float();
        const float theta = u1 * angle * DEGREES_TO_RADIANS;
        const float phi = u2 * TWO_PI;
        const Vector3 p = orthogonal_vector(v);
        a = v * std::cos(theta) + (p * std::cos(phi) + cross(v, p) * std::sin(phi)) * std::sin(theta);
    }
    const float phi = random_float() * TWO_PI;
    const Vector3 p = orthogonal_vector(a);
    const Vector3 b = p * std::cos(phi) + cross(a, p) * std::sin(phi);
    Matrix4 m = Matrix4::identity();
    m.set_row(axis_index, a);
    m.set_row((axis_index + 1) % 3, b);
    m.set_row((axis_index + 2) % 3, cross(a, b));
    ScriptGQuat::push_value(L, GQuat::from_matrix(m));
    return 1;
}

bool nice_quaternion(const GQuat& q) { return kvl::nice(q.x) && kvl::nice(q.y) && kvl::nice(q.z) && kvl::nice(q.w); }

} // namespace

int dot(lua_State* L) { return push_number(L, kvl::dot(vector_argument(L, 1), vector_argument(L, 2))); }

int cross(lua_State* L) { return push_vector(L, kvl::cross(vector_argument(L, 1), vector_argument(L, 2))); }

int step(lua_State* L) {
    if (is_value<ScriptVector3>(L, 1) && is_value<ScriptVector3>(L, 2)) {
        const Vector3 from = vector_argument(L, 1);
        const Vector3 to = vector_argument(L, 2);
        const float d = number_argument(L, 3);
        const Vector3 difference = to - from;
        // Within reach the result is the to value itself, not a copy.
        if (kvl::dot(difference, difference) <= d * d) {
            lua_pushvalue(L, 2);
            return 1;
        }
        return push_vector(L, from + normalized_vector(difference) * d);
    }
    if (lua_type(L, 1) == LUA_TNUMBER && lua_type(L, 2) == LUA_TNUMBER) {
        const float from = number_argument(L, 1);
        const float to = number_argument(L, 2);
        const float d = number_argument(L, 3);
        return push_number(L, to > from ? std::min(from + d, to) : std::max(from - d, to));
    }
    log_err << "[Math] step() function can only be used with vectors and numbers." << std::endl;
    lua_pushnil(L);
    return 1;
}

int random_rotation_x(lua_State* L) { return random_rotation(L, 0); }
int random_rotation_y(lua_State* L) { return random_rotation(L, 1); }
int random_rotation_z(lua_State* L) { return random_rotation(L, 2); }

int distance_to_segment(lua_State* L) {
    const Vector3 p = vector_argument(L, 1);
    const Vector3 a = vector_argument(L, 2);
    const Vector3 b = vector_argument(L, 3);
    const Vector3 d = b - a;
    const float g = kvl::dot(d, d);
    if (g == 0.0f)
        return push_number(L, (p - a).length());
    const float t = kvl::dot(p - a, d) / g;
    if (t <= 0.0f)
        return push_number(L, (p - a).length());
    if (t >= 1.0f)
        return push_number(L, (p - b).length());
    return push_number(L, (p - (a + d * t)).length());
}

// The midpoint of the closest points of the two lines; parallel lines give
// the zero vector.
int line_intersection(lua_State* L) {
    const Vector3 a1 = vector_argument(L, 1);
    const Vector3 a2 = vector_argument(L, 2);
    const Vector3 b1 = vector_argument(L, 3);
    const Vector3 b2 = vector_argument(L, 4);
    const Vector3 u = normalized_vector(a2 - a1);
    const Vector3 v = normalized_vector(b2 - b1);
    const float c = kvl::dot(u, v);
    const float denominator = 1.0f - c * c;
    if (denominator == 0.0f)
        return push_vector(L, Vector3());
    const float t_b = (kvl::dot(b1 - a1, u) * c + kvl::dot(a1 - b1, v)) / denominator;
    const float t_a = kvl::dot(b1 - a1, u) + t_b * c;
    return push_vector(L, ((a1 + u * t_a) + (b1 + v * t_b)) * 0.5f);
}

int string_is_good_vector(lua_State* L) {
    float x, y, z;
    lua_pushboolean(L, std::sscanf(string_argument(L, 1).c_str(), "%f %f %f", &x, &y, &z) == 3);
    return 1;
}

// Components that the text does not give stay 0; a value that is not a
// string reads as the empty text.
int string_to_vector(lua_State* L) {
    Vector3 v;
    if (lua_type(L, 1) == LUA_TSTRING)
        std::sscanf(lua_tostring(L, 1), "%f %f %f", &v.x, &v.y, &v.z);
    return push_vector(L, v);
}

// Values that carry no numbers (nil, strings, tables, other objects) are nice.
int nice(lua_State* L) {
    bool result = true;
    if (lua_type(L, 1) == LUA_TNUMBER)
        result = kvl::nice(number_argument(L, 1));
    else if (is_value<ScriptVector3>(L, 1))
        result = kvl::nice(values::value_copy_of<ScriptVector3>(L, 1));
    else if (is_value<ScriptGQuat>(L, 1))
        result = nice_quaternion(values::value_copy_of<ScriptGQuat>(L, 1));
    else if (is_value<ScriptPolar>(L, 1))
        result = kvl::nice(values::value_copy_of<ScriptPolar>(L, 1));
    else if (const ScriptOOBB* box = reference_cast<ScriptOOBB>(L, 1))
        result = kvl::nice(box->box().transform()) && kvl::nice(box->box().half_extents());
    lua_pushboolean(L, result);
    return 1;
}

} // namespace kvl::script::math_functions
