#pragma once
// The radiosity generator's data on llvmpipe, shared by its tests, its
// benchmark and the sample's shader library: the template
// "find_patch_locations" (world position into target 0, normal into target
// 1), receiver templates that draw their model in the colour (reflectance,
// emission, 1, 1) with the generator's clip scale and offset, and the filter
// template of the texture generator's effects: four baked taps, each fetching
// the texel it falls in, alpha written 1 so that the generator's default
// blend keeps the sum. Every pass is named after the first layer of the
// built-in layer setup.
#include "../../texgen/texgen_gl_shaders.h"
#include "shader_library_file.h"

#include <string>

namespace kvl_test {

inline const char* const radiosity_templates = R"(<korvel_render_system><render_templates>
    <render_template name="find_patch_locations" bind_shader_parameters="true">
        <technique name="default"><method name="FindPatches"/></technique>
    </render_template>
    <render_template name="reciever" bind_shader_parameters="true">
        <technique name="default"><method name="Receiver"/></technique>
    </render_template>
    <render_template name="emitter" bind_shader_parameters="true">
        <technique name="default"><method name="Receiver"/></technique>
    </render_template>
    <render_template name="radiosity_filter" bind_shader_parameters="true">
        <technique name="default"><method name="RadiosityFilter"/></technique>
    </render_template>
    <render_template name="VertexColor">
        <technique name="default"><method name="Receiver"/></technique>
    </render_template>
    <render_template name="ShadowOnly">
        <technique name="shadow_caster"><method name="Receiver"/></technique>
    </render_template>
</render_templates></korvel_render_system>)";


inline const char* const find_patches_vertex = R"(#version 330 core
in vec3 in_POSITION0;
in vec3 in_TEXCOORD0;
in vec3 in_NORMAL0;
out vec3 world;
out vec3 normal;
void main() {
    gl_Position = vec4(in_POSITION0, 1.0);
    world = in_TEXCOORD0;
    normal = in_NORMAL0;
}
)";
inline const char* const find_patches_pixel = R"(#version 330 core
in vec3 world;
in vec3 normal;
void main() {
    out_COLOR0 = vec4(world, 1.0);
    out_COLOR1 = vec4(normal, 1.0);
}
)";
// The view and projection matrix has the world matrix in it.
inline const char* const receiver_vertex = R"(#version 330 core
in vec3 in_POSITION0;
uniform mat4 view_proj_matrix;
uniform vec3 ref_clip_scale;
uniform vec3 ref_clip_offset;
void main() {
    vec4 p = view_proj_matrix * vec4(in_POSITION0, 1.0);
    p.xy = p.xy * ref_clip_scale.xy + ref_clip_offset.xy * p.w;
    gl_Position = p;
}
)";
inline const char* const receiver_pixel = R"(#version 330 core
uniform float ref_reflectance;
uniform float ref_emission;
void main() { out_COLOR0 = vec4(ref_reflectance, ref_emission, 1.0, 1.0); }
)";

inline const char* const radiosity_filter_pixel = R"(#version 330 core
in vec2 uv0;
in vec2 uv1;
in vec2 uv2;
in vec2 uv3;
layout(binding = 0) uniform sampler2D diffuse_texture;
uniform float ref_weight0;
uniform float ref_weight1;
uniform float ref_weight2;
uniform float ref_weight3;
vec4 tap(vec2 uv) { return texelFetch(diffuse_texture, ivec2(floor(uv * vec2(textureSize(diffuse_texture, 0)))), 0); }
void main() {
    vec4 sum = ref_weight0 * tap(uv0) + ref_weight1 * tap(uv1) + ref_weight2 * tap(uv2) + ref_weight3 * tap(uv3);
    out_COLOR0 = vec4(sum.rgb, 1.0);
}
)";

inline std::string radiosity_shader_library() {
    ShaderLibraryFile library;
    library.add_simple_shader("FindPatches", find_patches_vertex, find_patches_pixel, "ambient");
    library.add_simple_shader("Receiver", receiver_vertex, receiver_pixel, "ambient");
    library.add_simple_shader("RadiosityFilter", texgen_test::filter_vertex_code, radiosity_filter_pixel, "ambient");
    return library.bytes();
}

} // namespace kvl_test
