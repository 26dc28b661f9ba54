#pragma once
// The sample's camera as a test sees it, to find where world points fall in
// a screenshot: an eye, a target, z up and the field of view across the
// screen's width.
#include <array>
#include <cmath>
#include <cstdint>

namespace sample_view_camera {

using Vec = std::array<double, 3>;

inline double dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline Vec add(const Vec& a, const Vec& b, double s = 1.0) { return {a[0] + s * b[0], a[1] + s * b[1], a[2] + s * b[2]}; }
inline Vec cross(const Vec& a, const Vec& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline Vec unit(const Vec& a) {
    const double length = std::sqrt(dot(a, a));
    return {a[0] / length, a[1] / length, a[2] / length};
}

// The camera as the test sees it: it stands at the eye, looks at the target
// with the world's z up, and opens `fov` degrees across the screen's width.
struct TestCamera {
    Vec eye{}, forward{}, right{}, up{};
    double half_width = 0, half_height = 0;
    uint32_t width = 0, height = 0;

    TestCamera(const Vec& eye_at, const Vec& target, double fov_degrees, uint32_t w, uint32_t h)
        : eye(eye_at), width(w), height(h) {
        forward = unit(add(target, eye_at, -1.0));
        right = unit(cross(forward, {0, 0, 1}));
        up = cross(right, forward);
        half_width = std::tan(fov_degrees * M_PI / 360.0);
        half_height = half_width * double(h) / double(w);
    }
    // The pixel a world point falls in, from the top left.
    std::array<long, 2> pixel(const Vec& point) const {
        const Vec d = add(point, eye, -1.0);
        const double depth = dot(d, forward);
        const double x = dot(d, right) / (depth * half_width), y = dot(d, up) / (depth * half_height);
        return {long(std::floor((x + 1.0) * 0.5 * width)), long(std::floor((1.0 - y) * 0.5 * height))};
    }
    // The ray through the pixel's centre.
    Vec ray(long x, long y) const {
        const double sx = (x + 0.5) / width * 2.0 - 1.0, sy = 1.0 - (y + 0.5) / height * 2.0;
        return unit(add(add(forward, right, sx * half_width), up, sy * half_height));
    }
};

} // namespace sample_view_camera
