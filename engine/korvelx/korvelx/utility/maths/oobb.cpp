#include "korvelx/utility/maths/oobb.h"

#include <cfloat>
#include <cmath>

namespace kvl {

void OOBB::set_from_box(const Vector3& min, const Vector3& max, const Matrix4& transform) {
    _transform = transform;
    _transform.set_row(3, transform.transform_point((min + max) * 0.5f));
    _half_extents = (max - min) * 0.5f;
}

Vector3 OOBB::corner(int k) const {
    const float sx = (k & 4) ? 1.0f : -1.0f;
    const float sy = (k & 2) ? 1.0f : -1.0f;
    const float sz = (k & 1) ? 1.0f : -1.0f;
    return centre() + axis(0) * (sx * _half_extents.x) + axis(1) * (sy * _half_extents.y) +
           axis(2) * (sz * _half_extents.z);
}

int OOBB::classify_plane(const Vector3& point, const Vector3& normal) const {
    int in_front = 0;
    for (int k = 0; k < 8; ++k)
        if (dot(normal, corner(k) - point) > 0.0f)
            ++in_front;
    return in_front == 8 ? 0 : (in_front == 0 ? 1 : 2);
}

void OOBB::clip_to_plane(const Vector3& point, const Vector3& normal, std::vector<Vector3>& out) const {
    for (int k = 0; k < 8; ++k) {
        const Vector3 ck = corner(k);
        const bool k_front = dot(normal, ck - point) > 0.0f;
        if (k_front)
            out.push_back(ck);
        for (int bit = 1; bit <= 4; bit <<= 1) {
            if (k & bit)
                continue;
            const Vector3 cj = corner(k | bit);
            const bool j_front = dot(normal, cj - point) > 0.0f;
            if (k_front == j_front)
                continue;
            const float denominator = dot(normal, cj - ck);
            const float t = denominator == 0.0f ? 0.0f : dot(normal, point - ck) / denominator;
            out.push_back(ck + (cj - ck) * t);
        }
    }
}

void OOBB::draw(LineSink& lines, uint32_t argb) const {
    for (int k = 0; k < 7; ++k)
        for (int bit = 1; bit <= 4; bit <<= 1)
            if (!(k & bit))
                lines.add_line(corner(k), corner(k | bit), argb);
}

std::array<Vector3, 4> OOBB::quad_on_plane(const Vector3& d) const {
    int least = 0;
    float least_alignment = std::fabs(dot(axis(0), d));
    for (int i = 1; i < 3; ++i) {
        const float alignment = std::fabs(dot(axis(i), d));
        if (alignment < least_alignment) {
            least = i;
            least_alignment = alignment;
        }
    }
    const Vector3 a = axis(least);
    const Vector3 u1 = normalized_or_zero(a - d * dot(a, d));
    const Vector3 u2 = cross(d, u1);

    float min1 = FLT_MAX, max1 = -FLT_MAX, min2 = FLT_MAX, max2 = -FLT_MAX, depth = FLT_MAX;
    for (int k = 0; k < 8; ++k) {
        const Vector3 c = corner(k);
        const float p1 = dot(c, u1), p2 = dot(c, u2), pd = dot(c, d);
        min1 = std::fmin(min1, p1);
        max1 = std::fmax(max1, p1);
        min2 = std::fmin(min2, p2);
        max2 = std::fmax(max2, p2);
        depth = std::fmin(depth, pd);
    }
    const Vector3 base = d * depth;
    return {base + u1 * min1 + u2 * min2, base + u1 * min1 + u2 * max2, base + u1 * max1 + u2 * max2,
            base + u1 * max1 + u2 * min2};
}

OOBBHit OOBB::raycast(const Vector3& from, const Vector3& to) const {
    const Vector3 c = centre();
    Vector3 local, delta;
    for (int i = 0; i < 3; ++i) {
        local[i] = dot(from - c, axis(i));
        delta[i] = dot(to - c, axis(i)) - local[i];
    }
    OOBBHit result;
    bool inside = true;
    for (int i = 0; i < 3; ++i)
        if (local[i] < -_half_extents[i] || local[i] > _half_extents[i])
            inside = false;
    if (inside) {
        result.hit = true;
        result.point = from;
        result.normal = normalized_or_zero(from - c);
        return result;
    }

    float best = 1.0001f;
    Vector3 best_local, best_normal;
    for (int i = 0; i < 3; ++i) {
        if (delta[i] == 0.0f)
            continue;
        for (float s : {-1.0f, 1.0f}) {
            const float t = (s * _half_extents[i] - local[i]) / delta[i];
            if (!(t >= 0.0f && t <= best))
                continue;
            const Vector3 p = local + delta * t;
            const int j = (i + 1) % 3, k = (i + 2) % 3;
            if (p[j] < -_half_extents[j] || p[j] > _half_extents[j] || p[k] < -_half_extents[k] ||
                p[k] > _half_extents[k])
                continue;
            best = t;
            best_local = p;
            best_normal = Vector3();
            best_normal[i] = s;
        }
    }
    if (best <= 1.0f) {
        result.hit = true;
        result.point = axis(0) * best_local.x + axis(1) * best_local.y + axis(2) * best_local.z + c;
        result.normal = axis(0) * best_normal.x + axis(1) * best_normal.y + axis(2) * best_normal.z;
    }
    return result;
}

float OOBB::separation_along(const OOBB& other, const Vector3& axis_) const {
    if (axis_.lensqr() == 0.0f)
        return -FLT_MAX;
    float ra = 0.0f, rb = 0.0f;
    for (int i = 0; i < 3; ++i) {
        ra += std::fabs(dot(axis(i), axis_) * _half_extents[i]);
        rb += std::fabs(dot(other.axis(i), axis_) * other._half_extents[i]);
    }
    return std::fabs(dot(centre() - other.centre(), axis_)) - ra - rb;
}

float OOBB::principal_distance(const OOBB& other) const {
    float largest = -FLT_MAX;
    for (int i = 0; i < 3; ++i) {
        largest = std::fmax(largest, separation_along(other, axis(i)));
        largest = std::fmax(largest, separation_along(other, other.axis(i)));
    }
    largest = std::fmax(largest, separation_along(other, normalized_or_zero(other.centre() - centre())));
    return largest;
}

} // namespace kvl
