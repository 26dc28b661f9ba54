#include "korvelx/script/values/polar_script.h"

#include "korvelx/script/lua_boundary.h"
#include "korvelx/utility/files/little_endian.h"
#include "korvelx/script/values/value_support.h"
#include "korvelx/script/values/vector3_script.h"

#include <cmath>

namespace kvl {

using script::values::DEGREES_TO_RADIANS;
using script::values::number_argument;
using script::values::RADIANS_TO_DEGREES;
using script::values::value_copy_of;

void ScriptPolar::load(Archive& archive) {
    float p[3];
    read_floats_le(archive, p, 3);
    *static_cast<Polar*>(this) = Polar(p[0], p[1], p[2]);
}

void ScriptPolar::save(Archive& archive) const {
    const float p[3] = {r, pitch, spin};
    write_floats_le(archive, p, 3);
}

std::string ScriptPolar::script_text() const {
    using script::values::float_text;
    return "Polar(" + float_text(r) + ", " + float_text(pitch * RADIANS_TO_DEGREES) + ", " +
           float_text(spin * RADIANS_TO_DEGREES) + ")";
}

void ScriptPolar::push_value(lua_State* L, const Polar& p) { script::values::push_new_value<ScriptPolar>(L, p); }

namespace script::polar_ops {

using values::TWO_PI;
using values::VALUE_PI;

float spin_near(float spin, float reference) {
    if (!std::isfinite(spin) || !std::isfinite(reference))
        return spin;
    // Far away, adding 2 pi one turn at a time would take for ever (or change
    // nothing at all): move by the whole number of turns at once, computed
    // exactly in double precision.
    const double distance = static_cast<double>(spin) - static_cast<double>(reference);
    if (std::fabs(distance) > 8.0 * static_cast<double>(TWO_PI))
        spin = static_cast<float>(static_cast<double>(reference) +
                                  std::remainder(distance, static_cast<double>(TWO_PI)));
    for (int i = 0; i < 16 && spin < reference - VALUE_PI; ++i)
        spin += TWO_PI;
    for (int i = 0; i < 16 && spin > reference + VALUE_PI; ++i)
        spin -= TWO_PI;
    return spin;
}

Polar difference(const Polar& a, const Polar& b) {
    return Polar(a.r - b.r, a.pitch - b.pitch, spin_near(a.spin, b.spin) - b.spin);
}

Vector3 to_vector_with_reference(const Polar& p, const Vector3& forward, const Vector3& up) {
    const Vector3 f = values::normalized_vector(forward);
    if (f == Vector3())
        return Vector3();
    const Vector3 u = values::normalized_vector(up - f * dot(f, up));
    // A zero u leaves s zero too: no fallback frame here.
    const Vector3 s = cross(u, f);
    Vector3 local;
    polar_to_rect(local, p, Vector3());
    return f * local.x + s * local.y + u * local.z;
}

} // namespace script::polar_ops

namespace {

const Polar& self_polar(lua_State* L) { return script::value_argument<ScriptPolar>(L, 1); }

void push(lua_State* L, const Polar& p) { ScriptPolar::push_value(L, p); }

bool is_polar(lua_State* L, int index) { return script::is_value<ScriptPolar>(L, index); }

int construct(lua_State* L) {
    push(L, Polar(number_argument(L, 2), number_argument(L, 3) * DEGREES_TO_RADIANS,
                  number_argument(L, 4) * DEGREES_TO_RADIANS));
    return 1;
}

int add(lua_State* L) {
    const Polar a = value_copy_of<ScriptPolar>(L, 1);
    const Polar b = value_copy_of<ScriptPolar>(L, 2);
    push(L, Polar(a.r + b.r, a.pitch + b.pitch, a.spin + b.spin));
    return 1;
}

int subtract(lua_State* L) {
    push(L, script::polar_ops::difference(value_copy_of<ScriptPolar>(L, 1), value_copy_of<ScriptPolar>(L, 2)));
    return 1;
}

Polar scaled(const Polar& p, float s) { return Polar(p.r * s, p.pitch * s, p.spin * s); }

// Polar and number in either order; every other pair gives Polar(0, 0, 0).
int multiply(lua_State* L) {
    Polar result;
    if (is_polar(L, 1) && lua_type(L, 2) == LUA_TNUMBER)
        result = scaled(value_copy_of<ScriptPolar>(L, 1), number_argument(L, 2));
    else if (lua_type(L, 1) == LUA_TNUMBER && is_polar(L, 2))
        result = scaled(value_copy_of<ScriptPolar>(L, 2), number_argument(L, 1));
    push(L, result);
    return 1;
}

// No test for zero: a zero divisor gives infinite or NaN components.
int divide(lua_State* L) {
    Polar result;
    if (is_polar(L, 1) && lua_type(L, 2) == LUA_TNUMBER)
        result = scaled(value_copy_of<ScriptPolar>(L, 1), 1.0f / number_argument(L, 2));
    push(L, result);
    return 1;
}

int equal(lua_State* L) {
    lua_pushboolean(L, value_copy_of<ScriptPolar>(L, 1) == value_copy_of<ScriptPolar>(L, 2));
    return 1;
}

bool less(const Polar& a, const Polar& b) {
    if (a.r != b.r)
        return a.r < b.r;
    if (a.pitch != b.pitch)
        return a.pitch < b.pitch;
    return a.spin < b.spin;
}

int less_than(lua_State* L) {
    lua_pushboolean(L, less(value_copy_of<ScriptPolar>(L, 1), value_copy_of<ScriptPolar>(L, 2)));
    return 1;
}

int less_equal(lua_State* L) {
    const Polar a = value_copy_of<ScriptPolar>(L, 1);
    const Polar b = value_copy_of<ScriptPolar>(L, 2);
    lua_pushboolean(L, a == b || less(a, b));
    return 1;
}

// "r", "pitch" and "spin" (degrees); any other key, as text, is looked up in
// the class table.
int index(lua_State* L) {
    const Polar p = value_copy_of<ScriptPolar>(L, 1);
    const std::string key = script::values::key_text(L, 2);
    if (key == "r") {
        lua_pushnumber(L, p.r);
    } else if (key == "pitch") {
        lua_pushnumber(L, p.pitch * RADIANS_TO_DEGREES);
    } else if (key == "spin") {
        lua_pushnumber(L, p.spin * RADIANS_TO_DEGREES);
    } else {
        lua_pushlstring(L, key.data(), key.size());
        script::values::push_class_field(L, ScriptPolar::class_index(), lua_gettop(L));
    }
    return 1;
}

int ignore_write(lua_State*) { return 0; }

int with_r(lua_State* L) {
    Polar p = self_polar(L);
    p.r = number_argument(L, 2);
    push(L, p);
    return 1;
}

int with_pitch(lua_State* L) {
    Polar p = self_polar(L);
    p.pitch = number_argument(L, 2) * DEGREES_TO_RADIANS;
    push(L, p);
    return 1;
}

int with_spin(lua_State* L) {
    Polar p = self_polar(L);
    p.spin = number_argument(L, 2) * DEGREES_TO_RADIANS;
    push(L, p);
    return 1;
}

int to_vector(lua_State* L) {
    Vector3 v;
    polar_to_rect(v, self_polar(L), Vector3());
    ScriptVector3::push_value(L, v);
    return 1;
}

int to_vector_with_reference(lua_State* L) {
    const Polar p = self_polar(L);
    const Vector3 forward = value_copy_of<ScriptVector3>(L, 2);
    const Vector3 up = value_copy_of<ScriptVector3>(L, 3);
    ScriptVector3::push_value(L, script::polar_ops::to_vector_with_reference(p, forward, up));
    return 1;
}

} // namespace

void ScriptPolar::register_script_methods(script::ClassBinding<ScriptPolar>& binding) {
    script::values::set_class_constructor(binding.state(), binding.table(), lua_guarded<construct>);
    binding.function("__add", lua_guarded<add>);
    binding.function("__sub", lua_guarded<subtract>);
    binding.function("__mul", lua_guarded<multiply>);
    binding.function("__div", lua_guarded<divide>);
    binding.function("__eq", lua_guarded<equal>);
    binding.function("__lt", lua_guarded<less_than>);
    binding.function("__le", lua_guarded<less_equal>);
    binding.function("__index", lua_guarded<index>);
    binding.function("__newindex", lua_guarded<ignore_write>);
    binding.function("with_r", lua_guarded<with_r>);
    binding.function("with_pitch", lua_guarded<with_pitch>);
    binding.function("with_spin", lua_guarded<with_spin>);
    binding.function("to_vector", lua_guarded<to_vector>);
    binding.function("to_vector_with_reference", lua_guarded<to_vector_with_reference>);
}

} // namespace kvl
