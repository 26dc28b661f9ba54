#pragma once
// The engine's 3-D vector: positions in centimetres, z up.
#include "korvelx/utility/maths/nice.h"

#include <cmath>
#include <ostream>
#include <string>

namespace kvl {

struct Vector3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    constexpr Vector3() = default;
    constexpr Vector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

    float lensqr() const { return x * x + y * y + z * z; }
    float length() const { return std::sqrt(x * x + y * y + z * z); }

    float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }

    // Subtracting from -0.0 flips the sign of a zero component too.
    Vector3 operator-() const { return {-0.0f - x, -0.0f - y, -0.0f - z}; }
    Vector3 operator+(const Vector3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vector3 operator-(const Vector3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vector3 operator*(float s) const { return {x * s, y * s, z * s}; }
    Vector3 operator/(float s) const { return {x / s, y / s, z / s}; }
    Vector3& operator+=(const Vector3& o) { return *this = *this + o; }
    Vector3& operator-=(const Vector3& o) { return *this = *this - o; }
    Vector3& operator*=(float s) { return *this = *this * s; }

    bool operator==(const Vector3& o) const { return x == o.x && y == o.y && z == o.z; }
    bool operator!=(const Vector3& o) const { return !(*this == o); }
};

inline Vector3 operator*(float s, const Vector3& v) { return v * s; }

inline float dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

inline Vector3 cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Per-component product.
inline Vector3 multiply(const Vector3& a, const Vector3& b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }

// The unit vector; raises a check failure when the squared length is not above 0.000001.
Vector3 normalized(const Vector3& V);

// The unit vector, or the zero vector when the length is below 0.0001.
Vector3 normalized_or_zero(const Vector3& v);

// (c - a) x (b - a) normalised; zero when that cross product is shorter than 0.0001.
Vector3 triangle_normal(const Vector3& a, const Vector3& b, const Vector3& c);

inline bool nice(const Vector3& v) { return nice(v.x) && nice(v.y) && nice(v.z); }

// "(x ,y ,z)" with the stream's number format.
std::ostream& operator<<(std::ostream& out, const Vector3& v);
std::string to_text(const Vector3& v);

} // namespace kvl
