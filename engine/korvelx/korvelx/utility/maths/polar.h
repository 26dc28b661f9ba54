#pragma once
// Polar coordinates: distance, pitch (elevation above the x-y plane) and
// spin (angle in the x-y plane from +x toward +y), radians.
#include "korvelx/utility/maths/vector3.h"

#include <ostream>
#include <string>

namespace kvl {

struct Polar {
    float r = 0.0f;
    float pitch = 0.0f;
    float spin = 0.0f;

    constexpr Polar() = default;
    constexpr Polar(float r_, float pitch_, float spin_) : r(r_), pitch(pitch_), spin(spin_) {}
    bool operator==(const Polar& o) const { return r == o.r && pitch == o.pitch && spin == o.spin; }
};

inline bool nice(const Polar& p) { return nice(p.r) && nice(p.pitch) && nice(p.spin); }

// Both raise a check failure when the input or the result is not finite.
void rect_to_polar(Polar& out, const Vector3& point, const Vector3& origin);
void polar_to_rect(Vector3& out, const Polar& polar, const Vector3& origin);

// "Polar {r, pitch, spin}"
std::ostream& operator<<(std::ostream& out, const Polar& p);
std::string to_text(const Polar& p);

} // namespace kvl
