#include "korvelx/drawing/occluder_quads.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kvl {

namespace {

Vector3 centre_of(const Vector3 (&corners)[4]) { return (corners[0] + corners[1] + corners[2] + corners[3]) * 0.25f; }

bool within(const Vector3& a, const Vector3& b, float tolerance) {
    const Vector3 d = a - b;
    return d.x >= -tolerance && d.x <= tolerance && d.y >= -tolerance && d.y <= tolerance && d.z >= -tolerance &&
           d.z <= tolerance;
}

float distance2d(float ax, float ay, float bx, float by) { return std::sqrt((ax - bx) * (ax - bx) + (ay - by) * (ay - by)); }

OcclusionVolume volume_of(const OccluderQuad& quad, const Vector3& eye) {
    OcclusionVolume volume;
    volume.planes[0].normal = quad.normal;
    volume.planes[0].distance = dot(quad.normal, quad.corners[0]);
    const int edges[4][2] = {{1, 2}, {3, 0}, {0, 1}, {2, 3}};
    for (int e = 0; e < 4; ++e) {
        const Vector3 n =
            normalized_or_zero(cross(quad.corners[edges[e][0]] - eye, quad.corners[edges[e][1]] - eye));
        volume.planes[e + 1].normal = n;
        volume.planes[e + 1].distance = dot(n, eye);
    }
    return volume;
}

} // namespace

bool OcclusionVolume::contains(const Vector3& point) const {
    for (const Plane& plane : planes)
        if (dot(plane.normal, point) - plane.distance > 0.0f)
            return false;
    return true;
}

OccluderQuad make_occluder_quad(const Matrix4& box, const Vector3& half) {
    const Vector3 x = box.row(0), y = box.row(1), z = box.row(2), position = box.row(3);
    const auto corner = [&](float cx, float cy, float cz) { return x * cx + y * cy + z * cz + position; };
    OccluderQuad quad;
    quad.corners[0] = corner(-half.x, half.y, half.z);
    quad.corners[1] = corner(half.x, half.y, half.z);
    quad.corners[2] = corner(half.x, half.y, -half.z);
    quad.corners[3] = corner(-half.x, half.y, -half.z);
    quad.normal = normalized_or_zero(cross(quad.corners[1] - quad.corners[0], quad.corners[3] - quad.corners[0]));
    quad.centre = centre_of(quad.corners);
    quad.screen_area = 0.0f;
    return quad;
}

bool occluder_edge_test(const OccluderQuad& a, const OccluderQuad& b, float tolerance) {
    if (!within(a.normal, b.normal, 0.1f))
        return false;
    int shared = 0;
    for (const Vector3& ca : a.corners)
        for (const Vector3& cb : b.corners)
            shared += within(ca, cb, tolerance);
    return shared > 1;
}

void merge_occluder_quads(OccluderQuad& a, const OccluderQuad& b, float tolerance) {
    const Vector3 axes[3] = {normalized_or_zero(a.corners[0] - a.corners[1]),
                             normalized_or_zero(a.corners[0] - a.corners[3]), a.normal};
    float low[3], high[3];
    for (int k = 0; k < 3; ++k) {
        low[k] = high[k] = dot(a.corners[0], axes[k]);
        for (const OccluderQuad* quad : {static_cast<const OccluderQuad*>(&a), &b})
            for (const Vector3& corner : quad->corners) {
                const float c = dot(corner, axes[k]);
                low[k] = std::min(low[k], c);
                high[k] = std::max(high[k], c);
            }
    }
    for (int k = 0; k < 3; ++k) {
        const float extent = high[k] - low[k];
        if (!(extent > -tolerance && extent < tolerance))
            continue;
        const int i = k == 0 ? 1 : 0, j = k == 2 ? 1 : 2;
        const auto point = [&](float ci, float cj) { return axes[i] * ci + axes[j] * cj + axes[k] * low[k]; };
        a.corners[0] = point(low[i], low[j]);
        a.corners[1] = point(high[i], low[j]);
        a.corners[2] = point(low[i], high[j]);
        a.corners[3] = point(high[i], high[j]);
        break;
    }
    const float skew = dot(normalized_or_zero(a.corners[3] - a.corners[0]), normalized_or_zero(a.corners[1] - a.corners[0]));
    if (skew < -0.01f || skew > 0.01f)
        std::swap(a.corners[0], a.corners[1]);
    const Vector3 facing = normalized_or_zero(cross(a.corners[1] - a.corners[0], a.corners[3] - a.corners[0]));
    if (!within(facing, a.normal, 0.1f)) {
        std::swap(a.corners[0], a.corners[3]);
        std::swap(a.corners[1], a.corners[2]);
    }
    a.centre = centre_of(a.corners);
}

void select_occluders(std::vector<OccluderQuad>& quads, const OccluderCamera& camera, uint32_t most,
                      std::vector<OcclusionVolume>& volumes) {
    volumes.clear();
    if (most == 0)
        return;
    std::vector<OccluderQuad*> candidates;
    for (OccluderQuad& quad : quads) {
        bool outside = false;
        for (const OccluderCamera::Plane& plane : camera.frustum) {
            outside = std::all_of(std::begin(quad.corners), std::end(quad.corners),
                                  [&](const Vector3& c) { return dot(plane.normal, c - plane.point) <= 0.0f; });
            if (outside)
                break;
        }
        if (outside || dot(quad.normal, camera.eye - quad.centre) <= 0.0f)
            continue;
        float sx[4], sy[4];
        for (int c = 0; c < 4; ++c) {
            const Vector3 v = camera.view.transform_point(quad.corners[c]);
            const float depth = std::fabs(v.z);
            sx[c] = v.z == 0.0f ? 0.0f : std::clamp(camera.p00 * v.x / depth, -1.0f, 1.0f);
            sy[c] = v.z == 0.0f ? 0.0f : std::clamp(camera.p11 * v.y / depth, -1.0f, 1.0f);
        }
        quad.screen_area = 0.5f * (distance2d(sx[0], sy[0], sx[1], sy[1]) * distance2d(sx[0], sy[0], sx[3], sy[3]) +
                                   distance2d(sx[2], sy[2], sx[1], sy[1]) * distance2d(sx[2], sy[2], sx[3], sy[3]));
        candidates.push_back(&quad);
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const OccluderQuad* x, const OccluderQuad* y) { return x->screen_area > y->screen_area; });
    for (const OccluderQuad* quad : candidates) {
        const bool hidden = std::any_of(volumes.begin(), volumes.end(), [&](const OcclusionVolume& volume) {
            return std::all_of(std::begin(quad->corners), std::end(quad->corners),
                               [&](const Vector3& c) { return volume.contains(c); });
        });
        if (!hidden)
            volumes.push_back(volume_of(*quad, camera.eye));
        if (volumes.size() >= most)
            break;
    }
}

} // namespace kvl
