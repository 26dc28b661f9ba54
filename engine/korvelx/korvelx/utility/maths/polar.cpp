#include "korvelx/utility/maths/polar.h"

#include "korvelx/utility/error.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace kvl {

void rect_to_polar(Polar& out, const Vector3& point, const Vector3& origin) {
    const Vector3 v = point - origin;
    KVL_CHECK_MSG(nice(v), "rect_to_polar " + to_text(v));
    Polar p;
    p.r = v.length();
    if (p.r != 0.0f) {
        p.pitch = std::asin(std::clamp(v.z / p.r, -1.0f, 1.0f));
        p.spin = std::atan2(v.y, v.x);
    }
    KVL_CHECK_MSG(nice(p), "rect_to_polar " + to_text(p));
    out = p;
}

void polar_to_rect(Vector3& out, const Polar& p, const Vector3& origin) {
    KVL_CHECK_MSG(nice(p), "polar_to_rect " + to_text(p));
    const float cos_pitch = std::cos(p.pitch);
    const Vector3 v(p.r * std::cos(p.spin) * cos_pitch, p.r * std::sin(p.spin) * cos_pitch, p.r * std::sin(p.pitch));
    KVL_CHECK_MSG(nice(v), "polar_to_rect " + to_text(v));
    out = origin + v;
}

std::ostream& operator<<(std::ostream& out, const Polar& p) {
    return out << "Polar {" << p.r << ", " << p.pitch << ", " << p.spin << "}";
}

std::string to_text(const Polar& p) {
    std::ostringstream out;
    out << p;
    return out.str();
}

} // namespace kvl
