#include "korvelx/utility/maths/triangle_geometry.h"

#include <algorithm>

namespace kvl {

Vector3 closest_point_on_triangle(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& point) {
    const Vector3 n = triangle_normal(a, b, c);
    Vector3 p = point - n * dot(n, point - a);
    const Vector3* edges[3][3] = {{&a, &b, &c}, {&b, &c, &a}, {&c, &a, &b}};
    for (const auto& edge : edges) {
        const Vector3& e = *edge[0];
        const Vector3& f = *edge[1];
        const Vector3& g = *edge[2];
        const Vector3 ef = f - e;
        if (dot(cross(g - e, ef), cross(p - e, ef)) > 0.0f)
            continue;
        const float length_sqr = ef.lensqr();
        const float t = length_sqr == 0.0f ? 0.0f : std::clamp(dot(p - e, ef) / length_sqr, 0.0f, 1.0f);
        p = e + ef * t;
    }
    return p;
}

} // namespace kvl
