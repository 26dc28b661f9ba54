#include "particlesystem/cull_cameras.h"

#include <algorithm>
#include <cmath>

namespace effects_tng {

namespace {

float dot3(const kvl::Vector3& a, float x, float y, float z) { return a.x * x + a.y * y + a.z * z; }

bool outside_plane(const kvl::FrustumPlane& plane, float x, float y, float z) {
    return dot3(plane.normal, x - plane.point.x, y - plane.point.y, z - plane.point.z) < 0.0f;
}

float plane_value(const kvl::OcclusionVolume::Plane& plane, float x, float y, float z) {
    return dot3(plane.normal, x, y, z) - plane.distance;
}

} // namespace

CullCamera cull_camera_of(const kvl::Frustum& frustum, const kvl::Vector3& position,
                          const std::vector<kvl::OcclusionVolume>* occluders) {
    CullCamera camera;
    camera.frustum = frustum;
    camera.position = {position.x, position.y, position.z, 0.0f};
    if (occluders)
        camera.occluders = *occluders;
    return camera;
}

bool CullCameraList::is_point_culled(const Vec4& p, const Vec4& near_limit, const Vec4& far_limit) const {
    for (const CullCamera& camera : _cameras) {
        const float dx = p.x - camera.position.x, dy = p.y - camera.position.y, dz = p.z - camera.position.z;
        const float d2 = dx * dx + dy * dy + dz * dz;
        if (d2 < near_limit.x || d2 > far_limit.x)
            return true;
        bool inside = true;
        for (const kvl::FrustumPlane& plane : camera.frustum)
            if (outside_plane(plane, p.x, p.y, p.z)) {
                inside = false;
                break;
            }
        if (!inside)
            continue;
        bool hidden = false;
        for (const kvl::OcclusionVolume& occluder : camera.occluders) {
            hidden = true;
            for (const auto& plane : occluder.planes)
                if (plane_value(plane, p.x, p.y, p.z) > 0.0f) {
                    hidden = false;
                    break;
                }
            if (hidden)
                break;
        }
        if (!hidden)
            return false;
    }
    return true;
}

bool CullCameraList::is_box_culled(const ParticleBounds& box, const Vec4& near_limit, const Vec4& far_limit) const {
    const float lo[3] = {box.min.x, box.min.y, box.min.z};
    const float hi[3] = {box.max.x, box.max.y, box.max.z};
    for (const CullCamera& camera : _cameras) {
        const float c[3] = {camera.position.x, camera.position.y, camera.position.z};
        float nearest = 0.0f, to_min = 0.0f, to_max = 0.0f;
        for (int i = 0; i < 3; ++i) {
            const float below = std::max(lo[i] - c[i], 0.0f);
            const float above = std::max(c[i] - hi[i], 0.0f);
            nearest += below * below + above * above;
            to_min += (lo[i] - c[i]) * (lo[i] - c[i]);
            to_max += (hi[i] - c[i]) * (hi[i] - c[i]);
        }
        const float far_corner = std::max(to_min, to_max);
        if (far_corner < near_limit.x || nearest > far_limit.x)
            return true;
    }

    const float centre[3] = {(lo[0] + hi[0]) * 0.5f, (lo[1] + hi[1]) * 0.5f, (lo[2] + hi[2]) * 0.5f};
    const float half[3] = {(hi[0] - lo[0]) * 0.5f, (hi[1] - lo[1]) * 0.5f, (hi[2] - lo[2]) * 0.5f};
    const float radius = std::sqrt(half[0] * half[0] + half[1] * half[1] + half[2] * half[2]);
    float corners[8][3];
    for (int k = 0; k < 8; ++k)
        for (int i = 0; i < 3; ++i)
            corners[k][i] = centre[i] + ((k >> i) & 1 ? half[i] : -half[i]);

    for (const CullCamera& camera : _cameras) {
        bool outside = false;
        for (const kvl::FrustumPlane& plane : camera.frustum) {
            outside = true;
            for (const auto& corner : corners)
                if (!outside_plane(plane, corner[0], corner[1], corner[2])) {
                    outside = false;
                    break;
                }
            if (outside)
                break;
        }
        if (outside)
            continue;
        bool hidden = false;
        for (const kvl::OcclusionVolume& occluder : camera.occluders) {
            // The bounding sphere decides most occluders without the corners.
            bool sphere_behind_all = true;
            bool corners_needed = false;
            for (const auto& plane : occluder.planes) {
                const float a = plane_value(plane, centre[0], centre[1], centre[2]);
                if (a <= -radius)
                    continue;
                sphere_behind_all = false;
                corners_needed = a <= radius;
                break;
            }
            if (sphere_behind_all) {
                hidden = true;
                break;
            }
            if (!corners_needed)
                continue;
            bool all_behind = true;
            for (const auto& corner : corners) {
                for (const auto& plane : occluder.planes)
                    if (plane_value(plane, corner[0], corner[1], corner[2]) > 0.0f) {
                        all_behind = false;
                        break;
                    }
                if (!all_behind)
                    break;
            }
            if (all_behind) {
                hidden = true;
                break;
            }
        }
        if (!hidden)
            return false;
    }
    return true;
}

} // namespace effects_tng
