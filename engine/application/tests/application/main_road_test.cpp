// A game's first real frame, in the process: the application opens the GL
// device on llvmpipe, a program loads a scene with one cube whose normals
// its producer computes, lights it, looks at it through a scene viewport and
// asks for a screenshot. The Targa file holds the clear colour at its
// corners, the lit colour at the cube's projected centre, and the cube
// covers the area its projected triangles cover. Drawn on the render thread
// the file is the same, byte for byte.
#include "application_fixture.h"
#include "screenshot_pixels.h"
#include "../scene/sample_data.h"
#include "../scene/scene_objects_file.h"

#include "render/render_interface.h"
#include "render/threaded_render_interface.h"

#include "korvelx/utility/log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

// The scene's numbers, shared by the program and the expectations.
constexpr double road_clear[3] = {0.2, 0.3, 0.45};
constexpr double road_diffuse[3] = {215, 50, 40};
constexpr double road_light_colour[3] = {0.9, 0.8, 0.7};
// The light shines along this; the camera sits here looking at the cube's centre (the origin).
constexpr double road_light_direction[3] = {-0.36, 0.48, -0.8};
constexpr double road_camera[3] = {2, -6, 3};

const char* const road_templates = R"(<korvel_render_system><render_templates>
    <render_template name="VertexColor"><technique name="default"><method name="LitDiffuse"/></technique></render_template>
</render_templates></korvel_render_system>)";

// Two layers: the models' and the overlay.
const char* const road_layers = R"(<korvel_layers><layer_setup name="pair">
    <layer name="opaque" std_layer="solids" sort="shader_front_back" clear_flags="surface|depth|stencil"/>
    <layer name="overlay" std_layer="overlay" sort="back_front"/>
</layer_setup></korvel_layers>)";

std::string road_vector(const double (&v)[3]) {
    std::ostringstream out;
    out.precision(17);
    out << "Vector3(" << v[0] << ", " << v[1] << ", " << v[2] << ")";
    return out.str();
}

// The program's scene: the light's second axis is any one across its
// direction; the camera looks along its second axis with its third one up.
std::string road_scene_chunk() {
    const double* c = road_camera;
    const double length = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
    const double forward[3] = {-c[0] / length, -c[1] / length, -c[2] / length};
    double up[3] = {-forward[2] * forward[0], -forward[2] * forward[1], 1.0 - forward[2] * forward[2]};
    const double up_length = std::sqrt(up[0] * up[0] + up[1] * up[1] + up[2] * up[2]);
    for (double& u : up) u /= up_length;
    return "Road:load('data/scenes/road.xml') "
           "for _, m in ipairs(Road:get_object('box'):materials()) do m:set_diffuse_color(" +
           road_vector(road_diffuse) +
           ", 255) end "
           "sun = Road:create_light('directional|shadow_caster') "
           "sun:set_color(" +
           road_vector(road_light_colour) +
           ") "
           "sun:set_rotation(Rotation:look_at(Vector3(0.8, 0.6, 0), " +
           road_vector(road_light_direction) +
           ")) "
           "Road:set_global_shadow_caster(sun) "
           "cam = Road:create_camera() cam:set_position(" +
           road_vector(road_camera) + ") cam:new_set_rotation(Rotation:look_at(" + road_vector(forward) + ", " +
           road_vector(up) +
           ")) cam:set_near_range(0.5) "
           "vp = Application:create_scene_viewport(0, 0, 1, 1) "
           "vp:director():set_camera(vp:director():make_camera(cam, 'fixed')) "
           "Application:set_clear_color('pair', " +
           road_vector(road_clear) + ") return Road:loaded()";
}

class MainRoadTest : public kvl_test::ApplicationFixture, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        ApplicationFixture::SetUp();
        use_headless_gl();

        write_context(R"(<script base="data/lib" exec="main"/><scene_config file="data/settings/scenes.xml"/>
            <camera_shakes cameras="data/settings/cameras.xml"/>)");
        write_start("data/settings/scenes.xml", R"(<scenes><world layer_setup="pair"/>
            <scene name="Road" type="scene" layer_setup="pair"/></scenes>)");
        write_start("data/settings/cameras.xml", R"(<cameras><camera name="fixed" type="target"/></cameras>)");
        write_start("data/settings/layers.xml", road_layers);
        write_start("data/shaders/default_render_templates.xml", road_templates);
        write_start("data/shaders/win32/default_shaders.korvel", kvl_test::sample_shader_library());
        kvl_test::SceneObjects objects;
        objects.materials = {{"paint"}};
        kvl_test::SceneMesh box{"box", kvl_test::SceneShape::CUBE, 1.0f, {0, 0, 0}, 0};
        box.computed_normals = true;
        objects.meshes = {box};
        write_start("data/objects/road.korvel", kvl_test::write_scene_objects(objects));
        write_start("data/scenes/road.xml", R"(<scene><load_scene file="data/objects/road.korvel"/></scene>)");
        write_project_database();
        write_program("main", "function init() end function update() end "
                              "function render() Application:render('Road', vp) end");
    }

    // The application started (threaded or not), the scene drawn until the
    // screenshot is written, its file's bytes; the application ends after.
    std::string draw_road(bool threaded, const std::string& file_name = "frame.tga") {
        threaded_renderer = threaded;
        kvl::LogCapture capture;
        const struct KeepRoadLog {
            kvl::LogCapture& capture;
            std::string& kept;
            ~KeepRoadLog() {
                for (const auto& line : capture.lines())
                    if (line.channel == "WRN" || line.channel == "ERR") kept += line.channel + " " + line.text;
            }
        } keep{capture, road_log};
        EXPECT_TRUE(start_application());
        if (!application) return {};
        EXPECT_EQ(dynamic_cast<ThreadedRenderInterface*>(application->render_interface()) != nullptr, threaded);
        application->exec_program("main", "main");
        EXPECT_EQ(run(road_scene_chunk()), "true");
        EXPECT_FALSE(application->run_frame());
        EXPECT_EQ(run("Application:screenshot('" + file_name + "') return true"), "true");
        // Threaded, the screenshot completes on the render thread and is finished a frame later.
        for (int frame = 0; frame < 4 && application->screenshot_pending(); ++frame)
            EXPECT_FALSE(application->run_frame());
        EXPECT_FALSE(application->screenshot_pending());
        std::string file = read(file_name);
        record_projection();
        application.reset();
        return file;
    }
    // Where the camera puts a world point, -1 to 1 across the screen from the top left.
    void screen_point(const kvl::Vector3& p, double& x, double& y) {
        std::ostringstream lua;
        lua.precision(9);
        lua << "local s = cam:world_to_screen(Vector3(" << p.x << ", " << p.y << ", " << p.z
            << ")) return string.format('%.9f %.9f', s.x, s.y)";
        std::istringstream in(run(lua.str()));
        in >> x >> y;
    }
    // The cube's projected centre and the area its triangles cover, in -1 to 1 units.
    void record_projection() {
        screen_point({0, 0, 0}, centre_x, centre_y);
        const kvl_test::SceneMeshData mesh = kvl_test::scene_mesh_data(kvl_test::SceneShape::CUBE, 1.0f);
        // Front and back faces of a closed convex mesh each cover its outline
        // once, with opposite winding: half the unsigned sum is the outline.
        double twice_area = 0;
        for (size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
            double x[3], y[3];
            for (int k = 0; k < 3; ++k) {
                const float* p = &mesh.positions[3 * mesh.indices[t + k]];
                screen_point({p[0], p[1], p[2]}, x[k], y[k]);
            }
            twice_area += std::fabs((x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]));
        }
        projected_area = twice_area / 4.0;
        const std::string colour = run("local c = sun:final_color() return string.format('%.9f %.9f %.9f', c.x, c.y, c.z)");
        std::istringstream in(colour);
        in >> light[0] >> light[1] >> light[2];
    }

    double centre_x = 0, centre_y = 0, projected_area = 0;
    // The warnings and errors logged while drawing, shown where a check fails.
    std::string road_log;
    double light[3] = {0, 0, 0};
};

TEST_P(MainRoadTest, TheScreenshotShowsTheLitCubeOverTheClearColour) {
    const std::string drawn = draw_road(GetParam());
    ASSERT_FALSE(HasFailure());
    kvl_test::ScreenshotPixels shot;
    ASSERT_TRUE(shot.read(drawn)) << drawn.size() << "\n" << road_log;
    const int w = shot.width, h = shot.height;
    ASSERT_GT(w, 16);
    ASSERT_GT(h, 16);

    const double clear[3] = {road_clear[0] * 255, road_clear[1] * 255, road_clear[2] * 255};
    const int corners[4][2] = {{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}};
    for (const auto& corner : corners)
        EXPECT_TRUE(shot.near(corner[0], corner[1], clear, 2.0)) << corner[0] << "," << corner[1];

    // The centre's ray enters through the face towards -y.
    const double* l = road_light_direction;
    const double n_dot_l = std::max(l[1], 0.0);
    EXPECT_GT(light[0], 0.0);
    const auto x = int(std::lround((centre_x + 1.0) * 0.5 * w));
    const auto y = int(std::lround((centre_y + 1.0) * 0.5 * h));
    ASSERT_LT(x, w);
    ASSERT_LT(y, h);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(shot.channel(x, y, c), road_diffuse[c] * light[c] * n_dot_l, 2.0) << "channel " << c << "\n" << road_log;

    size_t covered = 0;
    for (int py = 0; py < h; ++py)
        for (int px = 0; px < w; ++px)
            if (!shot.near(px, py, clear, 2.0)) ++covered;
    const double expected = projected_area * double(w) * double(h) / 4.0;
    EXPECT_NEAR(double(covered), expected, expected * 0.01) << covered << " pixels of " << w << "x" << h;

    EXPECT_GT(covered, 0u) << centre_x << "," << centre_y << " area " << projected_area;
    if (GetParam()) {
        // The calling thread draws the same file as the render thread.
        const std::string unthreaded = draw_road(false, "reference.tga");
        EXPECT_TRUE(drawn == unthreaded) << drawn.size() << " bytes against " << unthreaded.size();
    }
}

INSTANTIATE_TEST_SUITE_P(Renderer, MainRoadTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "ThreadedAsUnthreaded" : "Unthreaded";
                         });

} // namespace
