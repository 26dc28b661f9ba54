#pragma once
// The script value "Vector3": a 12-byte userdata holding x, y and z. Its
// operators and methods make new values and field writes are ignored; the
// table "mvector3" (mvector3_library) changes a value in place.
#include "korvelx/script/binding/script_value.h"
#include "korvelx/utility/maths/gquat.h"
#include "korvelx/utility/maths/vector3.h"

#include <cstdint>
#include <string>

namespace kvl {

struct Polar;

class ScriptVector3 : public ScriptValue<ScriptVector3, Vector3> {
public:
    static constexpr uint32_t TYPE_ID = 0x02B4DAB5;
    static constexpr const char* TYPE_NAME = "Vector3";
    using Value = Vector3;

    ScriptVector3() = default;
    ScriptVector3(const Vector3& v) : ScriptValue(v) {}

    // Archive form: x, y, z as little-endian singles.
    void load(Archive& archive) override;
    void save(Archive& archive) const override;

    // "Vector3(x, y, z)"
    std::string script_text() const;

    static void register_script_methods(script::ClassBinding<ScriptVector3>& binding);
    static void push_value(lua_State* L, const Vector3& v);

    // The script methods that other value classes share.
    float script_length() const { return length(); }
    ScriptVector3 script_normalized() const;
    ScriptVector3 with_x(float value) const { return Vector3(value, y, z); }
    ScriptVector3 with_y(float value) const { return Vector3(x, value, z); }
    ScriptVector3 with_z(float value) const { return Vector3(x, y, value); }
    ScriptVector3 script_cross(const ScriptVector3& other) const { return cross(*this, other); }
    float script_dot(const ScriptVector3& other) const { return dot(*this, other); }
};

namespace script {

// The maths behind the Vector3 methods and "mvector3".
namespace vector3_ops {

// A random direction within angle degrees of v (used as given: the method caps it).
Vector3 spread(const Vector3& v, float angle_degrees);
Vector3 random_orthogonal(const Vector3& v);
// The angle between the directions in degrees; a zero vector gives 90.
float angle_between(const Vector3& a, const Vector3& b);
// x * X + y * Y + z * Z for the axes X, Y and Z of the rotation.
Vector3 rotate_with(const Vector3& v, const GQuat& rotation);
// a moved towards b by at most distance: b itself when it is that near.
Vector3 step_towards(const Vector3& a, const Vector3& b, float distance);
// v in the frame of forward and up, as polar; Polar(0, 0, 0) for a zero forward.
Polar to_polar_with_reference(const Vector3& v, const Vector3& forward, const Vector3& up);

} // namespace vector3_ops

// The global table "mvector3".
void register_mvector3_library(lua_State* L);

} // namespace script

} // namespace kvl
