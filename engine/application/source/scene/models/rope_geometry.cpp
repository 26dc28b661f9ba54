#include "scene/models/rope_geometry.h"

#include "korvelx/utility/maths/nice.h"

#include <algorithm>
#include <cmath>

void RopeMesh::clear() {
    positions.clear();
    normals.clear();
    tangents.clear();
    binormals.clear();
    uvs.clear();
    indices.clear();
}

namespace {
namespace rope_geometry_detail {

using kvl::Vector3;

struct Quat {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;
};

Quat hamilton(const Quat& a, const Quat& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// The axis is used as it is, not normalised.
Quat from_axis_angle(const Vector3& axis, float angle) {
    const float s = std::sin(angle / 2.0f);
    return {axis.x * s, axis.y * s, axis.z * s, std::cos(angle / 2.0f)};
}

Vector3 rotate(const Quat& q, const Vector3& v) {
    const Quat r = hamilton(hamilton(q, {v.x, v.y, v.z, 0.0f}), {-q.x, -q.y, -q.z, q.w});
    return {r.x, r.y, r.z};
}

float rope_dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vector3 rope_cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float rope_length(const Vector3& v) { return std::sqrt(rope_dot(v, v)); }
// Shorter than 0.0001: zero.
Vector3 rope_normalise(const Vector3& v) {
    const float l = rope_length(v);
    return l < 0.0001f ? Vector3(0.0f, 0.0f, 0.0f) : Vector3(v.x / l, v.y / l, v.z / l);
}
Vector3 rope_add(const Vector3& a, const Vector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vector3 rope_sub(const Vector3& a, const Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float safe_acos(float c) { return std::acos(std::clamp(c, -1.0f, 1.0f)); }

// The axis for a half turn: perpendicular to dir.
Vector3 half_turn_axis(const Vector3& dir) {
    const float m[3] = {std::fabs(dir.x), std::fabs(dir.y), std::fabs(dir.z)};
    const float d[3] = {dir.x, dir.y, dir.z};
    int smallest = 0;
    for (int k = 1; k < 3; ++k)
        if (m[k] < m[smallest])
            smallest = k;
    float axis[3] = {0.0f, 0.0f, 0.0f};
    const int i = smallest == 0 ? 1 : 0;
    const int j = smallest == 2 ? 1 : 2;
    axis[i] = d[j];
    axis[j] = -d[i];
    return rope_normalise({axis[0], axis[1], axis[2]});
}

} // namespace rope_geometry_detail
} // namespace

size_t rope_points_that_fit(size_t points, int32_t sides) {
    const size_t per_segment = 2 * (static_cast<size_t>(sides) + 1);
    const size_t segments = (65536 - 1) / per_segment;
    return std::min(points, segments + 1);
}

std::string rope_build_mesh(const std::vector<kvl::Vector3>& all_points, int32_t sides, float radius,
                            float texture_period, RopeMesh& out, bool& truncated) {
    namespace d = rope_geometry_detail;
    using kvl::Vector3;
    out.clear();
    truncated = false;
    if (all_points.size() < 2 || sides < 1)
        return std::string();
    const size_t n = rope_points_that_fit(all_points.size(), sides);
    truncated = n < all_points.size();
    const std::vector<Vector3> p(all_points.begin(), all_points.begin() + static_cast<ptrdiff_t>(n));
    const auto S = static_cast<uint32_t>(sides);
    const float r = radius;
    const Vector3 d0 = d::rope_normalise(d::rope_sub(p[1], p[0]));
    const float start_angle = d::safe_acos(d0.y);
    // Straight down Y the cross product vanishes: turning about it would
    // shrink the tube to its first point, so the half turn takes an axis
    // across Y, as the joints do.
    const Vector3 start_axis = std::fabs(start_angle - 3.1415927f) < 0.001f
                                   ? d::half_turn_axis(d0)
                                   : d::rope_normalise(d::rope_cross({0.0f, 1.0f, 0.0f}, d0));
    d::Quat frame = d::from_axis_angle(start_axis, start_angle);
    float u = 0.0f;
    float s = 0.0f;
    const auto fail = [&](const char* what) {
        out.clear();
        return std::string(what);
    };
    for (size_t k = 0; k + 1 < n; ++k) {
        const Vector3& a = p[k];
        const Vector3 dir = d::rope_normalise(d::rope_sub(p[k + 1], a));
        const float l = d::rope_length(d::rope_sub(p[k + 1], a));
        const bool last = k + 2 == n;
        float e = 0.0f;
        float q = 0.0f;
        Vector3 next;
        if (!last) {
            next = d::rope_normalise(d::rope_sub(p[k + 2], p[k + 1]));
            const float c = -d::rope_dot(dir, next);
            if (!(std::fabs(c - 1.0f) < 0.0001f || std::fabs(c + 1.0f) < 0.0001f)) {
                q = d::safe_acos(c);
                e = std::min(r / std::tan(q / 2.0f), r);
            }
            if (!kvl::nice(e))
                return fail("cylinder_end_offset not nice");
        }
        const float t = (l - s - e) / texture_period;
        for (uint32_t j = 0; j <= S; ++j) {
            const float angle = static_cast<float>(j) / static_cast<float>(S) * 6.2831855f;
            const float sa = std::sin(angle), ca = std::cos(angle);
            const Vector3 v1 = d::rope_add(a, d::rotate(frame, {r * sa, s, r * ca}));
            const Vector3 v2 = d::rope_add(a, d::rotate(frame, {r * sa, l - e, r * ca}));
            const Vector3 normal = d::rotate(frame, {sa, 0.0f, ca});
            const Vector3 tangent = d::rotate(frame, {0.0f, 1.0f, 0.0f});
            const Vector3 binormal = d::rotate(frame, {ca, 0.0f, sa});
            const kvl::Vector2 uv1(u, static_cast<float>(j) / static_cast<float>(S));
            const kvl::Vector2 uv2(u + t, static_cast<float>(j) / static_cast<float>(S));
            if (!kvl::nice(v1) || !kvl::nice(v2))
                return fail("vertice not nice");
            if (!kvl::nice(normal))
                return fail("normal not nice");
            if (!kvl::nice(tangent))
                return fail("tangent not nice");
            if (!kvl::nice(binormal))
                return fail("binormal not nice");
            if (!kvl::nice(uv1.x) || !kvl::nice(uv2.x) || !kvl::nice(uv1.y))
                return fail("uv not nice");
            out.positions.push_back(v1);
            out.positions.push_back(v2);
            for (int twice = 0; twice < 2; ++twice) {
                out.normals.push_back(normal);
                out.tangents.push_back(tangent);
                out.binormals.push_back(binormal);
            }
            out.uvs.push_back(uv1);
            out.uvs.push_back(uv2);
            if (j > 0) {
                const auto v = static_cast<uint32_t>(out.positions.size());
                for (uint32_t index : {v - 4, v - 2, v - 3, v - 3, v - 2, v - 1})
                    out.indices.push_back(static_cast<uint16_t>(index));
            }
        }
        u += t;
        if (last)
            break;
        const auto v = static_cast<uint32_t>(out.positions.size());
        const uint32_t base = v - 2 * (S + 1);
        for (uint32_t b = 1; b <= S; ++b)
            for (uint32_t index : {base + 2 * b - 1, base + 2 * b + 1, v + 2 * b - 2, v + 2 * b - 2, base + 2 * b + 1,
                                   v + 2 * b})
                out.indices.push_back(static_cast<uint16_t>(index));
        u += std::cos(q / 2.0f) * 2.0f * r / texture_period;
        const float w = d::safe_acos(d::rope_dot(dir, next));
        if (std::fabs(w - 3.1415927f) < 0.001f)
            frame = d::hamilton(d::from_axis_angle(d::half_turn_axis(dir), w), frame);
        else if (std::fabs(w) > 0.001f)
            frame = d::hamilton(d::from_axis_angle(d::rope_normalise(d::rope_cross(dir, next)), w), frame);
        s = e;
    }
    return std::string();
}

bool rope_update_bounds(const std::vector<kvl::Vector3>& points, float radius, RopeBounds& bounds) {
    if (points.size() < 2) {
        if (bounds.state == 0)
            return false;
        bounds = RopeBounds{};
        return true;
    }
    kvl::Vector3 lo = points.front(), hi = points.front();
    for (const kvl::Vector3& p : points) {
        lo = {std::min(lo.x, p.x - radius), std::min(lo.y, p.y - radius), std::min(lo.z, p.z - radius)};
        hi = {std::max(hi.x, p.x + radius), std::max(hi.y, p.y + radius), std::max(hi.z, p.z + radius)};
    }
    bounds.min = lo;
    bounds.max = hi;
    const kvl::Vector3 reach(std::max(std::fabs(lo.x), std::fabs(hi.x)), std::max(std::fabs(lo.y), std::fabs(hi.y)),
                             std::max(std::fabs(lo.z), std::fabs(hi.z)));
    bounds.radius = std::sqrt(reach.x * reach.x + reach.y * reach.y + reach.z * reach.z);
    bounds.state = 6;
    return true;
}

int32_t rope_sides_at(float camera_depth, float bounds_radius, float near_distance, float far_distance,
                      int32_t subdivision) {
    const float d = std::max(0.0f, camera_depth - bounds_radius);
    const float span = far_distance - near_distance;
    // Equal distances switch at once instead of dividing by zero.
    const float h = span > 0.0f ? std::clamp((d - near_distance) / span, 0.0f, 1.0f) : (d >= far_distance ? 1.0f : 0.0f);
    return static_cast<int32_t>(static_cast<float>(subdivision - 3) * (1.0f - h) + 0.5f) + 3;
}

std::vector<kvl::Vector3> rope_object_points(const std::vector<kvl::Vector3>& world_points, const float m[4][4],
                                             bool origin_first) {
    std::vector<kvl::Vector3> out;
    if (origin_first)
        out.emplace_back(0.0f, 0.0f, 0.0f);
    for (const kvl::Vector3& p : world_points)
        out.emplace_back(p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0],
                         p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1],
                         p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + m[3][2]);
    if (!origin_first)
        out.emplace_back(0.0f, 0.0f, 0.0f);
    // Each point is compared with the last one kept.
    std::vector<kvl::Vector3> kept;
    for (const kvl::Vector3& p : out) {
        if (!kept.empty()) {
            const kvl::Vector3& q = kept.back();
            const float dx = p.x - q.x, dy = p.y - q.y, dz = p.z - q.z;
            if (std::sqrt(dx * dx + dy * dy + dz * dz) < 0.00001f)
                continue;
        }
        kept.push_back(p);
    }
    return kept;
}
