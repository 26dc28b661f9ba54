#pragma once
// The script value "Rotation": a 16-byte userdata holding the quaternion
// x, y, z, w. Angles that scripts pass or read are degrees. The table
// "mrotation" (mrotation_library) changes a value in place.
#include "korvelx/script/binding/script_value.h"
#include "korvelx/utility/maths/gquat.h"

#include <cstdint>
#include <string>

namespace kvl {

class ScriptGQuat : public ScriptValue<ScriptGQuat, GQuat> {
public:
    static constexpr uint32_t TYPE_ID = 0x80A63668;
    static constexpr const char* TYPE_NAME = "Rotation";
    using Value = GQuat;

    ScriptGQuat() = default;
    ScriptGQuat(const GQuat& q) : ScriptValue(q) {}

    // Archive form: x, y, z, w as little-endian singles.
    void load(Archive& archive) override;
    void save(Archive& archive) const override;

    // "Rotation(yaw, pitch, roll)" in degrees.
    std::string script_text() const;

    static void register_script_methods(script::ClassBinding<ScriptGQuat>& binding);
    static void push_value(lua_State* L, const GQuat& q);
};

namespace script {

// The maths behind the Rotation functions and "mrotation"; angles in degrees.
namespace rotation_ops {

GQuat yaw_pitch_roll(float yaw, float pitch, float roll);
// Yaw, pitch and roll of q in degrees.
void to_yaw_pitch_roll(const GQuat& q, float& yaw, float& pitch, float& roll);
GQuat vector_rotation(const Vector3& axis, float degrees);
GQuat xyz(const Vector3& x, const Vector3& y, const Vector3& z);
// Looking along forward (the y axis) with up as the z axis.
GQuat look_at(const Vector3& forward, const Vector3& up);
// The rotation that takes a to b: b * a^-1.
GQuat rotation_difference(const GQuat& a, const GQuat& b);
// Row axis (0, 1 or 2) of the rotation's matrix.
Vector3 axis(const GQuat& q, int axis);

} // namespace rotation_ops

// The global table "mrotation".
void register_mrotation_library(lua_State* L);

} // namespace script

} // namespace kvl
