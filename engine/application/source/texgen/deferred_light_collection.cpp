#include "texgen/deferred_light_collection.h"

#include "korvelx/scene/camera.h"
#include "korvelx/scene/light.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace tg {

namespace deferred_light_names {

float signed_distance(const kvl::FrustumPlane& plane, const kvl::Vector3& point) {
    return kvl::dot(point - plane.point, plane.normal);
}
float signed_distance(const kvl::OcclusionVolume::Plane& plane, const kvl::Vector3& point) {
    return kvl::dot(plane.normal, point) - plane.distance;
}

bool coloured(const kvl::Light& light) {
    const float* colour = light.render_values().final_color;
    return colour[0] != 0.0f || colour[1] != 0.0f || colour[2] != 0.0f;
}

kvl::Vector3 position_of(const kvl::Light& light) { return light.render_world_transform().translation(); }

// The cone's tip and the radius of its far end.
void spot_tip(const kvl::Light& light, kvl::Vector3& tip, float& radius) {
    const kvl::Matrix4& world = light.render_world_transform();
    const float range = light.render_values().far_range;
    tip = world.translation() - world.row(2) * range;
    radius = std::tan(light.render_values().spot_angle_end / 2.0f) * (tip - world.translation()).length();
}

// The view-space depth: the third column of the view matrix.
float view_depth(const kvl::Camera& camera, const kvl::Vector3& point) {
    return camera.render_view().transform_point(point).z;
}

} // namespace deferred_light_names
using namespace deferred_light_names;

void collect_deferred_lights(const std::vector<kvl::Light*>& lights, const kvl::Camera& camera,
                             const std::vector<kvl::OcclusionVolume>* occluders, const kvl::Light* shadow_light,
                             std::vector<DeferredLight>& out) {
    out.clear();
    out.reserve(lights.size());
    const kvl::Frustum& frustum = camera.render_frustum();
    const kvl::Vector3 eye = camera.render_world_transform().translation();
    for (kvl::Light* light : lights) {
        if (!light || light == shadow_light || light->render_values().enabled == 0.0f || !coloured(*light))
            continue;
        const kvl::Vector3 position = position_of(*light);
        const uint32_t kind = light->render_kind();
        if (kind == kvl::Light::DIRECTIONAL) {
            out.push_back({light, FLT_MAX});
            continue;
        }
        if (kind == kvl::Light::OMNI) {
            const float radius = light->render_values().far_range;
            const auto outside = [&](const auto& planes) {
                return std::all_of(std::begin(planes), std::end(planes),
                                   [&](const auto& plane) { return signed_distance(plane, position) <= -radius; });
            };
            if (std::any_of(frustum.begin(), frustum.end(),
                            [&](const kvl::FrustumPlane& plane) { return signed_distance(plane, position) < -radius; }))
                continue;
            if (occluders && std::any_of(occluders->begin(), occluders->end(),
                                         [&](const kvl::OcclusionVolume& volume) { return outside(volume.planes); }))
                continue;
        } else if (kind == kvl::Light::SPOT) {
            kvl::Vector3 tip;
            float radius = 0.0f;
            spot_tip(*light, tip, radius);
            const auto beyond = [&](const auto& plane, bool strict) {
                const float tip_distance = signed_distance(plane, tip);
                return (strict ? tip_distance < -radius : tip_distance <= -radius) &&
                       signed_distance(plane, position) < 0.0f;
            };
            if (std::any_of(frustum.begin(), frustum.end(),
                            [&](const kvl::FrustumPlane& plane) { return beyond(plane, true); }))
                continue;
            if (occluders && std::any_of(occluders->begin(), occluders->end(), [&](const kvl::OcclusionVolume& volume) {
                    return std::all_of(std::begin(volume.planes), std::end(volume.planes),
                                       [&](const kvl::OcclusionVolume::Plane& plane) { return beyond(plane, false); });
                }))
                continue;
        } else {
            continue;
        }
        const kvl::Vector3 offset = position - eye;
        out.push_back({light, kvl::dot(offset, offset)});
    }
    std::sort(out.begin(), out.end(), [](const DeferredLight& a, const DeferredLight& b) { return a.key > b.key; });
}

LightVolumeStates omni_volume_states(const kvl::Light& light, const kvl::Camera& camera) {
    const float reach = light.render_values().far_range * 1.074f + 20.0f;
    if (signed_distance(camera.render_frustum()[0], position_of(light)) - reach <= 0.0f)
        return {3, 7};
    return {2, 4};
}

LightVolumeStates spot_volume_states(const kvl::Light& light, const kvl::Camera& camera) {
    kvl::Vector3 tip;
    float radius = 0.0f;
    spot_tip(light, tip, radius);
    const float n = view_depth(camera, tip);
    if (n - radius > camera.render_settings().near_range &&
        signed_distance(camera.render_frustum()[0], position_of(light)) > 0.0f)
        return {2, 4};
    return {3, 7};
}

} // namespace tg
