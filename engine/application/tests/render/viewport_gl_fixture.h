#pragma once
// A game drawing on llvmpipe through one layer setup "pair" (a cleared
// opaque layer, then an overlay where lines draw), with the world and a scene
// "Sample" on it; its main program renders the World through the global
// viewport "wv" and the scene through "sv". What the tests draw is two debug
// lines 20 ahead of a camera standing at y = -10 and looking along +y: a red
// one 1 below the view's axis, reaching far past the viewport on both sides,
// and a green upright one 2 to the right, from 2 below to 2 above.
#include "../application/application_fixture.h"
#include "../application/screenshot_pixels.h"
#include "../scene/sample_data.h"

#include "render/render_interface.h"

#include "korvelx/drawing/line_object3d.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

namespace kvl_test {

inline const char* const viewport_gl_templates = R"(<korvel_render_system><render_templates>
    <render_template name="LineObject"><technique name="default"><method name="LineObject"/></technique></render_template>
</render_templates></korvel_render_system>)";
inline const char* const viewport_gl_layers = R"(<korvel_layers><layer_setup name="pair">
    <layer name="opaque" std_layer="solids" sort="shader_front_back" clear_flags="surface|depth|stencil"/>
    <layer name="overlay" std_layer="overlay" sort="back_front"/>
</layer_setup></korvel_layers>)";

// The setup's clear colour (0.1, 0.1, 0.2) and the lines' colours.
inline constexpr int viewport_gl_clear[3] = {26, 26, 51};
inline constexpr int viewport_gl_red[3] = {255, 0, 0};
inline constexpr int viewport_gl_green[3] = {0, 255, 0};
inline constexpr int viewport_gl_blue[3] = {0, 0, 255};

// The pixels of one colour: how many, how many outside a rectangle, their bounds.
struct ViewportGlPixels {
    uint32_t count = 0, outside = 0;
    int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
};

class ViewportGlFixture : public ApplicationFixture, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        ApplicationFixture::SetUp();
        use_headless_gl();
        write_context(R"(<script base="data/lib" exec="main"/><scene_config file="data/settings/scenes.xml"/>
            <camera_shakes cameras="data/settings/cameras.xml"/>)");
        write_start("data/settings/scenes.xml",
                    R"(<scenes><world layer_setup="pair"/><scene name="Sample" type="scene" layer_setup="pair"/></scenes>)");
        write_start("data/settings/cameras.xml", R"(<cameras><camera name="fixed" type="target"/></cameras>)");
        write_start("data/settings/layers.xml", viewport_gl_layers);
        write_start("data/shaders/default_render_templates.xml", viewport_gl_templates);
        write_start("data/shaders/win32/default_shaders.korvel", sample_shader_library());
        write_project_database();
        write_program("main", "function init() end function update() end function render() "
                              "if wv then Application:render('World', wv) end "
                              "if sv then Application:render('Sample', sv) end end");
        write_game_files();
        threaded_renderer = GetParam();
        ASSERT_TRUE(start_application());
        application->exec_program("main", "main");
    }
    void TearDown() override {
        application.reset();
        ApplicationFixture::TearDown();
    }
    // A test's own files, written over the fixture's before the game starts.
    virtual void write_game_files() {}

    static void add_test_lines(kvl::LineObject3D& lines) {
        lines.add_line({-100.0f, 10.0f, -1.0f}, {100.0f, 10.0f, -1.0f}, 0xFFFF0000u);
        lines.add_line({2.0f, 10.0f, -2.0f}, {2.0f, 10.0f, 2.0f}, 0xFF00FF00u);
    }

    static bool in_top_right(const ScreenshotPixels& shot, int x, int y) {
        return x >= shot.width / 2 && y < shot.height / 2;
    }

    static ViewportGlPixels find(const ScreenshotPixels& shot, const int (&rgb)[3]) {
        ViewportGlPixels found;
        for (int y = 0; y < shot.height; ++y)
            for (int x = 0; x < shot.width; ++x)
                if (shot.near(x, y, rgb)) {
                    ++found.count;
                    if (!in_top_right(shot, x, y)) ++found.outside;
                    found.left = std::min(found.left, x);
                    found.right = std::max(found.right, x);
                    found.top = std::min(found.top, y);
                    found.bottom = std::max(found.bottom, y);
                }
        return found;
    }

    // Where a point `ahead` further along the view lands, -1 to 1 across the
    // viewport: a default camera's projection (field of view pi/4, aspect
    // ratio 4/3) maps x to x / (ahead tan(pi/8)) and z to (4/3) z / (ahead tan(pi/8)).
    static double ndc_x(double x, double ahead) { return x / (ahead * std::tan(M_PI / 8.0)); }
    static double ndc_z(double z, double ahead) { return 4.0 / 3.0 * z / (ahead * std::tan(M_PI / 8.0)); }

    // The test lines in the top right quarter and nowhere else; the rest of
    // the quarter, and only that, has the setup's clear colour.
    static void expect_test_lines_in_top_right(const ScreenshotPixels& shot) {
        const int w = shot.width, h = shot.height;
        ASSERT_GT(w, 16);
        auto column = [w](double ndc) { return w / 2 + (ndc + 1.0) * 0.5 * (w / 2); };
        auto row = [h](double ndc) { return (1.0 - ndc) * 0.5 * (h / 2); };
        // The red line crosses the quarter from edge to edge on its row and
        // stops at the quarter's edges.
        const ViewportGlPixels red = find(shot, viewport_gl_red);
        EXPECT_EQ(red.outside, 0u);
        EXPECT_EQ(red.left, w / 2);
        EXPECT_EQ(red.right, w - 1);
        const double red_row = row(ndc_z(-1.0, 20.0));
        EXPECT_LE(std::fabs(red.top - red_row), 1.0);
        EXPECT_LE(std::fabs(red.bottom - red_row), 1.0);
        EXPECT_GE(red.count, uint32_t(w / 2 - 2));
        // The green line stands right of the centre.
        const ViewportGlPixels green = find(shot, viewport_gl_green);
        EXPECT_EQ(green.outside, 0u);
        const double green_column = column(ndc_x(2.0, 20.0));
        EXPECT_LE(std::fabs(green.left - green_column), 1.0);
        EXPECT_LE(std::fabs(green.right - green_column), 1.0);
        EXPECT_LE(std::fabs(green.top - row(ndc_z(2.0, 20.0))), 1.0);
        EXPECT_LE(std::fabs(green.bottom - row(ndc_z(-2.0, 20.0))), 1.0);
        uint32_t wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool line = shot.near(x, y, viewport_gl_red) || shot.near(x, y, viewport_gl_green);
                if (!line && shot.near(x, y, viewport_gl_clear) != in_top_right(shot, x, y)) ++wrong;
            }
        EXPECT_EQ(wrong, 0u);
    }

    // Nothing drawn: no clear colour, no line.
    static uint32_t drawn_pixels(const ScreenshotPixels& shot) {
        uint32_t drawn = 0;
        for (int y = 0; y < shot.height; ++y)
            for (int x = 0; x < shot.width; ++x)
                if (shot.near(x, y, viewport_gl_clear) || shot.near(x, y, viewport_gl_red) ||
                    shot.near(x, y, viewport_gl_green) || shot.near(x, y, viewport_gl_blue))
                    ++drawn;
        return drawn;
    }
};

// World-space positions in one flat colour, (1, 0.6, 0): (255, 153, 0).
inline constexpr int flat_colour_rgb[3] = {255, 153, 0};
inline const char* const flat_colour_vertex = R"(#version 330 core
in vec3 in_POSITION0;
uniform mat4 view_proj_matrix;
void main() { gl_Position = view_proj_matrix * vec4(in_POSITION0, 1.0); }
)";
inline const char* const flat_colour_pixel = R"(#version 330 core
void main() { out_COLOR0 = vec4(1.0, 0.6, 0.0, 1.0); }
)";

// A game whose world draws on layer setup "pair" and whose VertexColor
// models draw with one shader method in a flat (1, 0.6, 0); the parameter
// picks the render thread. Tests add their own index, sound files and units.
class FlatColourGlFixture : public ApplicationFixture, public ::testing::WithParamInterface<bool> {
protected:
    static constexpr const int (&flat_colour)[3] = flat_colour_rgb;

    void write_flat_colour_render(const std::string& method) {
        use_headless_gl();
        threaded_renderer = GetParam();
        write_context(R"(<script base="data/lib" exec="main"/><scene_config file="data/settings/scenes.xml"/>
            <camera_shakes cameras="data/settings/cameras.xml"/>)");
        write_start("data/settings/scenes.xml", R"(<scenes><world layer_setup="pair"/></scenes>)");
        write_start("data/settings/cameras.xml", R"(<cameras><camera name="fixed" type="target"/></cameras>)");
        write_start("data/settings/layers.xml", viewport_gl_layers);
        write_start("data/shaders/default_render_templates.xml",
                    R"(<korvel_render_system><render_templates>
    <render_template name="VertexColor"><technique name="default"><method name=")" +
                        method + R"("/></technique></render_template>
</render_templates></korvel_render_system>)");
        ShaderLibraryFile library;
        library.add_simple_shader(method, flat_colour_vertex, flat_colour_pixel, "opaque");
        write_start("data/shaders/win32/default_shaders.korvel", library.bytes());
        write_start("db/info.xml", R"(<database name="game"><declare_property name="platform" values="win32"/>
            <resolution_order property0="platform"/></database>)");
    }
};

inline std::string viewport_gl_renderer_name(const ::testing::TestParamInfo<bool>& info) {
    return info.param ? "Threaded" : "Unthreaded";
}

}  // namespace kvl_test
