#pragma once
// The floating crate's painted face as the tests describe it: the texture
// the sample's texture-generator chain (data/post/crate_pattern.xml) starts
// from, the chain's shaders, which ship in their own library, and the
// picture the chain paints, worked out here texel by texel from the chain's
// numbers.
//
// The chain draws into a 32 x 32 target: "paint" tiles the project
// database's "crate_paint" at twice its size (a combiner drawing its
// material's texture), "mix" averages each texel with the one four to its
// right (a two-tap filter), and "frame" darkens a border four texels wide to
// half. Texel rows count from the top,
// as texture coordinates do.
#include "sample_data.h"
#include "shader_library_file.h"

#include <array>
#include <cstdint>
#include <string>

namespace kvl_test {

// Wood and slate squares of 4 x 4 texels, 16 texels a side. Colours the
// other tests tell things by (the walker's blue and skin, the flag's purple,
// sparks, decals, the fluid's white) are none of the picture's, lit or not.
inline constexpr const char* sample_crate_paint_path = "db/textures/crate_paint.tga";
inline constexpr uint32_t sample_crate_paint_side = 16;
inline constexpr uint32_t sample_crate_paint_square = 4;
inline constexpr std::array<uint8_t, 3> sample_crate_paint_wood{160, 104, 60};
inline constexpr std::array<uint8_t, 3> sample_crate_paint_slate{70, 90, 120};
inline SampleImage sample_crate_paint_image() {
    SampleImage image;
    image.width = image.height = sample_crate_paint_side;
    for (uint32_t y = 0; y < image.height; ++y)
        for (uint32_t x = 0; x < image.width; ++x)
            image.texels.push_back((x / sample_crate_paint_square + y / sample_crate_paint_square) % 2 == 0
                                       ? sample_crate_paint_wood
                                       : sample_crate_paint_slate);
    return image;
}

inline constexpr const char* sample_crate_pattern_shaders_path = "data/shaders/win32/crate_pattern_shaders.korvel";
// The layer of the pattern's own layer set-up, which its passes draw in.
inline constexpr const char* sample_crate_pattern_layer = "crate_pattern";
inline constexpr uint32_t sample_crate_pattern_side = 32;
// Target texels a texel of the texture covers each way.
inline constexpr uint32_t sample_crate_pattern_scale = 2;
// The mix's second tap, in texels to the right; both taps weigh a half.
inline constexpr uint32_t sample_crate_pattern_mix_offset = 4;
inline constexpr uint32_t sample_crate_pattern_border = 4;

// Each texel's coordinates from the square's clip-space corners: rows from
// the top.
inline const char* const sample_crate_pattern_square_vertex = R"(#version 330 core
in vec3 in_POSITION0;
out vec2 uv;
void main() {
    gl_Position = vec4(in_POSITION0, 1.0);
    uv = vec2(in_POSITION0.x * 0.5 + 0.5, 0.5 - in_POSITION0.y * 0.5);
}
)";

inline std::string sample_crate_pattern_side_text() {
    return "const float side = " + std::to_string(sample_crate_pattern_side) + ".0;\n";
}

// "paint": the material's texture tiled over the target, each of its texels
// a square of target texels.
inline std::string sample_crate_pattern_paint_pixel() {
    return std::string("#version 330 core\nin vec2 uv;\nlayout(binding = 0) uniform sampler2D diffuse_texture;\n") +
           sample_crate_pattern_side_text() + "const int scale = " + std::to_string(sample_crate_pattern_scale) +
           ";\n" + R"(void main() {
    ivec2 size = textureSize(diffuse_texture, 0);
    ivec2 texel = ivec2(floor(uv * side)) / scale;
    out_COLOR0 = vec4(texelFetch(diffuse_texture, texel % size, 0).rgb, 1.0);
}
)";
}

// "mix": the filter's taps, baked into the first two coordinate sets, each
// the texel it falls in, wrapped round the source.
inline const char* const sample_crate_pattern_mix_vertex = R"(#version 330 core
in vec3 in_POSITION0;
in vec2 in_TEXCOORD0;
in vec2 in_TEXCOORD1;
out vec2 uv0;
out vec2 uv1;
void main() {
    gl_Position = vec4(in_POSITION0, 1.0);
    uv0 = in_TEXCOORD0;
    uv1 = in_TEXCOORD1;
}
)";

inline const char* const sample_crate_pattern_mix_pixel = R"(#version 330 core
in vec2 uv0;
in vec2 uv1;
layout(binding = 0) uniform sampler2D diffuse_texture;
uniform float ref_weight0;
uniform float ref_weight1;
vec4 tap(vec2 uv) {
    ivec2 size = textureSize(diffuse_texture, 0);
    return texelFetch(diffuse_texture, ivec2(floor(uv * vec2(size))) % size, 0);
}
void main() {
    out_COLOR0 = vec4((ref_weight0 * tap(uv0) + ref_weight1 * tap(uv1)).rgb, 1.0);
}
)";

// "frame": the mixed target, read by its name, with its border at half.
inline std::string sample_crate_pattern_frame_pixel() {
    return std::string("#version 330 core\nin vec2 uv;\nlayout(binding = 0) uniform sampler2D crate_mixed;\n") +
           sample_crate_pattern_side_text() + "const int border = " + std::to_string(sample_crate_pattern_border) +
           ";\n" + R"(void main() {
    ivec2 texel = ivec2(floor(uv * side));
    bool edge = any(lessThan(texel, ivec2(border))) || any(greaterThanEqual(texel, ivec2(int(side) - border)));
    out_COLOR0 = vec4(texelFetch(crate_mixed, texel, 0).rgb * (edge ? 0.5 : 1.0), 1.0);
}
)";
}

inline ShaderLibraryFile sample_crate_pattern_shader_file() {
    ShaderLibraryFile library;
    library.add_simple_shader("CratePaint", sample_crate_pattern_square_vertex, sample_crate_pattern_paint_pixel(),
                              sample_crate_pattern_layer);
    library.add_simple_shader("CrateMix", sample_crate_pattern_mix_vertex, sample_crate_pattern_mix_pixel,
                              sample_crate_pattern_layer);
    library.add_simple_shader("CrateFrame", sample_crate_pattern_square_vertex, sample_crate_pattern_frame_pixel(),
                              sample_crate_pattern_layer);
    return library;
}
inline std::string sample_crate_pattern_shader_library() { return sample_crate_pattern_shader_file().bytes(); }

// The chain's picture, worked out from the texture's description: texel x,
// y (from the top), red, green and blue as the 8-bit target holds them.
inline std::array<double, 3> sample_crate_pattern_texel(uint32_t x, uint32_t y) {
    static const SampleImage paint = sample_crate_paint_image();
    const uint32_t side = sample_crate_pattern_side;
    const uint32_t scale = sample_crate_pattern_scale;
    const auto painted = [&](uint32_t px, uint32_t py) {
        return paint.at(px / scale % paint.width, py / scale % paint.height);
    };
    const auto& left = painted(x, y);
    const auto& right = painted((x + sample_crate_pattern_mix_offset) % side, y);
    const uint32_t b = sample_crate_pattern_border;
    const bool edge = x < b || y < b || x >= side - b || y >= side - b;
    std::array<double, 3> texel{};
    for (int c = 0; c < 3; ++c)
        texel[c] = (double(left[c]) + double(right[c])) / 2.0 * (edge ? 0.5 : 1.0);
    return texel;
}

} // namespace kvl_test
