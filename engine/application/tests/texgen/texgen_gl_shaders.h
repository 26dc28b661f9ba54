#pragma once
// The GLSL the texture-generator drawing tests and the chain bench draw
// with: the square's vertex code, a pattern (red 16 per column, green 32 per
// row, blue 64), a solid yellow, a copy of channel 0 at set 0, a scrambled
// pattern, two four-tap filters (taps baked or read by the shader) and a
// shadow caster writing its depth, a plane's g-buffer and an omni light over
// it, as a shader library whose passes are named like the one layer "texgen"
// and the render templates "pattern", "solid", "copy", "scramble",
// "baked_filter", "shader_filter", "caster" (technique "shadow_caster"),
// "fetch_copy", "plane_positions" and "omni_light".
#include "../../../korvelx/tests/support/shader_library_file.h"

#include <string>

namespace texgen_test {

inline const char* const square_vertex_code = R"(#version 330 core
in vec3 in_POSITION0;
in vec2 in_TEXCOORD0;
out vec2 uv;
void main() { gl_Position = vec4(in_POSITION0, 1.0); uv = in_TEXCOORD0; }
)";
inline const char* const pattern_pixel_code = R"(#version 330 core
void main() { out_COLOR0 = vec4(floor(gl_FragCoord.x) * 16.0 / 255.0, floor(gl_FragCoord.y) * 32.0 / 255.0,
                                64.0 / 255.0, 1.0); }
)";
inline const char* const solid_pixel_code = R"(#version 330 core
void main() { out_COLOR0 = vec4(1.0, 1.0, 0.0, 1.0); }
)";
inline const char* const copy_pixel_code = R"(#version 330 core
in vec2 uv;
layout(binding = 0) uniform sampler2D diffuse_texture;
void main() { out_COLOR0 = texture(diffuse_texture, uv); }
)";
// The source's texel under each pixel, whatever the coordinates say.
inline const char* const fetch_copy_pixel_code = R"(#version 330 core
layout(binding = 0) uniform sampler2D diffuse_texture;
void main() { out_COLOR0 = texelFetch(diffuse_texture, ivec2(gl_FragCoord.xy), 0); }
)";
// A pattern without a straight line in it: red, green and blue from integer
// mixes of the column and the row (texgen_test::scramble_at gives the same).
inline const char* const scramble_pixel_code = R"(#version 330 core
void main() {
    uint x = uint(gl_FragCoord.x), y = uint(gl_FragCoord.y);
    out_COLOR0 = vec4(float((x * 53u + y * 29u) % 256u) / 255.0, float((x * x * 7u + y * 91u) % 256u) / 255.0,
                      float(((x ^ y) & 3u) * 80u) / 255.0, 1.0);
}
)";
// The filter's square: four coordinate sets, one per tap.
inline const char* const filter_vertex_code = R"(#version 330 core
in vec3 in_POSITION0;
in vec2 in_TEXCOORD0;
in vec2 in_TEXCOORD1;
in vec2 in_TEXCOORD2;
in vec2 in_TEXCOORD3;
out vec2 uv0;
out vec2 uv1;
out vec2 uv2;
out vec2 uv3;
void main() {
    gl_Position = vec4(in_POSITION0, 1.0);
    uv0 = in_TEXCOORD0; uv1 = in_TEXCOORD1; uv2 = in_TEXCOORD2; uv3 = in_TEXCOORD3;
}
)";
// Baked taps: the four sets already carry the offsets, the weights come from the filter.
inline const char* const baked_filter_pixel_code = R"(#version 330 core
in vec2 uv0;
in vec2 uv1;
in vec2 uv2;
in vec2 uv3;
layout(binding = 0) uniform sampler2D diffuse_texture;
uniform float ref_weight0;
uniform float ref_weight1;
uniform float ref_weight2;
uniform float ref_weight3;
void main() {
    out_COLOR0 = ref_weight0 * texture(diffuse_texture, uv0) + ref_weight1 * texture(diffuse_texture, uv1) +
                 ref_weight2 * texture(diffuse_texture, uv2) + ref_weight3 * texture(diffuse_texture, uv3);
}
)";
// Taps read by the shader: (x, y, weight) in source texels.
inline const char* const shader_filter_pixel_code = R"(#version 330 core
in vec2 uv0;
layout(binding = 0) uniform sampler2D ref_src_texture;
uniform vec3 ref_tap0;
uniform vec3 ref_tap1;
uniform vec3 ref_tap2;
uniform vec3 ref_tap3;
uniform vec3 ref_inv_source_resolution;
vec4 tap(vec3 t) { return t.z * texture(ref_src_texture, uv0 + t.xy * ref_inv_source_resolution.xy); }
void main() { out_COLOR0 = tap(ref_tap0) + tap(ref_tap1) + tap(ref_tap2) + tap(ref_tap3); }
)";

// A shadow caster: world positions through the environment camera's view
// and projection, its window depth written as the colour.
inline const char* const caster_vertex_code = R"(#version 330 core
in vec3 in_POSITION0;
uniform mat4 camera_view_matrix;
uniform mat4 camera_proj_matrix;
void main() { gl_Position = camera_proj_matrix * (camera_view_matrix * vec4(in_POSITION0, 1.0)); }
)";
inline const char* const caster_pixel_code = R"(#version 330 core
void main() { out_COLOR0 = vec4(gl_FragCoord.z, 0.0, 0.0, 1.0); }
)";

// A g-buffer of one plane: each pixel's world position (its column and row
// scaled as texgen_test::plane_position_at gives them), the scene's depth
// written as 0 so that light volumes drawn from inside pass greater-equal.
inline const char* const plane_positions_pixel_code = R"(#version 330 core
void main() {
    out_COLOR0 = vec4((gl_FragCoord.x - 16.0) * 25.0, 500.0, (8.0 - gl_FragCoord.y) * 25.0, 1.0);
    gl_FragDepth = 0.0;
}
)";
// An omni light's volume: the model's unit corners scaled by "omni_scale"
// about the light, through the rendered camera.
inline const char* const omni_volume_vertex_code = R"(#version 330 core
in vec3 in_POSITION0;
uniform mat4 camera_view_matrix;
uniform mat4 camera_proj_matrix;
uniform float ref_omni_scale;
uniform vec3 ref_light_position;
void main() {
    vec3 world = in_POSITION0 * ref_omni_scale + ref_light_position;
    gl_Position = camera_proj_matrix * (camera_view_matrix * vec4(world, 1.0));
}
)";
// The light over the g-buffer (channel 0 of the volume's material): its
// colour, a linear falloff to its far range and the plane's normal (0, -1, 0).
inline const char* const omni_light_pixel_code = R"(#version 330 core
layout(binding = 0) uniform sampler2D diffuse_texture;
uniform vec3 ref_light_position;
uniform vec3 ref_light_color;
uniform float ref_light_falloff;
void main() {
    vec3 p = texelFetch(diffuse_texture, ivec2(gl_FragCoord.xy), 0).xyz;
    vec3 to_light = ref_light_position - p;
    float d = length(to_light);
    float lambert = max(dot(vec3(0.0, -1.0, 0.0), to_light / d), 0.0);
    out_COLOR0 = vec4(ref_light_color * lambert * max(1.0 - d * ref_light_falloff, 0.0), 1.0);
}
)";

// The plane's position at the pixel's centre, as the g-buffer holds it.
inline void plane_position_at(uint32_t x, uint32_t y, float position[3]) {
    position[0] = (float(x) + 0.5f - 16.0f) * 25.0f;
    position[1] = 500.0f;
    position[2] = (8.0f - (float(y) + 0.5f)) * 25.0f;
}

// The scrambled pattern's pixel as a target holds it.
inline uint32_t scramble_at(uint32_t x, uint32_t y) {
    return 0xFF000000u | ((x * 53u + y * 29u) % 256u) << 16 | ((x * x * 7u + y * 91u) % 256u) << 8 |
           ((x ^ y) & 3u) * 80u;
}

// The solid colour as a target holds it: alpha, red, green, blue from the top byte.
inline constexpr uint32_t solid_colour = 0xFFFFFF00u;

inline const char* const texgen_layer_name = "texgen";

inline const char* const texgen_templates_text = R"(<korvel_render_system><render_templates>
    <render_template name="pattern"><technique name="default"><method name="Pattern"/></technique></render_template>
    <render_template name="solid"><technique name="default"><method name="Solid"/></technique></render_template>
    <render_template name="copy" bind_shader_parameters="true">
        <technique name="default"><method name="Copy"/></technique>
    </render_template>
    <render_template name="scramble"><technique name="default"><method name="Scramble"/></technique></render_template>
    <render_template name="baked_filter" bind_shader_parameters="true">
        <technique name="default"><method name="BakedFilter"/></technique>
    </render_template>
    <render_template name="shader_filter" bind_shader_parameters="true">
        <technique name="default"><method name="ShaderFilter"/></technique>
    </render_template>
    <render_template name="caster"><technique name="shadow_caster"><method name="CasterDepth"/></technique></render_template>
    <render_template name="fetch_copy" bind_shader_parameters="true">
        <technique name="default"><method name="FetchCopy"/></technique>
    </render_template>
    <render_template name="plane_positions"><technique name="default"><method name="PlanePositions"/></technique></render_template>
    <render_template name="omni_light"><technique name="default"><method name="OmniLight"/></technique></render_template>
</render_templates></korvel_render_system>)";

// The library's bytes: immediate draws take the passes named like the device's layers.
inline std::string texgen_shader_library() {
    kvl_test::ShaderLibraryFile library;
    library.add_simple_shader("Pattern", square_vertex_code, pattern_pixel_code, texgen_layer_name);
    library.add_simple_shader("Solid", square_vertex_code, solid_pixel_code, texgen_layer_name);
    library.add_simple_shader("Copy", square_vertex_code, copy_pixel_code, texgen_layer_name);
    library.add_simple_shader("Scramble", square_vertex_code, scramble_pixel_code, texgen_layer_name);
    library.add_simple_shader("BakedFilter", filter_vertex_code, baked_filter_pixel_code, texgen_layer_name);
    library.add_simple_shader("ShaderFilter", filter_vertex_code, shader_filter_pixel_code, texgen_layer_name);
    library.add_simple_shader("CasterDepth", caster_vertex_code, caster_pixel_code, texgen_layer_name);
    library.add_simple_shader("FetchCopy", square_vertex_code, fetch_copy_pixel_code, texgen_layer_name);
    library.add_simple_shader("PlanePositions", square_vertex_code, plane_positions_pixel_code, texgen_layer_name);
    library.add_simple_shader("OmniLight", omni_volume_vertex_code, omni_light_pixel_code, texgen_layer_name);
    return library.bytes();
}

} // namespace texgen_test
