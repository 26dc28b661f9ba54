#include "particlesystem/rotation_from_normal.h"

#include <cmath>

namespace effects_tng {

kvl::Matrix4 rotation_from_normal(const kvl::Vector3& normal) {
    kvl::Matrix4 rows = kvl::Matrix4::identity();
    const float n[3] = {normal.x, normal.y, normal.z};
    // The component of least magnitude is zeroed and the other two swapped
    // with one negated: a vector perpendicular to n whatever its direction.
    int k = std::fabs(n[1]) < std::fabs(n[0]) ? 1 : 0;
    const int i = 1 - k;
    if (std::fabs(n[2]) < std::fabs(n[k]))
        k = 2;
    const int j = 3 - i - k;
    float p[3];
    p[k] = 0.0f;
    p[i] = n[j];
    p[j] = -n[i];
    const float length = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    kvl::Vector3 x(0.0f, 0.0f, 0.0f);
    if (length >= 0.0001f)
        x = kvl::Vector3(p[0] / length, p[1] / length, p[2] / length);
    const kvl::Vector3 y(normal.y * x.z - normal.z * x.y, normal.z * x.x - normal.x * x.z,
                         normal.x * x.y - normal.y * x.x);
    const kvl::Vector3 axes[3] = {x, y, normal};
    for (int r = 0; r < 3; ++r) {
        rows.m[r][0] = axes[r].x;
        rows.m[r][1] = axes[r].y;
        rows.m[r][2] = axes[r].z;
        rows.m[r][3] = 0.0f;
    }
    return rows;
}

} // namespace effects_tng
