#include "korvelx/utility/maths/vector3.h"

#include "korvelx/utility/error.h"

#include <sstream>

namespace kvl {

Vector3 normalized(const Vector3& V) {
    KVL_CHECK(V.lensqr()>0.000001f);
    return V / V.length();
}

Vector3 normalized_or_zero(const Vector3& v) {
    const float length = v.length();
    if (length < 0.0001f)
        return Vector3();
    return v / length;
}

Vector3 triangle_normal(const Vector3& a, const Vector3& b, const Vector3& c) {
    return normalized_or_zero(cross(c - a, b - a));
}

std::ostream& operator<<(std::ostream& out, const Vector3& v) {
    return out << "(" << v.x << " ," << v.y << " ," << v.z << ")";
}

std::string to_text(const Vector3& v) {
    std::ostringstream out;
    out << v;
    return out.str();
}

} // namespace kvl
