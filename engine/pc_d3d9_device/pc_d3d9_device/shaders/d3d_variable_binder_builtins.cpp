// The bind functions of the built-in constant names: the item's transforms and lights,
// the rendering environment's camera, global light and ambient colour, and the device's
// viewport and render target. A part the item lacks reads as identity or zeros.
#include "pc_d3d9_device/shaders/d3d_variable_binder_functions.h"

#include "korvelx/geometry/affine_product.h"
#include "korvelx/scene/camera.h"
#include "korvelx/scene/light.h"
#include "korvelx/materials/light_sp.h"
#include "korvelx/materials/matrix_blending_sp.h"
#include "korvelx/render/rendering_environment.h"
#include "korvelx/materials/transform_sp.h"
#include "korvelx/utility/error.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kvl::wd3d::binder_functions {

namespace {

TransformSP& builtin_transform(Binder& binder) {
    static TransformSP identity_transform;
    TransformSP* transform = binder.source()->transform_source();
    return transform ? *transform : identity_transform;
}

Light* builtin_light(Binder& binder, const Entry& entry) {
    LightSP* lights = binder.source()->light_source();
    return lights ? lights->light(int32_t(entry.parameter), false) : nullptr;
}

Light* builtin_global_light() {
    const RenderingEnvironment* environment = RenderingEnvironment::instance();
    return environment ? environment->global_shadow_caster : nullptr;
}

Camera* builtin_camera() {
    const RenderingEnvironment* environment = RenderingEnvironment::instance();
    return environment ? environment->camera : nullptr;
}

void builtin_vector3(Binder& binder, const Entry& entry, const Vector3& value) {
    const float values[3] = {value.x, value.y, value.z};
    set_floats(binder, entry, values, 3);
}

// 1 / value, 0 for 0 (a zero size or range has no meaningful inverse).
float builtin_inverse(float value) { return value != 0.0f ? 1.0f / value : 0.0f; }

} // namespace

Matrix4 rigid_inverse_keeping_column(const Matrix4& m) {
    Matrix4 result = m.rigid_inverse();
    for (int row = 0; row < 4; ++row)
        result.m[row][3] = m.m[row][3];
    return result;
}

void view_proj_matrix(Binder& binder, const Entry& entry) {
    TransformSP& transform = builtin_transform(binder);
    set_matrix(binder, entry, transform.world() * (transform.view() * transform.projection()));
}

void camera_pos(Binder& binder, const Entry& entry) {
    TransformSP& transform = builtin_transform(binder);
    builtin_vector3(binder, entry, affine_product(transform.world(), transform.view()).rigid_inverse().row(3));
}

void world_view_matrix(Binder& binder, const Entry& entry) {
    TransformSP& transform = builtin_transform(binder);
    set_matrix(binder, entry, affine_product(transform.world(), transform.view()));
}

void inv_world_view_matrix(Binder& binder, const Entry& entry) {
    TransformSP& transform = builtin_transform(binder);
    set_matrix(binder, entry, affine_product(transform.world(), transform.view()).rigid_inverse());
}

void world_matrix(Binder& binder, const Entry& entry) { set_matrix(binder, entry, builtin_transform(binder).world()); }

void inv_world_matrix(Binder& binder, const Entry& entry) {
    set_matrix(binder, entry, rigid_inverse_keeping_column(builtin_transform(binder).world()));
}

void view_matrix(Binder& binder, const Entry& entry) { set_matrix(binder, entry, builtin_transform(binder).view()); }

void inv_view_matrix(Binder& binder, const Entry& entry) {
    set_matrix(binder, entry, rigid_inverse_keeping_column(builtin_transform(binder).view()));
}

void proj_matrix(Binder& binder, const Entry& entry) {
    set_matrix(binder, entry, builtin_transform(binder).projection());
}

void light_pos(Binder& binder, const Entry& entry) {
    const Light* light = builtin_light(binder, entry);
    if (!light)
        return builtin_vector3(binder, entry, Vector3());
    const Matrix4 to_object = builtin_transform(binder).world().rigid_inverse();
    builtin_vector3(binder, entry, affine_point(light->render_world_transform().row(3), to_object));
}

void light_att(Binder& binder, const Entry& entry) {
    const Light* light = builtin_light(binder, entry);
    if (!light)
        return builtin_vector3(binder, entry, Vector3());
    const float far_range = light->render_values().far_range;
    builtin_vector3(binder, entry, Vector3(0.0f, far_range, builtin_inverse(far_range)));
}

void light_col(Binder& binder, const Entry& entry) {
    const Light* light = builtin_light(binder, entry);
    if (!light)
        return builtin_vector3(binder, entry, Vector3());
    const LightValues& values = light->render_values();
    // The final alpha is the enabled word that follows the final colour.
    const float colour[4] = {values.final_color[0], values.final_color[1], values.final_color[2], values.enabled};
    set_floats(binder, entry, colour, 4);
}

void light_dir(Binder& binder, const Entry& entry) {
    const Light* light = builtin_light(binder, entry);
    builtin_vector3(binder, entry, light ? light->render_world_transform().row(2) * -1.0f : Vector3());
}

void light_ang(Binder& binder, const Entry& entry) {
    const Light* light = builtin_light(binder, entry);
    if (!light)
        return builtin_vector3(binder, entry, Vector3());
    const LightValues& values = light->render_values();
    builtin_vector3(binder, entry,
                    Vector3(std::cos(values.spot_angle_start * 0.5f), std::cos(values.spot_angle_end * 0.5f), 0.0f));
}

void light_type(Binder& binder, const Entry& entry) {
    const Light* light = builtin_light(binder, entry);
    set_float(binder, entry, light ? float(light->render_kind()) : 0.0f);
}

void bones(Binder& binder, const Entry& entry) {
    MatrixBlendingSP* blending = binder.source()->matrix_blending_source();
    if (!blending)
        throw_check_failure("D3DVariableBinder", 470, "mbsp != 0", "Matrix blending shader parameter missing");
    const std::vector<const Matrix4*>& matrices = blending->matrices();
    const size_t count = std::min<size_t>(matrices.size(), entry.element_count);
    // The table takes matrices one after the other; drawing happens on one thread at a time.
    thread_local std::vector<Matrix4> packed;
    packed.resize(count);
    for (size_t i = 0; i < count; ++i)
        packed[i] = matrices[i] ? *matrices[i] : Matrix4::identity();
    set_matrices(binder, entry, packed.data(), uint32_t(count));
}

void ambient_color(Binder& binder, const Entry& entry) {
    const RenderingEnvironment* environment = RenderingEnvironment::instance();
    const uint32_t word = environment ? environment->ambient_color : 0;
    const float colour[4] = {float((word >> 16) & 0xFF) / 255.0f, float((word >> 8) & 0xFF) / 255.0f,
                             float(word & 0xFF) / 255.0f, float(word >> 24) / 255.0f};
    set_floats(binder, entry, colour, 4);
}

void render_target_texel_offset(Binder& binder, const Entry& entry) {
    const float* size = binder.device()->target_size();
    builtin_vector3(binder, entry, Vector3(0.5f * builtin_inverse(size[0]), 0.5f * builtin_inverse(size[1]), 0.0f));
}

void render_target_size(Binder& binder, const Entry& entry) {
    const float* size = binder.device()->target_size();
    builtin_vector3(binder, entry, Vector3(size[0], size[1], 0.0f));
}

void vp_offset(Binder& binder, const Entry& entry) {
    const RelativeViewport* viewport = binder.device()->viewport();
    builtin_vector3(binder, entry, Vector3(viewport->x, viewport->y, 0.0f));
}

void vp_size(Binder& binder, const Entry& entry) {
    const RelativeViewport* viewport = binder.device()->viewport();
    builtin_vector3(binder, entry, Vector3(viewport->width, viewport->height, 0.0f));
}

void ambient_cube(Binder& binder, const Entry& entry) {
    LightSP* lights = binder.source()->light_source();
    if (const float* cube = lights ? lights->ambient_cube() : nullptr)
        set_floats(binder, entry, cube, 24);
}

void diffuse_color(Binder& binder, const Entry& entry) {
    LightSP* lights = binder.source()->light_source();
    if (const float* colour = lights ? lights->diffuse_color() : nullptr)
        set_floats(binder, entry, colour, 4);
}

void specular_power(Binder& binder, const Entry& entry) {
    LightSP* lights = binder.source()->light_source();
    set_float(binder, entry, lights ? lights->specular_power() : 1.0f);
}

void global_shadow_projection(Binder& binder, const Entry& entry) {
    const Light* light = builtin_global_light();
    if (!light)
        return;
    const std::vector<Matrix4>& projections = light->shadow_projections();
    set_matrices(binder, entry, projections.data(),
                 uint32_t(std::min<size_t>(projections.size(), entry.element_count)));
}

void global_light_pos(Binder& binder, const Entry& entry) {
    const Light* light = builtin_global_light();
    builtin_vector3(binder, entry, light ? light->render_world_transform().row(3) : Vector3());
}

void global_light_dir(Binder& binder, const Entry& entry) {
    const Light* light = builtin_global_light();
    builtin_vector3(binder, entry, light ? light->render_world_transform().row(2) : Vector3());
}

void global_light_col(Binder& binder, const Entry& entry) {
    const Light* light = builtin_global_light();
    if (!light)
        return builtin_vector3(binder, entry, Vector3());
    const LightValues& values = light->render_values();
    builtin_vector3(binder, entry, Vector3(values.final_color[0], values.final_color[1], values.final_color[2]));
}

void global_light_spec_col(Binder& binder, const Entry& entry) {
    const Light* light = builtin_global_light();
    if (!light)
        return builtin_vector3(binder, entry, Vector3());
    const LightValues& values = light->render_values();
    builtin_vector3(binder, entry,
                    Vector3(values.final_color[0], values.final_color[1], values.final_color[2]) *
                        values.specular_multiplier);
}

void shader_lod(Binder& binder, const Entry& entry) { set_float(binder, entry, binder.source()->weight()); }

void camera_view_matrix(Binder& binder, const Entry& entry) {
    const Camera* camera = builtin_camera();
    set_matrix(binder, entry, camera ? camera->render_view() : Matrix4::identity());
}

void camera_inv_view_matrix(Binder& binder, const Entry& entry) {
    const Camera* camera = builtin_camera();
    set_matrix(binder, entry, camera ? rigid_inverse_keeping_column(camera->render_view()) : Matrix4::identity());
}

void camera_proj_matrix(Binder& binder, const Entry& entry) {
    const Camera* camera = builtin_camera();
    set_matrix(binder, entry, camera ? camera->render_projection() : Matrix4::identity());
}

void camera_unprojection(Binder& binder, const Entry& entry) {
    const Camera* camera = builtin_camera();
    if (!camera)
        return builtin_vector3(binder, entry, Vector3());
    const Matrix4& projection = camera->render_projection();
    builtin_vector3(binder, entry,
                    Vector3(builtin_inverse(projection.m[0][0]), builtin_inverse(projection.m[1][1]), 0.0f));
}

void camera_world_matrix(Binder& binder, const Entry& entry) {
    const Camera* camera = builtin_camera();
    set_matrix(binder, entry, camera ? camera->render_world_transform() : Matrix4::identity());
}

void camera_near_range(Binder& binder, const Entry& entry) {
    const Camera* camera = builtin_camera();
    set_float(binder, entry, camera ? camera->render_settings().near_range : 0.0f);
}

void camera_far_range(Binder& binder, const Entry& entry) {
    const Camera* camera = builtin_camera();
    set_float(binder, entry, camera ? camera->render_settings().far_range : 0.0f);
}

} // namespace kvl::wd3d::binder_functions
