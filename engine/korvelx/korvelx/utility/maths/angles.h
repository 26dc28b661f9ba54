#pragma once
// Degree and radian conversion in single precision, with the engine's constants.

namespace kvl {

inline constexpr float PI = 3.1415927f;

inline float degrees_to_radians(float degrees) { return degrees * 0.0055555557f * 3.1415927f; }
inline float radians_to_degrees(float radians) { return radians * 57.295776f; }

} // namespace kvl
