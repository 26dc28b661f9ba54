// Effects drawn by a game's frames through the world's render on llvmpipe:
// the world update simulates them, the freeze hands their billboards to the
// producer and their model instances to the instance groups, the world
// viewport draws them after the units. Each screenshot is compared with a
// reference image drawn from the view's geometry by hand. With
// KVL_EFFECT_SHOT_DIR set, the screenshots are also kept there for a person
// to look at.
#include "../render/viewport_gl_fixture.h"
#include "../scene/loader_fixture.h"
#include "effect_shots.h"
#include "frame_operators.h"

#include "particlesystem/operator_creators.h"
#include "world/world.h"

#include "record_bytes.h"

#include "korvelx/image/targa_image_parser.h"
#include "korvelx/scene/camera.h"
#include "korvelx/utility/maths/gquat.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <vector>

namespace effects_tng::effect_test {
namespace {

// The model the model-particle effect draws: a cube of half side 1.5 whose
// material "plain" names no template, so it draws with "VertexColor".
constexpr float cube_half_side = 1.5f;

// The texture's colour at the billboard's UV, nothing else.
const char* const textured_vertex = R"(#version 330 core
in vec3 in_POSITION0;
in vec2 in_TEXCOORD0;
uniform mat4 view_proj_matrix;
out vec2 uv;
void main() { gl_Position = view_proj_matrix * vec4(in_POSITION0, 1.0); uv = in_TEXCOORD0; }
)";
const char* const textured_pixel = R"(#version 330 core
in vec2 uv;
layout(binding = 0) uniform sampler2D diffuse_texture;
void main() { out_COLOR0 = vec4(texture(diffuse_texture, uv).rgb, 1.0); }
)";

// 4 x 4 texels: the left two columns red, the right two blue.
std::string halves_targa() {
    std::vector<uint8_t> rows;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const uint8_t pixel[4] = {uint8_t(x < 2 ? 0 : 255), 0, uint8_t(x < 2 ? 255 : 0), 255};
            rows.insert(rows.end(), pixel, pixel + 4);
        }
    kvl::Archive out = kvl_test::growing_archive();
    kvl::save_targa32(out, 4, 4, rows.data());
    return kvl_test::bytes_of(out);
}

class EffectRenderGlTest : public kvl_test::ViewportGlFixture {
protected:
    // Beside the fixture's lines: "VertexColor" in the flat colour on the
    // opaque layer, the cube as the database's model "cube" and an empty
    // material configuration "plain".
    void write_game_files() override {
        write_start("data/shaders/default_render_templates.xml", R"(<korvel_render_system><render_templates>
    <render_template name="LineObject"><technique name="default"><method name="LineObject"/></technique></render_template>
    <render_template name="VertexColor"><technique name="default"><method name="EffectFlat"/></technique></render_template>
    <render_template name="TexturedBillboard"><technique name="default"><method name="EffectTextured"/></technique></render_template>
</render_templates></korvel_render_system>)");
        kvl_test::ShaderLibraryFile library = kvl_test::sample_shader_file();
        library.add_simple_shader("EffectFlat", kvl_test::flat_colour_vertex, kvl_test::flat_colour_pixel, "opaque");
        library.add_simple_shader("EffectTextured", textured_vertex, textured_pixel, "opaque");
        write_start("textures/halves.tga", halves_targa());
        write_start("data/shaders/win32/default_shaders.korvel", library.bytes());
        kvl_test::SceneObjects cube;
        cube.materials = {{"plain"}};
        cube.meshes = {{"cube", kvl_test::SceneShape::CUBE, cube_half_side, {0.0f, 0.0f, 0.0f}, 0}};
        write_start("models/cube.korvel", kvl_test::write_scene_objects(cube));
        write_start("materials/plain.xml", "<materials/>");
        write_start("compiled/win32/index.bdb",
                    kvl_test::loader_compiled_index(kvl_test::loader_entry("model", "cube", "models/cube.korvel") +
                                                    kvl_test::loader_entry("material_config", "plain",
                                                                           "materials/plain.xml") +
                                                    kvl_test::loader_entry("texture", "halves", "textures/halves.tga")));
    }

    // The camera stands at y = -10 and looks along +y.
    EffectManager& look_along_y() {
        camera.set_position(kvl::Vector3(0.0f, -10.0f, 0.0f));
        camera.update_world_transform();
        lua_State* L = application->interpreter()->state();
        camera.push(L);
        lua_setglobal(L, "cam");
        EXPECT_EQ(run("Application:set_clear_color('pair', Vector3(0.1, 0.1, 0.2)) "
                      "wv = Application:create_world_viewport(0, 0, 1, 1) "
                      "wv:director():set_camera(wv:director():make_camera(cam, 'fixed')) return wv ~= nil"),
                  "true");
        World* world = application->world();
        EXPECT_NE(world, nullptr);
        return world->effect_manager();
    }

    // A few frames, then the screenshot (kept under KVL_EFFECT_SHOT_DIR as
    // NAME_threaded.tga or NAME_unthreaded.tga).
    std::string shot_after_frames(const std::string& name) {
        for (int i = 0; i < 3; ++i)
            EXPECT_FALSE(application->run_frame());
        const std::string bytes = screenshot(name + ".tga");
        keep_effect_shot(bytes, name, GetParam());
        return bytes;
    }

    kvl::Camera camera;
};

// The reference image, written as a Targa and read back: `colour` where
// `inside` holds, the clear colour elsewhere. The shot matches it within 2
// per channel but for the pixels `edge` names, where the rasteriser's
// rounding decides; the pixels of `colour` it holds are counted.
void expect_shot_matches_reference(const kvl_test::ScreenshotPixels& shot, const int (&colour)[3],
                                   const std::function<bool(int, int)>& inside,
                                   const std::function<bool(int, int)>& edge, uint32_t& coloured) {
    const int w = shot.width, h = shot.height;
    std::vector<uint8_t> reference(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int* rgb = inside(x, y) ? colour : kvl_test::viewport_gl_clear;
            // Top-down rows of blue, green, red, alpha.
            uint8_t* p = &reference[(static_cast<size_t>(y) * static_cast<size_t>(w) + size_t(x)) * 4];
            p[0] = uint8_t(rgb[2]);
            p[1] = uint8_t(rgb[1]);
            p[2] = uint8_t(rgb[0]);
            p[3] = 255;
        }
    kvl::Archive out = kvl_test::growing_archive();
    ASSERT_TRUE(kvl::save_targa32(out, uint32_t(w), uint32_t(h), reference.data()));
    kvl_test::ScreenshotPixels expected;
    ASSERT_TRUE(expected.read(kvl_test::bytes_of(out)));

    uint32_t differing = 0;
    coloured = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (edge(x, y))
                continue;
            const int rgb[3] = {expected.channel(x, y, 0), expected.channel(x, y, 1), expected.channel(x, y, 2)};
            if (!shot.near(x, y, rgb))
                ++differing;
            if (shot.near(x, y, colour))
                ++coloured;
        }
    EXPECT_EQ(differing, 0u);
}

// The colour the billboard is drawn in, opaque.
constexpr int green[3] = {0, 255, 0};

TEST_P(EffectRenderGlTest, ABillboardEffectDrawsItsCameraFacingQuad) {
    // The quad, 4 wide and 4 high, stands 20 ahead of the camera.
    EffectManager& effects = look_along_y();
    ASSERT_NE(application->world(), nullptr);
    effects.set_operator_creators(frame_creators());
    effects.load_effect_node(parse_node("<effect>" +
                                        frame_atom(R"(lifetime="-1" min_size="1" max_size="1" )"
                                                   R"(cull_policy="update_render")",
                                                   "0 0 0", "<test_steps/>",
                                                   R"(<test_billboard size="4" color="4278255360"/>)") +
                                        "</effect>"),
                             kvl::idstring("quad"), false);
    ASSERT_NE(effects.spawn(kvl::idstring("quad"), kvl::Vector3(0, 10, 0), kvl::GQuat(), {}, nullptr, 1.0f, true), -1);

    kvl_test::ScreenshotPixels shot;
    ASSERT_TRUE(shot.read(shot_after_frames("effect")));

    // The reference: the quad's corners through the default projection
    // (field of view pi/4, aspect 4/3): x to x / (20 tan(pi/8)), z to
    // (4/3) z / (20 tan(pi/8)); the rest is the clear colour. The one-pixel
    // band along the quad's edges is left out.
    const double left = shot.px(ndc_x(-2.0, 20.0)), right = shot.px(ndc_x(2.0, 20.0));
    const double top = shot.py(ndc_z(2.0, 20.0)), bottom = shot.py(ndc_z(-2.0, 20.0));
    uint32_t quad = 0;
    expect_shot_matches_reference(
        shot, green, [&](int x, int y) { return x >= left && x <= right && y >= top && y <= bottom; },
        [&](int x, int y) {
            const bool near_side =
                (std::fabs(x - left) <= 1 || std::fabs(x - right) <= 1) && y >= top - 1 && y <= bottom + 1;
            const bool near_end =
                (std::fabs(y - top) <= 1 || std::fabs(y - bottom) <= 1) && x >= left - 1 && x <= right + 1;
            return near_side || near_end;
        },
        quad);
    EXPECT_GT(quad, 100u);
}

// A billboard whose configuration names a texture draws with it: the quad
// is red on its left and blue on its right, as the texture's halves.
TEST_P(EffectRenderGlTest, ABillboardDrawsWithTheTextureOfItsConfiguration) {
    EffectManager& effects = look_along_y();
    ASSERT_NE(application->world(), nullptr);
    effects.set_operator_creators(frame_creators());
    effects.load_effect_node(parse_node("<effect>" +
                                        frame_atom(R"(lifetime="-1" min_size="1" max_size="1" )"
                                                   R"(cull_policy="update_render")",
                                                   "0 0 0", "<test_steps/>",
                                                   R"(<test_billboard size="4" template="TexturedBillboard" )"
                                                   R"(texture="halves"/>)") +
                                        "</effect>"),
                             kvl::idstring("textured"), false);
    ASSERT_NE(effects.spawn(kvl::idstring("textured"), kvl::Vector3(0, 10, 0), kvl::GQuat(), {}, nullptr, 1.0f, true),
              -1);
    kvl_test::ScreenshotPixels shot;
    ASSERT_TRUE(shot.read(shot_after_frames("textured")));

    const double left = shot.px(ndc_x(-2.0, 20.0)), right = shot.px(ndc_x(2.0, 20.0));
    const double top = shot.py(ndc_z(2.0, 20.0)), bottom = shot.py(ndc_z(-2.0, 20.0));
    // Between the centres of the texel columns of one colour the filtered
    // texture is that colour; towards the quad's sides it blends with the
    // other side, the texture wrapping round.
    const double w = right - left;
    const auto between = [&](int x, double from, double to) {
        return x > left + w * from + 1.0 && x < left + w * to - 1.0;
    };
    constexpr int red[3] = {255, 0, 0}, blue[3] = {0, 0, 255};
    uint32_t in_left = 0, red_left = 0, in_right = 0, blue_right = 0;
    for (int y = int(std::ceil(top)) + 1; y < bottom - 1; ++y)
        for (int x = int(std::ceil(left)); x < right; ++x) {
            if (between(x, 0.125, 0.375)) {
                ++in_left;
                red_left += shot.near(x, y, red);
            } else if (between(x, 0.625, 0.875)) {
                ++in_right;
                blue_right += shot.near(x, y, blue);
            }
        }
    EXPECT_GT(in_left, 50u);
    EXPECT_EQ(red_left, in_left);
    EXPECT_GT(in_right, 50u);
    EXPECT_EQ(blue_right, in_right);
    EXPECT_TRUE(shot.near(int(left) - 3, int((top + bottom) / 2), kvl_test::viewport_gl_clear));
}

// A point in pixels, x right and y down from the top left corner.
struct PixelPoint {
    double x, y;
};

// The convex hull of the points, counter-clockwise on screen (monotone chain).
std::vector<PixelPoint> convex_hull(std::vector<PixelPoint> points) {
    std::sort(points.begin(), points.end(),
              [](const PixelPoint& a, const PixelPoint& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    const auto cross = [](const PixelPoint& o, const PixelPoint& a, const PixelPoint& b) {
        return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
    };
    std::vector<PixelPoint> hull(2 * points.size());
    size_t k = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], points[i]) <= 0)
            --k;
        hull[k++] = points[i];
    }
    for (size_t i = points.size() - 1, lower = k + 1; i > 0; --i) {
        while (k >= lower && cross(hull[k - 2], hull[k - 1], points[i - 1]) <= 0)
            --k;
        hull[k++] = points[i - 1];
    }
    hull.resize(k - 1);
    return hull;
}

// The signed distance from a pixel point to a convex outline: negative inside.
double outline_distance(const std::vector<PixelPoint>& hull, const PixelPoint& p) {
    double distance = -1e30;
    for (size_t i = 0; i < hull.size(); ++i) {
        const PixelPoint& a = hull[i];
        const PixelPoint& b = hull[(i + 1) % hull.size()];
        const double ex = b.x - a.x, ey = b.y - a.y, length = std::hypot(ex, ey);
        // Counter-clockwise: the inside is left of each edge.
        distance = std::max(distance, ((p.x - a.x) * ey - (p.y - a.y) * ex) / length);
    }
    return distance;
}

TEST_P(EffectRenderGlTest, AModelParticleEffectDrawsItsCubesWhereTheParticlesStand) {
    EffectManager& effects = look_along_y();
    ASSERT_NE(application->world(), nullptr);
    effects.set_operator_creators(default_operator_creators());
    // One particle standing still at the effect's origin and turned as the
    // effect is, drawn as the cube.
    effects.load_effect_node(
        parse_node(R"(<effect><atom lifetime="-1" min_size="1" max_size="1" cull_policy="update_render">)"
                   R"(<initializerstack><boxrandomposition min="0 0 0" max="0 0 0" relative="effect"/>)"
                   R"(<boxrandomvelocity min="0 0 0" max="0 0 0" relative="world"/>)"
                   R"(<boxrandomrotation min="0 0 1" max="0 0 1" min_rot="0" max_rot="0" relative="effect"/>)"
                   R"(</initializerstack><simulatorstack><velocityintegrator channel="world"/></simulatorstack>)"
                   R"(<visualizerstack><model model="cube" object="cube" material_config="plain"/>)"
                   R"(</visualizerstack></atom></effect>)"),
        kvl::idstring("cubes"), false);
    // Two effects, one group: a cube 20 ahead, left and up, and one 23 ahead,
    // right and down, turned an eighth about z.
    struct Placed {
        kvl::Vector3 at;
        float turn;
    };
    const Placed placed[2] = {{{-3.0f, 10.0f, 1.0f}, 0.0f}, {{3.0f, 13.0f, -1.0f}, float(M_PI / 4.0)}};
    for (const Placed& p : placed)
        ASSERT_NE(effects.spawn(kvl::idstring("cubes"), p.at,
                                kvl::GQuat::from_axis_angle(kvl::Vector3(0.0f, 0.0f, 1.0f), p.turn), {}, nullptr,
                                1.0f, true),
                  -1);

    kvl_test::ScreenshotPixels shot;
    ASSERT_TRUE(shot.read(shot_after_frames("model_effect")));
    const int w = shot.width, h = shot.height;

    // The reference: each cube's eight corners through the default
    // projection (ahead = y + 10: x to x / (ahead tan(pi/8)), z to (4/3) z /
    // (ahead tan(pi/8))); a cube's outline is the hull of its projected
    // corners, either way it is turned about z. The band of 1.5 pixels about
    // each outline is left out.
    std::vector<std::vector<PixelPoint>> outlines;
    for (const Placed& p : placed) {
        std::vector<PixelPoint> corners;
        const double c = std::cos(p.turn), s = std::sin(p.turn), a = cube_half_side;
        for (const double dx : {-a, a})
            for (const double dy : {-a, a})
                for (const double dz : {-a, a}) {
                    const double x = p.at.x + c * dx - s * dy, y = p.at.y + s * dx + c * dy, z = p.at.z + dz;
                    const double ahead = y + 10.0;
                    corners.push_back({(ndc_x(x, ahead) + 1.0) * 0.5 * w, (1.0 - ndc_z(z, ahead)) * 0.5 * h});
                }
        outlines.push_back(convex_hull(corners));
    }
    const auto distance = [&](int x, int y) {
        double nearest = 1e30;
        for (const auto& outline : outlines)
            nearest = std::min(nearest, outline_distance(outline, {x + 0.5, y + 0.5}));
        return nearest;
    };
    uint32_t cubes = 0;
    expect_shot_matches_reference(
        shot, kvl_test::flat_colour_rgb, [&](int x, int y) { return distance(x, y) < 0.0; },
        [&](int x, int y) { return std::fabs(distance(x, y)) <= 1.5; }, cubes);
    EXPECT_GT(cubes, 1000u);
}

INSTANTIATE_TEST_SUITE_P(Renderer, EffectRenderGlTest, ::testing::Values(false, true),
                         kvl_test::viewport_gl_renderer_name);

} // namespace
} // namespace effects_tng::effect_test
