#pragma once
// The sample game's binary files as the tests describe them: its object file
// (a ground plane, a cube and a sphere, three materials), its shader library
// (lit diffuse, lit textured, text and line shaders in GLSL), the checker
// Targa its project database names "checker" and its "korvel" font. The
// committed files are checked against these, so they never drift.
#include "../culling/radiosity/radiosity_gl_shaders.h"
#include "font_page_file.h"
#include "font_page_raster.h"
#include "targa_file.h"
#include "scene_objects_file.h"
#include "shader_library_file.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kvl_test {

// Where the sample keeps them, relative to its folder.
inline constexpr const char* sample_objects_path = "data/objects/sample.korvel";
inline constexpr const char* sample_shaders_path = "data/shaders/win32/default_shaders.korvel";
inline constexpr const char* sample_checker_path = "db/textures/checker.tga";
inline constexpr const char* sample_icon_path = "db/textures/crate_icon.tga";

// The scene's objects: z is up, the camera of the sample's scene module
// looks at them from -y.
inline SceneObjects sample_scene_objects() {
    SceneObjects objects;
    objects.materials = {{"ground"}, {"red"}, {"checker"}};
    objects.meshes = {{"ground", SceneShape::PLANE, 3.0f, {0.0f, 0.0f, 0.0f}, 0},
                      {"cube", SceneShape::CUBE, 1.0f, {-2.0f, 0.0f, 1.0f}, 1},
                      {"sphere", SceneShape::SPHERE, 1.0f, {2.0f, 0.0f, 1.0f}, 2}};
    return objects;
}

// The world's unit models, in centimetres as the world is: one model each,
// at the file's origin. Ground: a 12 m square; crate: a 1 m cube; ball: a
// sphere of 40 cm radius.
struct SampleUnitModel {
    const char* path;
    SceneObjects objects;
};
inline constexpr float sample_ground_half_side = 600.0f;
inline constexpr float sample_crate_half_side = 50.0f;
inline constexpr float sample_ball_radius = 40.0f;
// The flag: a 3 m post, the model's orientation object (so its middle is
// the unit's origin), and an 80 cm sheet by its side near the top, the
// cloth's source (its normals follow the moving vertices). The cloth hangs
// by the sheet's left column.
inline constexpr const char* sample_flag_model_path = "data/objects/flag.korvel";
inline constexpr float sample_flag_post_half_height = 150.0f;
inline constexpr float sample_flag_half_side = 40.0f;
inline const kvl::Vector3 sample_flag_sheet_position{150.0f / 40.0f, 0.0f, 250.0f};
inline SceneObjects sample_flag_objects() {
    SceneObjects objects;
    objects.materials = {{"post"}, {"cloth"}};
    objects.meshes = {{"post", SceneShape::POST, sample_flag_post_half_height, {0.0f, 0.0f, 150.0f}, 0},
                      {"flag", SceneShape::SHEET, sample_flag_half_side, sample_flag_sheet_position, 1}};
    return objects;
}
// The car: an 80 cm box chassis, the orientation object, and four checkered
// balls of 20 cm for wheels (w1 and w2 in front, along +y), which the
// vehicle places each frame where its wheels turn.
inline constexpr const char* sample_car_model_path = "data/objects/car.korvel";
inline constexpr float sample_car_half_side = 40.0f;
inline constexpr float sample_car_wheel_radius = 20.0f;
inline SceneObjects sample_car_objects() {
    SceneObjects objects;
    objects.materials = {{"car"}, {"checker"}};
    objects.meshes = {{"chassis", SceneShape::CUBE, sample_car_half_side, {0.0f, 0.0f, 0.0f}, 0}};
    const kvl::Vector3 wheels[] = {{-55, 60, -60}, {55, 60, -60}, {-55, -60, -60}, {55, -60, -60}};
    for (int i = 0; i < 4; ++i)
        objects.meshes.push_back({"w" + std::to_string(i + 1), SceneShape::SPHERE, sample_car_wheel_radius, wheels[i], 1});
    return objects;
}
// The pawn its mover walks: a 60 cm block standing on its root, the
// model's orientation object, so that the unit's origin is the block's
// bottom, where its mover's capsule ends.
inline constexpr const char* sample_pawn_model_path = "data/objects/pawn.korvel";
inline constexpr float sample_pawn_half_side = 30.0f;
inline SceneObjects sample_pawn_objects() {
    SceneObjects objects;
    objects.materials = {{"pawn"}};
    objects.nodes = {{"root", {0.0f, 0.0f, 0.0f}}};
    SceneMesh block{"block", SceneShape::CUBE, sample_pawn_half_side, {0.0f, 0.0f, sample_pawn_half_side}, 0};
    block.parent = "root";
    objects.meshes = {block};
    return objects;
}
// The ground's lightmap unwrap, its second uv set: the square within a margin
// on every side, u along +x; v is negative as lightmap sets are, from the far
// edge (+y, the lightmap's top row) at -1 + margin to the near edge at
// -margin. The margin keeps the lightmap's outer texel rings uncovered: saving
// grows the covered texels into them.
inline constexpr float sample_ground_lightmap_margin = 1.0f / 16.0f;
inline std::vector<float> sample_ground_lightmap_uvs() {
    const float m = sample_ground_lightmap_margin;
    // The plane's corners: (-x, -y), (+x, -y), (+x, +y), (-x, +y).
    return {m, -m, 1.0f - m, -m, 1.0f - m, -1.0f + m, m, -1.0f + m};
}
// The sky the lightmaps are lit by: a plane 1 km across, which the radiosity
// generator draws as a background model from the world's origin.
inline constexpr const char* sample_sky_model_path = "data/objects/sky.korvel";
inline constexpr float sample_sky_half_side = 50000.0f;
// The crate's model again, as the fixed crate's model entry in the project
// database, which the start-up compile cooks its collision mesh from
// (db/objects/fixed_crate.xml).
inline constexpr const char* sample_db_crate_model_path = "db/objects/fixed_crate.korvel";
inline std::vector<SampleUnitModel> sample_unit_models() {
    const auto one = [](const char* material, SceneShape shape, float size, const char* name) {
        SceneObjects objects;
        objects.materials = {{material}};
        objects.meshes = {{name, shape, size, {0.0f, 0.0f, 0.0f}, 0}};
        return objects;
    };
    SceneObjects ground = one("ground", SceneShape::PLANE, sample_ground_half_side, "ground");
    ground.meshes.front().lightmap_uvs = sample_ground_lightmap_uvs();
    const SceneObjects crate = one("red", SceneShape::CUBE, sample_crate_half_side, "crate");
    return {{"data/objects/ground.korvel", ground},
            {sample_sky_model_path, one("sky", SceneShape::PLANE, sample_sky_half_side, "sky")},
            {"data/objects/crate.korvel", crate},
            {sample_db_crate_model_path, crate},
            {"data/objects/ball.korvel", one("checker", SceneShape::SPHERE, sample_ball_radius, "ball")},
            {sample_flag_model_path, sample_flag_objects()},
            {sample_car_model_path, sample_car_objects()},
            {sample_pawn_model_path, sample_pawn_objects()}};
}

// An image of 8-bit red, green, blue texels, rows from the top.
struct SampleImage {
    uint32_t width = 0, height = 0;
    std::vector<std::array<uint8_t, 3>> texels;

    const std::array<uint8_t, 3>& at(uint32_t x, uint32_t y) const { return texels[y * width + x]; }
};

// The sphere's texture: amber and blue squares of 4 x 4 texels, eight around
// and four from pole to pole; inside each square filtering keeps its colour.
inline constexpr uint32_t sample_checker_square = 4;
inline SampleImage sample_checker_image() {
    SampleImage image;
    image.width = 32;
    image.height = 16;
    for (uint32_t y = 0; y < image.height; ++y)
        for (uint32_t x = 0; x < image.width; ++x)
            image.texels.push_back((x / sample_checker_square + y / sample_checker_square) % 2 == 0
                                       ? std::array<uint8_t, 3>{250, 200, 60}
                                       : std::array<uint8_t, 3>{60, 110, 230});
    return image;
}

// The gui's crate icon, 24 x 24: a crate's red face in a dark frame two
// texels wide, crossed corner to corner by two pale planks.
inline constexpr uint32_t sample_icon_side = 24;
inline constexpr std::array<uint8_t, 3> sample_icon_frame{110, 40, 30};
inline constexpr std::array<uint8_t, 3> sample_icon_face{215, 50, 40};
inline constexpr std::array<uint8_t, 3> sample_icon_plank{240, 170, 140};
inline SampleImage sample_icon_image() {
    SampleImage image;
    image.width = image.height = sample_icon_side;
    const uint32_t last = sample_icon_side - 1;
    for (uint32_t y = 0; y < image.height; ++y)
        for (uint32_t x = 0; x < image.width; ++x) {
            const bool frame = x < 2 || y < 2 || x > last - 2 || y > last - 2;
            const bool plank = (x + 1 >= y && y + 1 >= x) || (x + y + 1 >= last && x + y <= last + 1);
            image.texels.push_back(frame ? sample_icon_frame : plank ? sample_icon_plank : sample_icon_face);
        }
    return image;
}

// An uncompressed 32-bit Targa of the image, rows top first, opaque.
inline std::string write_sample_targa(const SampleImage& image) {
    std::string bytes = targa_header_32(image.width, image.height);
    for (const auto& texel : image.texels)
        bytes += std::string{char(texel[2]), char(texel[1]), char(texel[0]), char(255)};
    return bytes;
}

// Lit by the scene's global light: N.L with the light's colour and the
// material's diffuse colour; the light shines along its direction. The
// scene's second light adds its colour to every face, whichever way it
// faces: the ambient term (none in a scene with one light).
inline const char* const sample_lit_vertex = R"(#version 330 core
in vec3 in_POSITION0;
in vec3 in_NORMAL0;
in vec2 in_TEXCOORD0;
uniform mat4 view_proj_matrix;
uniform mat4 world_matrix;
out vec3 world_normal;
out vec2 uv;
void main() {
    gl_Position = view_proj_matrix * vec4(in_POSITION0, 1.0);
    // The device stores normals as colours: 0 to 1 for -1 to 1.
    world_normal = (world_matrix * vec4(in_NORMAL0 * 2.0 - 1.0, 0.0)).xyz;
    uv = in_TEXCOORD0;
}
)";

inline const char* const sample_lit_diffuse_pixel = R"(#version 330 core
in vec3 world_normal;
in vec2 uv;
uniform vec4 diffuse_color;
uniform vec3 global_light_dir;
uniform vec3 global_light_col;
uniform vec4 light_col1;
void main() {
    float lit = max(dot(normalize(world_normal), -normalize(global_light_dir)), 0.0);
    out_COLOR0 = vec4(diffuse_color.rgb * (global_light_col * lit + light_col1.rgb), 1.0);
}
)";

inline const char* const sample_lit_textured_pixel = R"(#version 330 core
in vec3 world_normal;
in vec2 uv;
uniform vec4 diffuse_color;
uniform vec3 global_light_dir;
uniform vec3 global_light_col;
uniform vec4 light_col1;
layout(binding = 0) uniform sampler2D diffuse_texture;
void main() {
    float lit = max(dot(normalize(world_normal), -normalize(global_light_dir)), 0.0);
    vec4 texel = texture(diffuse_texture, uv);
    out_COLOR0 = vec4(texel.rgb * diffuse_color.rgb * (global_light_col * lit + light_col1.rgb), 1.0);
}
)";

inline const char* const sample_text_vertex = R"(#version 330 core
in vec3 in_POSITION0;
in vec4 in_COLOR0;
in vec2 in_TEXCOORD0;
uniform mat4 view_proj_matrix;
out vec4 colour;
out vec2 uv;
void main() {
    gl_Position = view_proj_matrix * vec4(in_POSITION0, 1.0);
    colour = in_COLOR0;
    uv = in_TEXCOORD0;
}
)";

inline const char* const sample_text_pixel = R"(#version 330 core
in vec4 colour;
in vec2 uv;
layout(binding = 0) uniform sampler2D diffuse_texture;
void main() {
    // The font page's alpha is the glyph's coverage: the pass does not
    // blend, so a texel is the glyph's or nothing.
    vec4 texel = texture(diffuse_texture, uv);
    if (texel.a < 0.5)
        discard;
    out_COLOR0 = colour * vec4(texel.rgb, 1.0);
}
)";

inline const char* const sample_line_vertex = R"(#version 330 core
in vec3 in_POSITION0;
in vec4 in_COLOR0;
uniform mat4 view_proj_matrix;
out vec4 colour;
void main() {
    gl_Position = view_proj_matrix * vec4(in_POSITION0, 1.0);
    colour = in_COLOR0;
}
)";

inline const char* const sample_line_pixel = R"(#version 330 core
in vec4 colour;
void main() {
    out_COLOR0 = colour;
}
)";

// Decals: the decal type's colour, unlit, above the ground in the world's
// transparent layer.
inline const char* const sample_decal_pixel = R"(#version 330 core
in vec4 colour;
void main() {
    out_COLOR0 = vec4(colour.rgb, 1.0);
}
)";

// The world's colour grade (sample_grade.lua): each channel of the frame
// times its gain, in the last layer of the world's graded set-up. Warm:
// red up, blue down.
inline constexpr float sample_grade_gain[3] = {1.2f, 1.0f, 0.75f};

inline const char* const sample_grade_vertex = R"(#version 330 core
in vec3 in_POSITION0;
in vec2 in_TEXCOORD0;
out vec2 uv;
void main() { gl_Position = vec4(in_POSITION0, 1.0); uv = in_TEXCOORD0; }
)";

inline std::string sample_grade_pixel() {
    auto number = [](float v) { return std::to_string(v); };
    return std::string(R"(#version 330 core
in vec2 uv;
layout(binding = 0) uniform sampler2D diffuse_texture;
// The texel the coordinates fall in, unfiltered.
void main() {
    vec4 below = texelFetch(diffuse_texture, ivec2(uv * vec2(textureSize(diffuse_texture, 0))), 0);
    out_COLOR0 = vec4(clamp(below.rgb * vec3()") +
           number(sample_grade_gain[0]) + ", " + number(sample_grade_gain[1]) + ", " + number(sample_grade_gain[2]) +
           R"(), 0.0, 1.0), 1.0);
}
)";
}
// The ground lit through its lightmap: the sun as the other models have it;
// the sky's light scaled by what of the sky the texel sees, which the
// lightmap holds (see the radiosity shaders below). Open ground sees the
// whole sky: three quarters of a hemicube view, whose corners are empty.
inline const char* const sample_lightmapped_vertex = R"(#version 330 core
in vec3 in_POSITION0;
in vec3 in_NORMAL0;
in vec2 in_TEXCOORD1;
uniform mat4 view_proj_matrix;
uniform mat4 world_matrix;
out vec3 world_normal;
out vec2 lightmap_uv;
void main() {
    gl_Position = view_proj_matrix * vec4(in_POSITION0, 1.0);
    world_normal = (world_matrix * vec4(in_NORMAL0 * 2.0 - 1.0, 0.0)).xyz;
    lightmap_uv = in_TEXCOORD1;
}
)";

inline const char* const sample_lightmapped_pixel = R"(#version 330 core
in vec3 world_normal;
in vec2 lightmap_uv;
uniform vec4 diffuse_color;
uniform vec3 global_light_dir;
uniform vec3 global_light_col;
uniform vec4 light_col1;
layout(binding = 1) uniform sampler2D ref_lightmap_texture;
uniform vec3 ref_lightmap_scale;
uniform vec3 ref_lightmap_offset;
void main() {
    float lit = max(dot(normalize(world_normal), -normalize(global_light_dir)), 0.0);
    // Lightmap uvs run from -1 to 0 in v: the texture's rows from the top.
    vec2 at = fract(lightmap_uv * ref_lightmap_scale.xy + ref_lightmap_offset.xy);
    float sky = texture(ref_lightmap_texture, at).r / 0.75;
    out_COLOR0 = vec4(diffuse_color.rgb * (global_light_col * lit + light_col1.rgb * sky), 1.0);
}
)";

// The radiosity generator's shaders, drawn in the first layer of the
// built-in layer setup, which the device holds while the game starts: patch
// allocation and the filter are the radiosity tests' own (see
// radiosity_gl_shaders.h); every model in a patch's view gives off its
// emission (the sky its light, the rest nothing).
inline const char* const sample_radiosity_emission_pixel = R"(#version 330 core
uniform float ref_emission;
void main() { out_COLOR0 = vec4(ref_emission, ref_emission, ref_emission, 1.0); }
)";

inline ShaderLibraryFile sample_shader_file() {
    ShaderLibraryFile library;
    // Each shader draws in the layer of the sample's "scene" setup its
    // passes are named after: models in "opaque", text and lines on top.
    library.add_simple_shader("LitDiffuse", sample_lit_vertex, sample_lit_diffuse_pixel, "opaque");
    library.add_simple_shader("LitTextured", sample_lit_vertex, sample_lit_textured_pixel, "opaque");
    library.add_simple_shader("Text", sample_text_vertex, sample_text_pixel, "overlay");
    library.add_simple_shader("LineObject", sample_line_vertex, sample_line_pixel, "overlay");
    library.add_simple_shader("Decal", sample_line_vertex, sample_decal_pixel, "transparent");
    library.add_simple_shader("ColourGrade", sample_grade_vertex, sample_grade_pixel().c_str(), "grade");
    library.add_simple_shader("LitLightmapped", sample_lightmapped_vertex, sample_lightmapped_pixel, "opaque");
    library.add_simple_shader("FindPatches", find_patches_vertex, find_patches_pixel, "ambient");
    library.add_simple_shader("RadiosityEmission", receiver_vertex, sample_radiosity_emission_pixel, "ambient");
    library.add_simple_shader("RadiosityFilter", texgen_test::filter_vertex_code, radiosity_filter_pixel, "ambient");
    return library;
}
inline std::string sample_shader_library() { return sample_shader_file().bytes(); }

// The sample's default font "korvel": printable ASCII from DejaVu Sans (Debian's
// fonts-dejavu-core) at 16 pixels, on one page that the project database names
// as the texture "korvel".
inline constexpr const char* sample_font_path = "data/fonts/korvel.fnt";
inline constexpr const char* sample_font_page_path = "db/fonts/korvel_0.tga";
inline constexpr const char* sample_font_source = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

inline FontPageDescription sample_font() {
    return rasterise_font_page(sample_font_source, "korvel", 16, 256, 128, "korvel_0.tga");
}

} // namespace kvl_test
