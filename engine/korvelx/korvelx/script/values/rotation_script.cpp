#include "korvelx/script/values/rotation_script.h"

#include "korvelx/script/lua_boundary.h"
#include "korvelx/utility/files/little_endian.h"
#include "korvelx/script/values/value_support.h"
#include "korvelx/script/values/vector3_script.h"
#include "korvelx/utility/maths/angles.h"

namespace kvl {

using script::values::number_argument;
using script::values::value_copy_of;

void ScriptGQuat::load(Archive& archive) {
    float q[4];
    read_floats_le(archive, q, 4);
    *static_cast<GQuat*>(this) = GQuat(q[0], q[1], q[2], q[3]);
}

void ScriptGQuat::save(Archive& archive) const {
    const float q[4] = {x, y, z, w};
    write_floats_le(archive, q, 4);
}

std::string ScriptGQuat::script_text() const {
    using script::values::float_text;
    float yaw, pitch, roll;
    script::rotation_ops::to_yaw_pitch_roll(*this, yaw, pitch, roll);
    return "Rotation(" + float_text(yaw) + ", " + float_text(pitch) + ", " + float_text(roll) + ")";
}

void ScriptGQuat::push_value(lua_State* L, const GQuat& q) { script::values::push_new_value<ScriptGQuat>(L, q); }

namespace script::rotation_ops {

using values::normalized_vector;

GQuat yaw_pitch_roll(float yaw, float pitch, float roll) {
    Matrix4 m;
    m.set_rotation_euler(degrees_to_radians(yaw), degrees_to_radians(pitch), degrees_to_radians(roll));
    return GQuat::from_matrix(m);
}

void to_yaw_pitch_roll(const GQuat& q, float& yaw, float& pitch, float& roll) {
    q.to_matrix().to_yaw_pitch_roll(yaw, pitch, roll);
    yaw *= values::RADIANS_TO_DEGREES;
    pitch *= values::RADIANS_TO_DEGREES;
    roll *= values::RADIANS_TO_DEGREES;
}

GQuat vector_rotation(const Vector3& axis, float degrees) {
    return GQuat::from_axis_angle(normalized_vector(axis), degrees_to_radians(degrees));
}

namespace {
GQuat from_rows(const Vector3& x, const Vector3& y, const Vector3& z) {
    Matrix4 m = Matrix4::identity();
    m.set_row(0, x);
    m.set_row(1, y);
    m.set_row(2, z);
    return GQuat::from_matrix(m);
}
} // namespace

GQuat xyz(const Vector3& x, const Vector3& y, const Vector3& z) {
    return from_rows(normalized_vector(x), normalized_vector(y), normalized_vector(z));
}

GQuat look_at(const Vector3& forward, const Vector3& up) {
    const Vector3 f = normalized_vector(forward);
    Vector3 u = normalized_vector(up);
    // Up made orthogonal to forward, not normalised again.
    u = u - f * dot(u, f);
    return from_rows(cross(f, u), f, u);
}

GQuat rotation_difference(const GQuat& a, const GQuat& b) { return b * a.invert(); }

Vector3 axis(const GQuat& q, int axis) { return q.to_matrix().row(axis); }

} // namespace script::rotation_ops

namespace {

namespace ops = script::rotation_ops;

const GQuat& self_rotation(lua_State* L) { return script::value_argument<ScriptGQuat>(L, 1); }

void push(lua_State* L, const GQuat& q) { ScriptGQuat::push_value(L, q); }

bool is_vector(lua_State* L, int index) { return script::is_value<ScriptVector3>(L, index); }

Vector3 vector_at(lua_State* L, int index) { return value_copy_of<ScriptVector3>(L, index); }

// The class table comes first; the forms are told apart by Lua type and the
// Vector3 class test.
int construct(lua_State* L) {
    GQuat result;
    if (lua_type(L, 2) == LUA_TNUMBER) {
        result = ops::yaw_pitch_roll(number_argument(L, 2), number_argument(L, 3), number_argument(L, 4));
    } else if (is_vector(L, 2) && lua_type(L, 3) == LUA_TNUMBER) {
        result = ops::vector_rotation(vector_at(L, 2), number_argument(L, 3));
    } else if (is_vector(L, 2) && is_vector(L, 3) && is_vector(L, 4)) {
        result = ops::xyz(vector_at(L, 2), vector_at(L, 3), vector_at(L, 4));
    } else if (is_vector(L, 2) && is_vector(L, 3) && lua_isnoneornil(L, 4)) {
        result = ops::look_at(vector_at(L, 2), vector_at(L, 3));
    }
    push(L, result);
    return 1;
}

// Two rotations only: anything else is a script error.
int multiply(lua_State* L) {
    push(L, value_copy_of<ScriptGQuat>(L, 1) * value_copy_of<ScriptGQuat>(L, 2));
    return 1;
}

int equal(lua_State* L) {
    lua_pushboolean(L, value_copy_of<ScriptGQuat>(L, 1) == value_copy_of<ScriptGQuat>(L, 2));
    return 1;
}

int inverse(lua_State* L) {
    push(L, self_rotation(L).invert());
    return 1;
}

template <int Which>
int angle(lua_State* L) {
    float angles[3];
    ops::to_yaw_pitch_roll(self_rotation(L), angles[0], angles[1], angles[2]);
    lua_pushnumber(L, angles[Which]);
    return 1;
}

template <int Axis>
int axis(lua_State* L) {
    ScriptVector3::push_value(L, ops::axis(self_rotation(L), Axis));
    return 1;
}

int method_slerp(lua_State* L) {
    const GQuat a = self_rotation(L);
    push(L, GQuat::slerp(a, value_copy_of<ScriptGQuat>(L, 2), number_argument(L, 3)));
    return 1;
}

// Class functions: argument 1 (the class table or a value) is ignored.
int class_yaw_pitch_roll(lua_State* L) {
    push(L, ops::yaw_pitch_roll(number_argument(L, 2), number_argument(L, 3), number_argument(L, 4)));
    return 1;
}

int class_vector_rotation(lua_State* L) {
    push(L, ops::vector_rotation(vector_at(L, 2), number_argument(L, 3)));
    return 1;
}

int class_rotation_difference(lua_State* L) {
    push(L, ops::rotation_difference(value_copy_of<ScriptGQuat>(L, 2), value_copy_of<ScriptGQuat>(L, 3)));
    return 1;
}

int class_xyz(lua_State* L) {
    push(L, ops::xyz(vector_at(L, 2), vector_at(L, 3), vector_at(L, 4)));
    return 1;
}

// (forward, up) or (from, to, up).
int class_look_at(lua_State* L) {
    if (lua_isnoneornil(L, 4))
        push(L, ops::look_at(vector_at(L, 2), vector_at(L, 3)));
    else
        push(L, ops::look_at(vector_at(L, 3) - vector_at(L, 2), vector_at(L, 4)));
    return 1;
}

} // namespace

void ScriptGQuat::register_script_methods(script::ClassBinding<ScriptGQuat>& binding) {
    script::values::set_class_constructor(binding.state(), binding.table(), lua_guarded<construct>);
    binding.function("__mul", lua_guarded<multiply>);
    binding.function("__eq", lua_guarded<equal>);
    binding.function("inverse", lua_guarded<inverse>);
    binding.function("yaw", lua_guarded<angle<0>>);
    binding.function("pitch", lua_guarded<angle<1>>);
    binding.function("roll", lua_guarded<angle<2>>);
    binding.function("x", lua_guarded<axis<0>>);
    binding.function("y", lua_guarded<axis<1>>);
    binding.function("z", lua_guarded<axis<2>>);
    binding.function("slerp", lua_guarded<method_slerp>);
    binding.function("yaw_pitch_roll", lua_guarded<class_yaw_pitch_roll>);
    binding.function("vector_rotation", lua_guarded<class_vector_rotation>);
    binding.function("rotation_difference", lua_guarded<class_rotation_difference>);
    binding.function("xyz", lua_guarded<class_xyz>);
    binding.function("look_at", lua_guarded<class_look_at>);
}

} // namespace kvl
