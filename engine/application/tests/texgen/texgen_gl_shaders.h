#pragma once
// The GLSL the texture-generator drawing tests and the chain bench draw
// with: the square's vertex code, a pattern (red 16 per column, green 32 per
// row, blue 64), a solid yellow and a copy of channel 0 at set 0, as a
// shader library whose passes are named like the one layer "texgen" and the
// render templates "pattern", "solid" and "copy".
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
// The solid colour as a target holds it: alpha, red, green, blue from the top byte.
inline constexpr uint32_t solid_colour = 0xFFFFFF00u;

inline const char* const texgen_layer_name = "texgen";

inline const char* const texgen_templates_text = R"(<korvel_render_system><render_templates>
    <render_template name="pattern"><technique name="default"><method name="Pattern"/></technique></render_template>
    <render_template name="solid"><technique name="default"><method name="Solid"/></technique></render_template>
    <render_template name="copy" bind_shader_parameters="true">
        <technique name="default"><method name="Copy"/></technique>
    </render_template>
</render_templates></korvel_render_system>)";

// The library's bytes: immediate draws take the passes named like the device's layers.
inline std::string texgen_shader_library() {
    kvl_test::ShaderLibraryFile library;
    library.add_simple_shader("Pattern", square_vertex_code, pattern_pixel_code, texgen_layer_name);
    library.add_simple_shader("Solid", square_vertex_code, solid_pixel_code, texgen_layer_name);
    library.add_simple_shader("Copy", square_vertex_code, copy_pixel_code, texgen_layer_name);
    return library.bytes();
}

} // namespace texgen_test
