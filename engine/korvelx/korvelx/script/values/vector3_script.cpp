#include "korvelx/script/values/vector3_script.h"

#include "korvelx/script/lua_boundary.h"
#include "korvelx/utility/files/little_endian.h"
#include "korvelx/script/values/polar_script.h"
#include "korvelx/script/values/rotation_script.h"
#include "korvelx/script/values/value_support.h"
#include "korvelx/utility/maths/polar.h"
#include "korvelx/utility/maths/shared_random.h"

#include <algorithm>
#include <cmath>

namespace kvl {

using script::values::number_argument;
using script::values::value_copy_of;

void ScriptVector3::load(Archive& archive) {
    float v[3];
    read_floats_le(archive, v, 3);
    *static_cast<Vector3*>(this) = Vector3(v[0], v[1], v[2]);
}

void ScriptVector3::save(Archive& archive) const {
    const float v[3] = {x, y, z};
    write_floats_le(archive, v, 3);
}

std::string ScriptVector3::script_text() const {
    using script::values::float_text;
    return "Vector3(" + float_text(x) + ", " + float_text(y) + ", " + float_text(z) + ")";
}

ScriptVector3 ScriptVector3::script_normalized() const { return script::values::normalized_vector(*this); }

void ScriptVector3::push_value(lua_State* L, const Vector3& v) { script::values::push_new_value<ScriptVector3>(L, v); }

namespace script::vector3_ops {

using values::normalized_vector;
using values::orthogonal_vector;

Vector3 spread(const Vector3& v, float angle_degrees) {
    const float u1 = random_float();
    const float u2 = random_float();
    const float theta = u1 * angle_degrees * values::DEGREES_TO_RADIANS;
    const float phi = u2 * values::TWO_PI;
    const Vector3 p = orthogonal_vector(v);
    return v * std::cos(theta) + (p * std::cos(phi) + cross(v, p) * std::sin(phi)) * std::sin(theta);
}

Vector3 random_orthogonal(const Vector3& v) {
    const float phi = random_float() * values::TWO_PI;
    const Vector3 p = orthogonal_vector(v);
    return p * std::cos(phi) + cross(v, p) * std::sin(phi);
}

float angle_between(const Vector3& a, const Vector3& b) {
    const float d = std::clamp(dot(normalized_vector(a), normalized_vector(b)), -1.0f, 1.0f);
    return std::acos(d) * values::RADIANS_TO_DEGREES;
}

Vector3 rotate_with(const Vector3& v, const GQuat& rotation) {
    const Matrix4 m = rotation.to_matrix();
    return m.row(0) * v.x + m.row(1) * v.y + m.row(2) * v.z;
}

Vector3 step_towards(const Vector3& a, const Vector3& b, float distance) {
    const Vector3 difference = b - a;
    if (difference.length() <= distance)
        return b;
    return a + normalized_vector(difference) * distance;
}

Polar to_polar_with_reference(const Vector3& v, const Vector3& forward, const Vector3& up) {
    const Vector3 f = normalized_vector(forward);
    if (f == Vector3())
        return Polar();
    Vector3 u = normalized_vector(up - f * dot(f, up));
    Vector3 s;
    if (u != Vector3()) {
        s = cross(u, f);
    } else {
        // Up along forward: any frame around forward will do.
        s = orthogonal_vector(f);
        u = cross(f, s);
    }
    Polar result;
    rect_to_polar(result, Vector3(dot(v, f), dot(v, s), dot(v, u)), Vector3());
    return result;
}

} // namespace script::vector3_ops

namespace {

namespace ops = script::vector3_ops;

const Vector3& self_vector(lua_State* L) { return script::value_argument<ScriptVector3>(L, 1); }

void push(lua_State* L, const Vector3& v) { ScriptVector3::push_value(L, v); }

bool is_vector(lua_State* L, int index) { return script::is_value<ScriptVector3>(L, index); }

int construct(lua_State* L) {
    push(L, Vector3(number_argument(L, 2), number_argument(L, 3), number_argument(L, 4)));
    return 1;
}

int add(lua_State* L) {
    push(L, value_copy_of<ScriptVector3>(L, 1) + value_copy_of<ScriptVector3>(L, 2));
    return 1;
}

int subtract(lua_State* L) {
    push(L, value_copy_of<ScriptVector3>(L, 1) - value_copy_of<ScriptVector3>(L, 2));
    return 1;
}

// Vector and number in either order; every other pair gives the zero vector.
int multiply(lua_State* L) {
    Vector3 result;
    if (is_vector(L, 1) && lua_type(L, 2) == LUA_TNUMBER)
        result = value_copy_of<ScriptVector3>(L, 1) * number_argument(L, 2);
    else if (lua_type(L, 1) == LUA_TNUMBER && is_vector(L, 2))
        result = value_copy_of<ScriptVector3>(L, 2) * number_argument(L, 1);
    push(L, result);
    return 1;
}

// Vector over a non-zero number; every other pair gives the zero vector.
int divide(lua_State* L) {
    Vector3 result;
    if (is_vector(L, 1) && lua_type(L, 2) == LUA_TNUMBER) {
        const float divisor = number_argument(L, 2);
        if (divisor != 0.0f)
            result = value_copy_of<ScriptVector3>(L, 1) * (1.0f / divisor);
    }
    push(L, result);
    return 1;
}

int negate(lua_State* L) {
    const Vector3 v = self_vector(L);
    push(L, Vector3(-v.x, -v.y, -v.z));
    return 1;
}

int equal(lua_State* L) {
    lua_pushboolean(L, value_copy_of<ScriptVector3>(L, 1) == value_copy_of<ScriptVector3>(L, 2));
    return 1;
}

bool less(const Vector3& a, const Vector3& b) {
    if (a.x != b.x)
        return a.x < b.x;
    if (a.y != b.y)
        return a.y < b.y;
    return a.z < b.z;
}

int less_than(lua_State* L) {
    lua_pushboolean(L, less(value_copy_of<ScriptVector3>(L, 1), value_copy_of<ScriptVector3>(L, 2)));
    return 1;
}

int less_equal(lua_State* L) {
    const Vector3 a = value_copy_of<ScriptVector3>(L, 1);
    const Vector3 b = value_copy_of<ScriptVector3>(L, 2);
    lua_pushboolean(L, less(a, b) || a == b);
    return 1;
}

// "x", "y", "z", 1, 2 or 3 read a component; any other key is looked up in
// the class table.
int index(lua_State* L) {
    const Vector3* v = script::values::value_bytes<ScriptVector3>(L, 1);
    const int type = lua_type(L, 2);
    if (type == LUA_TSTRING) {
        size_t length = 0;
        const char* key = lua_tolstring(L, 2, &length);
        if (length == 1 && key[0] >= 'x' && key[0] <= 'z') {
            lua_pushnumber(L, (*v)[key[0] - 'x']);
            return 1;
        }
    } else if (type == LUA_TNUMBER) {
        const lua_Integer i = lua_tointeger(L, 2);
        if (i >= 1 && i <= 3) {
            lua_pushnumber(L, (*v)[static_cast<int>(i - 1)]);
            return 1;
        }
    }
    script::values::push_class_field(L, ScriptVector3::class_index(), 2);
    return 1;
}

int ignore_write(lua_State*) { return 0; }

int spread(lua_State* L) {
    const Vector3 v = self_vector(L);
    push(L, ops::spread(v, std::min(std::fabs(number_argument(L, 2)), 89.0f)));
    return 1;
}

int random_orthogonal(lua_State* L) {
    push(L, ops::random_orthogonal(self_vector(L)));
    return 1;
}

int rotate_with(lua_State* L) {
    const Vector3 v = self_vector(L);
    push(L, ops::rotate_with(v, value_copy_of<ScriptGQuat>(L, 2)));
    return 1;
}

int angle(lua_State* L) {
    const Vector3 v = self_vector(L);
    lua_pushnumber(L, ops::angle_between(v, value_copy_of<ScriptVector3>(L, 2)));
    return 1;
}

int to_polar(lua_State* L) {
    Polar p;
    rect_to_polar(p, self_vector(L), Vector3());
    ScriptPolar::push_value(L, p);
    return 1;
}

int to_polar_with_reference(lua_State* L) {
    const Vector3 v = self_vector(L);
    const Vector3 forward = value_copy_of<ScriptVector3>(L, 2);
    const Vector3 up = value_copy_of<ScriptVector3>(L, 3);
    ScriptPolar::push_value(L, ops::to_polar_with_reference(v, forward, up));
    return 1;
}

} // namespace

void ScriptVector3::register_script_methods(script::ClassBinding<ScriptVector3>& binding) {
    lua_State* L = binding.state();
    script::values::set_class_constructor(L, binding.table(), lua_guarded<construct>);
    binding.function("__add", lua_guarded<add>);
    binding.function("__sub", lua_guarded<subtract>);
    binding.function("__mul", lua_guarded<multiply>);
    binding.function("__div", lua_guarded<divide>);
    binding.function("__unm", lua_guarded<negate>);
    binding.function("__eq", lua_guarded<equal>);
    binding.function("__lt", lua_guarded<less_than>);
    binding.function("__le", lua_guarded<less_equal>);
    binding.method<&ScriptVector3::script_length>("length");
    binding.method<&ScriptVector3::script_normalized>("normalized");
    binding.function("__index", lua_guarded<index>);
    binding.function("__newindex", lua_guarded<ignore_write>);
    binding.method<&ScriptVector3::with_x>("with_x");
    binding.method<&ScriptVector3::with_y>("with_y");
    binding.method<&ScriptVector3::with_z>("with_z");
    binding.method<&ScriptVector3::script_cross>("cross");
    binding.method<&ScriptVector3::script_dot>("dot");
    binding.function("spread", lua_guarded<spread>);
    binding.function("random_orthogonal", lua_guarded<random_orthogonal>);
    binding.function("rotate_with", lua_guarded<rotate_with>);
    binding.function("angle", lua_guarded<angle>);
    binding.function("to_polar", lua_guarded<to_polar>);
    binding.function("to_polar_with_reference", lua_guarded<to_polar_with_reference>);
}

} // namespace kvl
