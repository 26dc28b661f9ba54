// Silhouette bakes on llvmpipe through the application's GL device: a square
// silhouette above a cube, its two triangles placed in one rectangle of
// texture space, baked from the cube's top; the Targa it writes is read
// back texel by texel. Beside them, the bake's camera fit and its texture
// space placement against hand-worked numbers.
#include "../../application/application_fixture.h"
#include "../../application/screenshot_pixels.h"
#include "../sample_data.h"
#include "../../../../pc_d3d9_device/tests/resources/textured_quad_draw.h"

#include "render/threaded_render_interface.h"
#include "scene/textures/silhouette_bake.h"

#include "korvelx/scene/camera.h"
#include "korvelx/scene/model.h"
#include "korvelx/script/binding/reference_cast.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/memory/autoptr.h"
#include "pc_d3d9_device/resources/d3d_geometry_accessor.h"

#include "lua.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>

namespace silhouette_texturizer_test {

using kvl::Vector3;

// The cube's bake colours: its flat colour seen by the diffuse technique,
// another by the normal-map technique.
constexpr int cube_colour[3] = {51, 153, 204};
constexpr int cube_normal_colour[3] = {128, 128, 255};

const char* const bake_templates = R"(<korvel_render_system><render_templates>
    <render_template name="VertexColor">
        <technique name="default"><method name="BakeColour"/></technique>
        <technique name="silhouette_texturizer"><method name="BakeColour"/></technique>
        <technique name="silhouette_texturizer_normalmap"><method name="BakeNormal"/></technique>
    </render_template>
    <render_template name="silhouette_texturizer_screenspace" bind_shader_parameters="true">
        <technique name="silhouette_texturizer"><method name="BakePaste"/></technique>
        <technique name="silhouette_texturizer_normalmap"><method name="BakePaste"/></technique>
    </render_template>
</render_templates></korvel_render_system>)";

const char* const bake_layers = R"(<korvel_layers><layer_setup name="bake">
    <layer name="opaque" std_layer="solids" sort="shader_front_back" clear_flags="surface|depth|stencil"/>
</layer_setup></korvel_layers>)";

const char* const bake_model_vertex = R"(#version 330 core
in vec3 in_POSITION0;
uniform mat4 view_proj_matrix;
void main() { gl_Position = view_proj_matrix * vec4(in_POSITION0, 1.0); }
)";
const char* const bake_colour_pixel = R"(#version 330 core
void main() { out_COLOR0 = vec4(0.2, 0.6, 0.8, 1.0); }
)";
const char* const bake_normal_pixel = R"(#version 330 core
void main() { out_COLOR0 = vec4(0.5, 0.5, 1.0, 1.0); }
)";
const char* const bake_paste_pixel = R"(#version 330 core
in vec2 uv;
layout(binding = 0) uniform sampler2D diffuse_texture;
void main() { out_COLOR0 = texture(diffuse_texture, uv); }
)";

// The output texture and where the silhouette's rectangle lands in it: u
// from 0.5 to 0.875 gives columns 32 to 55; v from -0.875 to -0.5 wraps to
// 0.125 to 0.5 counted from the top, rows 8 to 31.
constexpr int texture_side = 64;
constexpr int covered_left = 32, covered_right = 56, covered_top = 8, covered_bottom = 32;

// Each bake runs with the unthreaded renderer and with the render thread,
// where the bake must reach the device through the thread's pipe.
class SilhouetteTexturizerTest : public kvl_test::ApplicationFixture, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        ApplicationFixture::SetUp();
        use_headless_gl();
        threaded_renderer = GetParam();
        write_context(R"(<script base="data/lib" exec="main"/><scene_config file="data/settings/scenes.xml"/>)");
        write_start("data/settings/scenes.xml", R"(<scenes><world layer_setup="bake"/>
            <scene name="Sample" type="scene" layer_setup="bake"/></scenes>)");
        write_start("data/settings/layers.xml", bake_layers);
        write_start("data/shaders/default_render_templates.xml", bake_templates);
        kvl_test::ShaderLibraryFile library;
        library.add_simple_shader("BakeColour", bake_model_vertex, bake_colour_pixel, "silhouette_texturizer");
        library.add_simple_shader("BakeNormal", bake_model_vertex, bake_normal_pixel, "silhouette_texturizer");
        library.add_simple_shader("BakePaste", kvl::wd3d::testing::textured_quad_vertex_code, bake_paste_pixel,
                                  "silhouette_texturizer");
        write_start("data/shaders/win32/default_shaders.korvel", library.bytes());

        // The cube's top at z = 50; the silhouette a square of side 80 above
        // it at z = 60, facing up; its corners in the order the plane has them.
        kvl_test::SceneObjects objects;
        objects.materials = {{"stone"}};
        kvl_test::SceneMesh cube{"cube", kvl_test::SceneShape::CUBE, 50.0f, {0, 0, 0}, 0};
        kvl_test::SceneMesh square{"square", kvl_test::SceneShape::PLANE, 40.0f, {0, 0, 60}, 0};
        square.uvs = {0.5f, -0.5f, 0.875f, -0.5f, 0.875f, -0.875f, 0.5f, -0.875f};
        objects.meshes = {cube, square};
        write_start("data/objects/bake.korvel", kvl_test::write_scene_objects(objects));
        write_start("data/scenes/bake.xml", R"(<scene><load_scene file="data/objects/bake.korvel"/></scene>)");
        write_project_database();
        write_program("main", "function init() end function update() end function render() end");
        ASSERT_TRUE(start_application());
        ASSERT_EQ(dynamic_cast<ThreadedRenderInterface*>(application->render_interface()) != nullptr, GetParam());
        application->exec_program("main", "main");
        ASSERT_EQ(run("Sample:load('data/scenes/bake.xml') cube = Sample:get_object('cube') "
                      "square = Sample:get_object('square') return Sample:loaded()"),
                  "true");
        ASSERT_EQ(run("return tostring(cube ~= nil and square ~= nil)"), "true");
    }

    // The call's answer and the ERR lines it wrote, each ended by a line end.
    std::string texturize(const std::string& arguments, std::string* errors = nullptr) {
        kvl::LogCapture log;
        const std::string answer = run("return SilhouetteTexturizer:texturize(" + arguments + ")");
        if (errors) {
            errors->clear();
            for (const kvl::LogCapture::Line& line : log.lines()) {
                if (line.channel != "ERR") continue;
                *errors += line.text;
                if (line.text.empty() || line.text.back() != '\n') *errors += "\n";
            }
        }
        return answer;
    }

    kvl_test::ScreenshotPixels baked(const std::string& file) {
        kvl_test::ScreenshotPixels texture;
        EXPECT_TRUE(texture.read(read(file))) << file;
        return texture;
    }

    // Steps from the texel to the covered rectangle, along the axes.
    static int steps_to_cover(int x, int y) {
        const int dx = x < covered_left ? covered_left - x : x >= covered_right ? x - covered_right + 1 : 0;
        const int dy = y < covered_top ? covered_top - y : y >= covered_bottom ? y - covered_bottom + 1 : 0;
        return dx + dy;
    }

    static int alpha(const kvl_test::ScreenshotPixels& texture, int x, int y) {
        const int row = texture.top_down ? y : texture.height - 1 - y;
        return uint8_t(texture.bytes[18 + (size_t(row) * size_t(texture.width) + size_t(x)) * 4 + 3]);
    }

    // Covered texels and those up to four steps away carry the colour; the
    // others are as cleared, black and transparent.
    static void expect_rectangle_of(const kvl_test::ScreenshotPixels& texture, const int (&colour)[3]) {
        ASSERT_EQ(texture.width, texture_side);
        ASSERT_EQ(texture.height, texture_side);
        const int cleared[3] = {0, 0, 0};
        int coloured = 0, wrong = 0;
        for (int y = 0; y < texture_side; ++y)
            for (int x = 0; x < texture_side; ++x) {
                const bool inside = steps_to_cover(x, y) <= 4;
                const bool ok = inside ? texture.near(x, y, colour) && alpha(texture, x, y) == 255
                                       : texture.near(x, y, cleared, 0) && alpha(texture, x, y) == 0;
                coloured += inside;
                if (!ok && ++wrong <= 8)
                    ADD_FAILURE() << "texel " << x << ", " << y << " at " << steps_to_cover(x, y) << " steps: "
                                  << texture.channel(x, y, 0) << " " << texture.channel(x, y, 1) << " "
                                  << texture.channel(x, y, 2) << " " << alpha(texture, x, y);
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_GT(coloured, (covered_right - covered_left) * (covered_bottom - covered_top));
    }
};

TEST_P(SilhouetteTexturizerTest, TheCubesColourFillsTheSquaresRectangleAndFourTexelsAround) {
    std::string errors;
    EXPECT_EQ(texturize("'square.tga', square, 64, 64, 0, 500, {cube, square}", &errors), "true");
    EXPECT_EQ(errors, "");
    expect_rectangle_of(baked("square.tga"), cube_colour);
}

TEST_P(SilhouetteTexturizerTest, DiffuseIsTheDefaultChannelAndNormalmapTheOtherTechnique) {
    ASSERT_EQ(texturize("'absent.tga', square, 64, 64, 0, 500, {cube}"), "true");
    ASSERT_EQ(texturize("'diffuse.tga', square, 64, 64, 0, 500, {cube}, 'diffuse'"), "true");
    ASSERT_EQ(texturize("'normal.tga', square, 64, 64, 0, 500, {cube}, 'normalmap'"), "true");
    EXPECT_EQ(read("absent.tga"), read("diffuse.tga"));
    expect_rectangle_of(baked("normal.tga"), cube_normal_colour);
}

TEST_P(SilhouetteTexturizerTest, RefusedBakesSayWhyAndWriteNothing) {
    struct Case {
        const char* what;
        const char* arguments;
        const char* file;
        const char* line;
    } cases[] = {
        {"no uv channel", "'lacking.tga', square, 64, 64, 3, 500, {cube}", "lacking.tga",
         "[SilhouetteTexturizer] Silhouette model is lacking uv channel: 3\n"
         "[SilhouetteTexturizer] Failed generating silhouette texture for model: square\n"},
        {"no silhouette", "'none.tga', nil, 64, 64, 0, 500, {cube}", "none.tga",
         "[SilhouetteTexturizer] No silhouette model supplied. \n"},
    };
    for (const Case& c : cases) {
        std::string errors;
        EXPECT_EQ(texturize(c.arguments, &errors), "false") << c.what;
        EXPECT_EQ(errors, c.line) << c.what;
        EXPECT_EQ(read(c.file), "<absent>") << c.what;
    }
}

// The accessor a bake asks of the device waits for the frame's end to be let
// go. An application ended before that frame lets go of it itself, while the
// model whose geometry it holds is still there: the next application's first
// frame would otherwise release geometry long gone.
TEST_P(SilhouetteTexturizerTest, EndingTheApplicationLetsGoOfTheBakesAccessor) {
    ASSERT_EQ(texturize("'square.tga', square, 64, 64, 0, 500, {cube}"), "true");
    lua_State* L = application->interpreter()->state();
    lua_getglobal(L, "square");
    auto* model = kvl::script::reference_cast<kvl::Model>(L, -1);
    lua_pop(L, 1);
    ASSERT_NE(model, nullptr);
    ASSERT_FALSE(model->atoms().empty());
    // Only compared once the model is gone, never read.
    kvl::GeometryProducer* const geometry = model->atoms().front().geometry.front();
    kvl::IndexProducer* const indices = model->atoms().front().indices;
    EXPECT_TRUE(kvl::wd3d::D3DGeometryAccessor::cached(geometry, indices));

    application.reset();
    EXPECT_FALSE(kvl::wd3d::D3DGeometryAccessor::cached(geometry, indices));
    EXPECT_TRUE(kvl::deferred_release_list().empty()) << kvl::deferred_release_list().size();
}

INSTANTIATE_TEST_SUITE_P(Renderer, SilhouetteTexturizerTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Threaded" : "Unthreaded";
                         });

TEST(SilhouettePlacement, CornersLandWhereTheirTextureCoordinatesSay) {
    struct Case {
        float u, v;
        float x, y;
    } cases[] = {
        {1.0f, -0.5f, -1.0f, 0.0f},   // u of 1 wraps to the left edge
        {0.25f, 0.0f, -0.5f, 1.0f},   // v of 0 is the top
        {0.25f, -1.0f, -0.5f, 1.0f},  // and so is v of -1
        {0.5f, -0.25f, 0.0f, -0.5f},  // v counts down from the top once wrapped
        {1.5f, 0.5f, -1.0f, 1.0f},    // clamped before wrapping
        {-0.5f, -2.0f, -1.0f, 1.0f},
        {0.75f, -0.875f, 0.5f, 0.75f},
    };
    for (const Case& c : cases) {
        const kvl::Vector2 at = silhouette::texture_space_position(c.u, c.v);
        EXPECT_FLOAT_EQ(at.x, c.x) << c.u << ", " << c.v;
        EXPECT_FLOAT_EQ(at.y, c.y) << c.u << ", " << c.v;
    }
}

// The view-projection of the fitted camera puts the triangle's corners on
// the window's edges, with the longest edge upright.
TEST(SilhouettePlacement, TheFittedWindowJustHoldsTheTriangle) {
    struct Case {
        const char* what;
        std::array<Vector3, 3> p;
    } cases[] = {
        {"facing up", {Vector3{0, 0, 10}, Vector3{30, 0, 10}, Vector3{0, 40, 10}}},
        {"tilted", {Vector3{5, -3, 2}, Vector3{-20, 14, 30}, Vector3{12, 25, -8}}},
    };
    for (const Case& c : cases) {
        const Vector3 up = silhouette::longest_edge_direction(c.p[0], c.p[1], c.p[2]);
        const Vector3 n = kvl::normalized_or_zero(kvl::cross(c.p[1] - c.p[0], c.p[2] - c.p[0]));
        const Vector3 centre = (c.p[0] + c.p[1] + c.p[2]) * (1.0f / 3.0f);
        kvl::Camera camera;
        camera.set_projection_type(kvl::idstring("orthographic"));
        camera.set_far_range(10000.0f);
        silhouette::fit_orthographic(camera, centre + n * 300.0f, centre, up, c.p);
        const kvl::Matrix4 vp = camera.view_matrix() * camera.projection_matrix();
        float low[2] = {2, 2}, high[2] = {-2, -2};
        float projected[3][3];
        for (int i = 0; i < 3; ++i) {
            const Vector3& q = c.p[i];
            for (int k = 0; k < 3; ++k)
                projected[i][k] = q.x * vp.m[0][k] + q.y * vp.m[1][k] + q.z * vp.m[2][k] + vp.m[3][k];
            for (int k = 0; k < 2; ++k) {
                low[k] = std::min(low[k], projected[i][k]);
                high[k] = std::max(high[k], projected[i][k]);
            }
            // 300 ahead of a camera whose depth runs from 10 to 10000.
            EXPECT_NEAR(projected[i][2], (300.0f - 10.0f) / (10000.0f - 10.0f), 1e-4) << c.what;
        }
        for (int k = 0; k < 2; ++k) {
            EXPECT_NEAR(low[k], -1.0f, 1e-4) << c.what;
            EXPECT_NEAR(high[k], 1.0f, 1e-4) << c.what;
        }
        // The longest edge runs along the view's vertical: its ends share x.
        float ends[2][2] = {};
        int e = 0;
        const float lengths[3] = {(c.p[0] - c.p[1]).lensqr(), (c.p[1] - c.p[2]).lensqr(), (c.p[2] - c.p[0]).lensqr()};
        const int first = lengths[0] >= lengths[1] && lengths[0] >= lengths[2] ? 0 : lengths[1] >= lengths[2] ? 1 : 2;
        for (int i : {first, (first + 1) % 3}) {
            ends[e][0] = projected[i][0];
            ends[e][1] = projected[i][1];
            ++e;
        }
        EXPECT_NEAR(ends[0][0], ends[1][0], 1e-4) << c.what;
    }
}

} // namespace silhouette_texturizer_test
