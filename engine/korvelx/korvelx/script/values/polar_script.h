#pragma once
// The script value "Polar": a 12-byte userdata holding radius, pitch and spin.
// Angles are stored in radians and seen by scripts in degrees; the value is
// read-only through its class.
#include "korvelx/script/binding/script_value.h"
#include "korvelx/utility/maths/polar.h"

#include <cstdint>
#include <string>

namespace kvl {

class ScriptPolar : public ScriptValue<ScriptPolar, Polar> {
public:
    static constexpr uint32_t TYPE_ID = 0xE266CFD6;
    static constexpr const char* TYPE_NAME = "Polar";
    using Value = Polar;

    ScriptPolar() = default;
    ScriptPolar(const Polar& p) : ScriptValue(p) {}

    // Archive form: r, pitch and spin (radians) as little-endian singles.
    void load(Archive& archive) override;
    void save(Archive& archive) const override;

    // "Polar(r, pitch, spin)", the angles in degrees.
    std::string script_text() const;

    static void register_script_methods(script::ClassBinding<ScriptPolar>& binding);
    static void push_value(lua_State* L, const Polar& p);
};

namespace script::polar_ops {

// spin moved by whole turns to within pi of reference. A spin or reference
// that is not finite is returned unchanged.
float spin_near(float spin, float reference);
// a - b with the spin difference in [-pi, pi].
Polar difference(const Polar& a, const Polar& b);
// The inverse of the Vector3 method "to_polar_with_reference".
Vector3 to_vector_with_reference(const Polar& p, const Vector3& forward, const Vector3& up);

} // namespace script::polar_ops

} // namespace kvl
