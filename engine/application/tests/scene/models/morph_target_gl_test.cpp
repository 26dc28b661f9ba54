// A unit's morph target drawn by a game's frames on llvmpipe, read back from
// Targa screenshots. Three models of one quad each (two triangles in the
// unit's x-z plane, 100 ahead of the camera): the base, expressions A and
// B. The base draws with a fixture shader that blends the three position
// streams by the morph target's weights; A and B draw nothing. The
// covered rectangle must be the blend of the quads' corners worked out
// here; with threaded rendering new expressions reach the device at the
// freeze.
#include "../../render/viewport_gl_fixture.h"
#include "../korvel_file_writer.h"
#include "../loader_fixture.h"

#include "korvelx/scene/camera.h"
#include "korvelx/utility/log.h"

#include "lua.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace morph_target_gl_test {

constexpr double depth = 100.0;

// The streams' positions blended by "weights"; flat colour.
const char* const blend_vertex = R"(#version 330 core
in vec3 in_POSITION0;
in vec3 in_POSITION1;
in vec3 in_POSITION2;
uniform mat4 view_proj_matrix;
uniform float ref_weights[3];
void main() {
    vec3 p = in_POSITION0 * ref_weights[0] + in_POSITION1 * ref_weights[1] + in_POSITION2 * ref_weights[2];
    gl_Position = view_proj_matrix * vec4(p, 1.0);
}
)";
const char* const hidden_pixel = R"(#version 330 core
void main() { discard; }
)";

struct Rect {
    double x0, x1, z0, z1;
};

// Two triangles over the rectangle, in the unit's x-z plane.
std::vector<kvl::Vector3> quad(const Rect& r) {
    const double corners[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
    std::vector<kvl::Vector3> positions;
    for (const auto& c : corners)
        positions.push_back({float(c[0] ? r.x1 : r.x0), 0.0f, float(c[1] ? r.z1 : r.z0)});
    return positions;
}

const Rect base_rect{-20, 20, -10, 10}, a_rect{-40, 0, -10, 10}, b_rect{-20, 20, 0, 30};

// The corners' blend: each is linear in the weights.
Rect blend(double wa, const Rect& a, double wb, const Rect& b) {
    return {wa * a.x0 + wb * b.x0, wa * a.x1 + wb * b.x1, wa * a.z0 + wb * b.z0, wa * a.z1 + wb * b.z1};
}

class MorphTargetGlTest : public kvl_test::FlatColourGlFixture {
protected:
    void SetUp() override {
        ApplicationFixture::SetUp();
        write_flat_colour_render("Flat");
        write_start("data/shaders/default_render_templates.xml", R"(<korvel_render_system><render_templates>
            <render_template name="VertexColor"><technique name="default"><method name="Flat"/></technique></render_template>
            <render_template name="Morph"><technique name="default"><method name="Morph"/></technique></render_template>
            <render_template name="Hidden"><technique name="default"><method name="Hidden"/></technique></render_template>
            </render_templates></korvel_render_system>)");
        kvl_test::ShaderLibraryFile library;
        library.add_simple_shader("Flat", kvl_test::flat_colour_vertex, kvl_test::flat_colour_pixel, "opaque");
        library.add_simple_shader("Morph", blend_vertex, kvl_test::flat_colour_pixel, "opaque");
        library.add_simple_shader("Hidden", kvl_test::flat_colour_vertex, hidden_pixel, "opaque");
        write_start("data/shaders/win32/default_shaders.korvel", library.bytes());
        write_start("compiled/win32/index.bdb", kvl_test::loader_compiled_index(kvl_test::loader_entry(
                                                    "material_config", "face_config", "materials/face.xml")));
        write_sound_files();
        write_start("materials/face.xml", R"(<materials><material name="morph" render_template="Morph"/>
            <material name="hidden" render_template="Hidden"/></materials>)");
        auto model = [](const char* name, const Rect& r, const char* material) {
            kvl_test::KorvelModel m = kvl_test::korvel_model(name, 6, 1, material);
            m.positions = quad(r);
            m.with_uv0 = true;
            return m;
        };
        write_start("units/face.korvel",
                    kvl_test::write_korvel_file(kvl_test::korvel_file(
                        {"root"}, {model("face_base", base_rect, "morph"), model("face_a", a_rect, "hidden"),
                                   model("face_b", b_rect, "hidden")})));
        write_start("data/objects/face.xml",
                    R"(<dynamic_object><korvel file="units/face.korvel" orientation_object="root" materials="face_config"/>
                       <object name="root"/><object name="face_*"/>
                       <morph_target name="face" base="face_base"><expression name="rest" object="face_base"/>
                       <expression name="A" object="face_a"/><expression name="B" object="face_b"/></morph_target>
                       </dynamic_object>)");
        write_start("data/units/face.xml", R"(<unit slot="6" object="face.xml"/>)");
        write_program("main", "function init() end function update() end "
                              "function render() if wv then Application:render('World', wv) end end");
        ASSERT_TRUE(start_application());
        application->exec_program("main", "main");
    }
    // The default camera's projection (field of view pi/4 across, aspect
    // ratio 4/3) of a point at the test depth: its column and row.
    static double column(double x, int width) { return (1.0 + x / (depth * std::tan(M_PI / 8.0))) * 0.5 * width; }
    static double row(double z, int height) {
        return (1.0 - 4.0 / 3.0 * z / (depth * std::tan(M_PI / 8.0))) * 0.5 * height;
    }
    // Pixels 2 inside the projected rectangle that are not the flat colour,
    // pixels 2 outside it that are, and pixels of neither colour.
    struct Count {
        uint32_t inside = 0, missing = 0, stray = 0, foreign = 0;
    };
    static Count count(const kvl_test::ScreenshotPixels& shot, const Rect& r) {
        const double left = column(r.x0, shot.width), right = column(r.x1, shot.width);
        const double top = row(r.z1, shot.height), bottom = row(r.z0, shot.height);
        Count n;
        for (int y = 0; y < shot.height; ++y)
            for (int x = 0; x < shot.width; ++x) {
                const double cx = x + 0.5, cy = y + 0.5;
                const bool flat = shot.near(x, y, kvl_test::flat_colour_rgb);
                if (!flat && !shot.near(x, y, kvl_test::viewport_gl_clear))
                    ++n.foreign;
                if (cx > left + 2 && cx < right - 2 && cy > top + 2 && cy < bottom - 2) {
                    ++n.inside;
                    n.missing += !flat;
                } else if ((cx < left - 2 || cx > right + 2 || cy < top - 2 || cy > bottom + 2) && flat) {
                    ++n.stray;
                }
            }
        return n;
    }
    void expect_drawn(const std::string& file, const Rect& r, const char* what) {
        kvl_test::ScreenshotPixels shot;
        ASSERT_TRUE(shot.read(screenshot(file))) << what;
        ASSERT_GT(shot.width, 16) << what;
        const Count n = count(shot, r);
        EXPECT_GT(n.inside, 1000u) << what;
        EXPECT_EQ(n.missing, 0u) << what;
        EXPECT_EQ(n.stray, 0u) << what;
        EXPECT_EQ(n.foreign, 0u) << what;
    }

    kvl::Camera camera;
};

TEST_P(MorphTargetGlTest, TheDeviceDrawsTheBlendOfTheExpressions) {
    lua_State* L = application->interpreter()->state();
    camera.push(L);
    lua_setglobal(L, "cam");
    kvl::LogCapture log;
    ASSERT_EQ(run("Application:set_clear_color('pair', Vector3(0.1, 0.1, 0.2)) "
                  "wv = Application:create_world_viewport(0, 0, 1, 1) "
                  "wv:director():set_camera(wv:director():make_camera(cam, 'fixed')) "
                  "u = World:spawn_unit('face', Vector3(0, 100, 0), Rotation()) return u ~= nil"),
              "true");
    // A new morph target shows its base.
    expect_drawn("base.tga", base_rect, "the base");
    ASSERT_EQ(run("u:set_morph_target_expressions('face', 'A', 0.5, 'B', 0.5) return true"), "true");
    expect_drawn("half.tga", blend(0.5, a_rect, 0.5, b_rect), "A and B at 0.5");
    ASSERT_EQ(run("u:set_morph_target_expressions('face', 'B', 0.75, 'A', 0.25) return true"), "true");
    expect_drawn("quarter.tga", blend(0.25, a_rect, 0.75, b_rect), "B at 0.75, A at 0.25");
    ASSERT_EQ(run("u:set_morph_target_expressions('face', 'A', 1) return true"), "true");
    expect_drawn("a.tga", a_rect, "A alone");
    // The fixed camera's director has no target, which it reports; nothing else may fail.
    for (const kvl::LogCapture::Line& line : log.lines())
        EXPECT_TRUE(line.channel != "ERR" || line.text.find("[TargetCamera]") == 0) << line.text;
}

INSTANTIATE_TEST_SUITE_P(Renderer, MorphTargetGlTest, ::testing::Values(false, true),
                         kvl_test::viewport_gl_renderer_name);

} // namespace morph_target_gl_test
