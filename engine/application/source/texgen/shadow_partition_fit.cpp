#include "texgen/shadow_partition_fit.h"

#include "korvelx/scene/light.h"
#include "korvelx/utility/maths/geometrymath2d.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tg {

namespace shadow_fit_names {

float clamp01(float value) { return std::clamp(value, 0.0f, 1.0f); }

struct Box {
    kvl::Vector3 min{1e30f, 1e30f, 1e30f};
    kvl::Vector3 max{-1e30f, -1e30f, -1e30f};
    void add(const kvl::Vector3& p) {
        for (int i = 0; i < 3; ++i) {
            min[i] = std::min(min[i], p[i]);
            max[i] = std::max(max[i], p[i]);
        }
    }
};

// The viewer's settings copied into the culling camera, with the slice's
// depths as its clip range.
void copy_viewer(kvl::Camera& copy, const kvl::Camera& viewer, float near_depth, float far_depth) {
    const kvl::CameraSettings& settings = viewer.render_settings();
    copy.set_fov_radians(settings.fov);
    copy.set_target_distance(settings.target_distance);
    copy.set_aspect_ratio(settings.aspect_ratio);
    copy.set_width_multiplier(settings.width_multiplier);
    copy.set_near_range(near_depth);
    copy.set_far_range(far_depth);
    copy.set_world_transform(viewer.render_world_transform());
    copy.update_world_transform();
    copy.apply_controllers();
}

} // namespace shadow_fit_names
using namespace shadow_fit_names;

std::array<kvl::Vector3, 8> frustum_slice_corners(const kvl::CameraSettings& viewer, float fov, float near_depth,
                                                  float far_depth) {
    std::array<kvl::Vector3, 8> corners;
    const float t = std::tan((fov == -1.0f ? viewer.fov : fov) * 0.5f);
    const float depths[2] = {viewer.near_range + near_depth, viewer.near_range + far_depth};
    for (int end = 0; end < 2; ++end) {
        const float d = depths[end];
        const float hx = viewer.width_multiplier * t * d, hz = t / viewer.aspect_ratio * d;
        corners[end * 4 + 0] = {hx, d, -hz};
        corners[end * 4 + 1] = {-hx, d, -hz};
        corners[end * 4 + 2] = {hx, d, hz};
        corners[end * 4 + 3] = {-hx, d, hz};
    }
    return corners;
}

kvl::Vector3 light_up_vector(const kvl::Vector3& direction) {
    return std::fabs(std::fabs(direction.x) - 1.0f) < 0.01f ? kvl::Vector3{0.0f, 1.0f, 0.0f}
                                                            : kvl::Vector3{1.0f, 0.0f, 0.0f};
}

kvl::Matrix4 look_along(const kvl::Vector3& forward, const kvl::Vector3& up, const kvl::Vector3& position) {
    const kvl::Vector3 y = kvl::normalized(forward);
    const kvl::Vector3 x = kvl::normalized(kvl::cross(y, up));
    const kvl::Vector3 z = kvl::cross(x, y);
    kvl::Matrix4 world = kvl::Matrix4::identity();
    world.set_row(0, x);
    world.set_row(1, y);
    world.set_row(2, z);
    world.set_row(3, position);
    return world;
}

void snap_to_texel_grid(kvl::Camera& camera, uint32_t width_px, uint32_t height_px) {
    if (width_px == 0 || height_px == 0)
        return;
    const std::array<float, 4>& screen = camera.orthographic_screen();
    const float texel_width = std::fabs(screen[2] - screen[0]) / float(width_px);
    const float texel_height = std::fabs(screen[3] - screen[1]) / float(height_px);
    kvl::Matrix4 world = camera.world_transform();
    const kvl::Vector3 ax = world.row(0), az = world.row(2);
    kvl::Vector3 t = world.translation();
    t -= ax * std::fmod(kvl::dot(t, ax), texel_width) + az * std::fmod(kvl::dot(t, az), texel_height);
    world.set_row(3, t);
    camera.set_world_transform(world);
    camera.update_world_transform();
}

void fit_shadow_partition(const ShadowPartitionFit& fit, kvl::RelativeViewport& rectangle) {
    kvl::Camera& light_camera = *fit.light_camera;
    const kvl::Camera& viewer = *fit.viewer;
    const kvl::Matrix4& viewer_world = viewer.render_world_transform();
    const kvl::Vector3 direction = fit.light->render_world_transform().row(2);

    const kvl::CameraSettings& settings = viewer.render_settings();
    const std::array<kvl::Vector3, 8> corners =
        frustum_slice_corners(settings, fit.reference_fov, fit.near_depth, fit.far_depth);

    // The slice's circle in its diagonal plane.
    const kvl::Vector3 e = kvl::normalized(corners[4] - corners[0]);
    const kvl::Vector3 n = kvl::normalized(corners[3] - corners[0]);
    const kvl::Vector3 r1 = kvl::cross(e, n);
    const kvl::Vector3 r0 = kvl::cross(r1, n);
    std::vector<kvl::Vector2> points;
    for (int i : {0, 4, 7, 3})
        points.emplace_back(kvl::dot(corners[i], r0), kvl::dot(corners[i], n));
    float cx = 0.0f, cy = 0.0f, radius = 0.0f;
    kvl::MinimalCircle().compute(points, 0.0001f, cx, cy, radius);
    const kvl::Vector3 centre = viewer_world.transform_point(r0 * cx + r1 * cy);

    light_camera.set_world_transform(look_along(direction, light_up_vector(direction), centre));
    light_camera.update_world_transform();
    const kvl::Matrix4 to_light = light_camera.world_transform().rigid_inverse();
    Box box;
    for (const kvl::Vector3& corner : corners)
        box.add(to_light.transform_point(viewer_world.transform_point(corner)));
    // A negative extrusion would leave the clamp without a range.
    const float extrusion = std::max(fit.extrusion, 0.0f);
    const float z_back = std::clamp(extrusion - std::fabs(box.max.y), 0.0f, extrusion);
    box.add(to_light.transform_point(centre - direction * z_back));

    light_camera.set_orthographic_screen(box.min.x, box.max.x, box.min.z, box.max.z);
    light_camera.set_near_range(box.min.y);
    light_camera.set_far_range(box.max.y);
    light_camera.apply_controllers();
    const kvl::Frustum tight = light_camera.frustum();

    if (fit.snap) {
        light_camera.set_orthographic_screen(-radius, radius, -radius, radius);
        snap_to_texel_grid(light_camera, fit.width_px, fit.height_px);
        light_camera.apply_controllers();
        const kvl::Matrix4& p = light_camera.projection_matrix();
        rectangle.x = clamp01((box.min.x * p.m[0][0] + 1.0f) / 2.0f);
        rectangle.y = clamp01(0.5f - box.max.z * p.m[1][1] / 2.0f);
        rectangle.width = clamp01((box.max.x * p.m[0][0] + 1.0f) / 2.0f) - rectangle.x;
        rectangle.height = clamp01(0.5f - box.min.z * p.m[1][1] / 2.0f) - rectangle.y;
        light_camera.set_frustum(tight);
    }

    if (fit.volume && fit.culling_camera) {
        copy_viewer(*fit.culling_camera, viewer, fit.near_depth, fit.far_depth);
        fit.volume->planes = fit.culling_camera->frustum();
        fit.volume->direction = direction;
        fit.volume->length = fit.extrusion;
    }
}

} // namespace tg
