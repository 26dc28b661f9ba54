#pragma once
// The bind functions that compile chooses, shared by the binder's files: built-in names
// (d3d_variable_binder_builtins.cpp), texture channels and named textures
// (d3d_variable_binder_channels.cpp), "ref_" and "GLOBAL_" variables
// (d3d_variable_binder_variables.cpp).
#include "pc_d3d9_device/device/d3d_render_device.h"
#include "pc_d3d9_device/shaders/d3d_variable_binder.h"

#include "korvelx/materials/shader_parameter_source.h"
#include "korvelx/utility/maths/matrix4.h"

namespace kvl::wd3d::binder_functions {

using Binder = D3DVariableBinder;
using Entry = D3DVariableBinder::Entry;

inline void set_floats(Binder& binder, const Entry& entry, const float* values, uint32_t count) {
    binder.constant_table()->SetFloatArray(binder.device()->device(), entry.handle, values, count);
}
inline void set_float(Binder& binder, const Entry& entry, float value) {
    binder.constant_table()->SetFloat(binder.device()->device(), entry.handle, value);
}
inline void set_matrix(Binder& binder, const Entry& entry, const Matrix4& matrix) {
    binder.constant_table()->SetMatrix(binder.device()->device(), entry.handle, &matrix.m[0][0]);
}
// Matrices laid out one after the other (Matrix4 has no padding between them).
inline void set_matrices(Binder& binder, const Entry& entry, const Matrix4* matrices, uint32_t count) {
    if (count > 0)
        binder.constant_table()->SetMatrixArray(binder.device()->device(), entry.handle, &matrices[0].m[0][0], count);
}

// The matrix's rigid inverse with its own fourth column, which shaders read as given.
Matrix4 rigid_inverse_keeping_column(const Matrix4& m);

// Built-in names, in the table's order.
void view_proj_matrix(Binder&, const Entry&);
void camera_pos(Binder&, const Entry&);
void world_view_matrix(Binder&, const Entry&);
void inv_world_view_matrix(Binder&, const Entry&);
void world_matrix(Binder&, const Entry&);
void inv_world_matrix(Binder&, const Entry&);
void view_matrix(Binder&, const Entry&);
void inv_view_matrix(Binder&, const Entry&);
void proj_matrix(Binder&, const Entry&);
void light_pos(Binder&, const Entry&);
void light_att(Binder&, const Entry&);
void light_col(Binder&, const Entry&);
void light_dir(Binder&, const Entry&);
void light_ang(Binder&, const Entry&);
void light_type(Binder&, const Entry&);
void bones(Binder&, const Entry&);
void ambient_color(Binder&, const Entry&);
void render_target_texel_offset(Binder&, const Entry&);
void render_target_size(Binder&, const Entry&);
void vp_offset(Binder&, const Entry&);
void vp_size(Binder&, const Entry&);
void ambient_cube(Binder&, const Entry&);
void diffuse_color(Binder&, const Entry&);
void specular_power(Binder&, const Entry&);
void global_shadow_projection(Binder&, const Entry&);
void global_light_pos(Binder&, const Entry&);
void global_light_dir(Binder&, const Entry&);
void global_light_col(Binder&, const Entry&);
void global_light_spec_col(Binder&, const Entry&);
void shader_lod(Binder&, const Entry&);
void camera_view_matrix(Binder&, const Entry&);
void camera_inv_view_matrix(Binder&, const Entry&);
void camera_proj_matrix(Binder&, const Entry&);
void camera_unprojection(Binder&, const Entry&);
void camera_world_matrix(Binder&, const Entry&);
void camera_near_range(Binder&, const Entry&);
void camera_far_range(Binder&, const Entry&);

// Texture channels (parameter: the channel number).
void channel_so(Binder&, const Entry&);
void channel_size(Binder&, const Entry&);
void channel_mip_levels(Binder&, const Entry&);
void channel_texel_offset(Binder&, const Entry&);
void channel_texture(Binder&, const Entry&);
// Named textures and the back-buffer copy (parameter: the texture).
void fixed_texture(Binder&, const Entry&);
void named_texture_size(Binder&, const Entry&);
// What "back_buffer_copy" samples when no named texture has that name.
Texture* back_buffer_texture(D3DRenderDevice& device);

// The function of a "ref_" (item) or "GLOBAL_" constant of that class and type; null for
// a class no function serves.
D3DVariableBinder::BindFunction variable_function(bool global, d3d9::D3DXPARAMETER_CLASS parameter_class,
                                                  d3d9::D3DXPARAMETER_TYPE type, uint32_t element_count);

} // namespace kvl::wd3d::binder_functions
