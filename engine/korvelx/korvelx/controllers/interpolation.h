#pragma once
// The interpolations that keyed controllers apply between the two keys of a
// bracket: u is the position in the bracket (0 to 1), interval its length in
// seconds. Nothing here allocates.
#include "korvelx/utility/maths/gquat.h"
#include "korvelx/utility/maths/vector2.h"
#include "korvelx/utility/maths/vector3.h"

namespace kvl {

// The value part of a Bezier key: the value and the slopes (per second) of
// the segments that end and start at the key. For rotations the slopes are
// the two inner control quaternions.
template <typename V>
struct BezierValue {
    V value{};
    V in{};
    V out{};
};

inline float lerp(float a, float b, float u) { return (1.0f - u) * a + u * b; }

inline Vector3 lerp(const Vector3& a, const Vector3& b, float u) {
    return {a.x * (1.0f - u) + b.x * u, a.y * (1.0f - u) + b.y * u, a.z * (1.0f - u) + b.z * u};
}

// Along the shorter arc, plain weights 1 - u and u for nearly equal rotations.
inline GQuat slerp(const GQuat& a, const GQuat& b, float u) { return GQuat::slerp_with_spins(a, b, u, 0); }

// The cubic through the lower value and the upper value, its inner points
// set by the lower key's out-slope and the upper key's in-slope over a third
// of the interval.
template <typename V>
V bezier(const BezierValue<V>& lower, const BezierValue<V>& upper, float u, float interval) {
    const float d = interval * 0.33333334f;
    const V p0 = lower.value;
    const V p1 = lower.value + lower.out * d;
    const V p2 = upper.value - upper.in * d;
    const V p3 = upper.value;
    const float e = 1.0f - u;
    return (p1 * (3.0f * u) + p0 * e) * (e * e) + (p2 * (3.0f * e) + p3 * u) * (u * u);
}

// De Casteljau on the sphere: every step of the construction is a slerp.
inline GQuat spherical_bezier(const BezierValue<GQuat>& lower, const BezierValue<GQuat>& upper, float u) {
    const GQuat a = slerp(lower.value, lower.out, u);
    const GQuat b = slerp(lower.out, upper.in, u);
    const GQuat c = slerp(upper.in, upper.value, u);
    const GQuat d = slerp(a, b, u);
    const GQuat e = slerp(b, c, u);
    return slerp(d, e, u);
}

} // namespace kvl
