// Custom geometry drawn by a game's frames on llvmpipe, through the world
// viewport and the GL device, read back from Targa screenshots. A script
// writes a quad of two triangles 100 ahead of the camera in the unit's
// space; the test projects its corners itself and checks the covered
// rectangle, then adds a third triangle vertex by vertex: it shows only
// once its last vertex is set. With threaded rendering the device reads
// the channels' frozen copy.
#include "../../render/viewport_gl_fixture.h"
#include "../loader_fixture.h"


#include "korvelx/scene/camera.h"
#include "korvelx/utility/log.h"

#include "lua.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace custom_geometry_gl_test {

constexpr double depth = 100.0;

class CustomGeometryGlTest : public kvl_test::FlatColourGlFixture {
protected:
    void SetUp() override {
        ApplicationFixture::SetUp();
        write_flat_colour_render("CustomFlat");
        write_start("compiled/win32/index.bdb", kvl_test::loader_compiled_index(kvl_test::loader_entry(
                                                    "material_config", "skirt_config", "materials/skirt.xml")));
        write_sound_files();
        write_start("materials/skirt.xml", R"(<materials><material name="plain"/></materials>)");
        write_start("units/skirted.korvel", kvl_test::write_korvel_file(kvl_test::korvel_file({"root"}, {})));
        write_start("data/objects/skirted.xml",
                    R"(<dynamic_object><korvel file="units/skirted.korvel" orientation_object="root" materials="skirt_config"/>
                       <object name="root"/><custom_geometry name="skirt" material="plain"/></dynamic_object>)");
        write_start("data/units/skirted.xml", R"(<unit slot="6" object="skirted.xml"/>)");
        write_program("main", "function init() end function update() end "
                              "function render() if wv then Application:render('World', wv) end end");
        ASSERT_TRUE(start_application());
        application->exec_program("main", "main");
    }
    // The default camera's projection (field of view pi/4 across, aspect
    // ratio 4/3) of a point at the test depth: its column and row.
    static double column(double x, int width) {
        return (1.0 + x / (depth * std::tan(M_PI / 8.0))) * 0.5 * width;
    }
    static double row(double z, int height) {
        return (1.0 - 4.0 / 3.0 * z / (depth * std::tan(M_PI / 8.0))) * 0.5 * height;
    }
    // Whether the pixel is the flat colour; anything else must be the clear
    // colour.
    bool covered(const kvl_test::ScreenshotPixels& shot, int x, int y) {
        const bool flat = shot.near(x, y, flat_colour);
        if (!flat && !shot.near(x, y, kvl_test::viewport_gl_clear))
            ADD_FAILURE() << "neither " << x << ", " << y;
        return flat;
    }
    // Counts pixels inside the box (2 pixels in from its projected edges)
    // that are not covered and pixels outside it (2 pixels out) that are.
    void count_box(const kvl_test::ScreenshotPixels& shot, double x0, double x1, double z0, double z1,
                   uint32_t& missing, uint32_t& inside) {
        const double left = column(x0, shot.width), right = column(x1, shot.width);
        const double top = row(z1, shot.height), bottom = row(z0, shot.height);
        for (int y = 0; y < shot.height; ++y)
            for (int x = 0; x < shot.width; ++x) {
                const double cx = x + 0.5, cy = y + 0.5;
                if (cx > left + 2 && cx < right - 2 && cy > top + 2 && cy < bottom - 2) {
                    ++inside;
                    missing += !covered(shot, x, y);
                }
            }
    }
    uint32_t covered_outside(const kvl_test::ScreenshotPixels& shot, double x0, double x1, double z0, double z1) {
        const double left = column(x0, shot.width), right = column(x1, shot.width);
        const double top = row(z1, shot.height), bottom = row(z0, shot.height);
        uint32_t stray = 0;
        for (int y = 0; y < shot.height; ++y)
            for (int x = 0; x < shot.width; ++x) {
                const double cx = x + 0.5, cy = y + 0.5;
                if ((cx < left - 2 || cx > right + 2 || cy < top - 2 || cy > bottom + 2) && covered(shot, x, y))
                    ++stray;
            }
        return stray;
    }

    kvl::Camera camera;
};

TEST_P(CustomGeometryGlTest, AScriptWrittenQuadCoversItsProjectedRectangle) {
    lua_State* L = application->interpreter()->state();
    camera.push(L);
    lua_setglobal(L, "cam");
    ASSERT_EQ(run("Application:set_clear_color('pair', Vector3(0.1, 0.1, 0.2)) "
                  "wv = Application:create_world_viewport(0, 0, 1, 1) "
                  "wv:director():set_camera(wv:director():make_camera(cam, 'fixed')) return wv ~= nil"),
              "true");
    kvl::LogCapture log;
    // The quad x in [-20, 20], z in [-10, 10], as two triangles.
    ASSERT_EQ(run("u = World:spawn_unit('skirted', Vector3(0, 100, 0), Rotation()) "
                  "g = u:get_objects_by_type('custom_geometry')[1] "
                  "p = g:add_channel('position', 'float3') "
                  "local corners = {{-20, -10}, {20, -10}, {20, 10}, {-20, -10}, {20, 10}, {-20, 10}} "
                  "for i, c in ipairs(corners) do g:set_float3(p, i - 1, c[1], 0, c[2]) end "
                  "return g ~= nil"),
              "true");
    kvl_test::ScreenshotPixels shot;
    ASSERT_TRUE(shot.read(screenshot("quad.tga")));
    ASSERT_GT(shot.width, 16);
    uint32_t missing = 0, inside = 0;
    count_box(shot, -20, 20, -10, 10, missing, inside);
    EXPECT_GT(inside, 1000u);
    EXPECT_EQ(missing, 0u);
    EXPECT_EQ(covered_outside(shot, -20, 20, -10, 10), 0u);

    // Two of a third triangle's corners, to the right: 8 vertices still draw
    // two triangles.
    ASSERT_EQ(run("g:set_float3(p, 6, 25, 0, -10) g:set_float3(p, 7, 35, 0, -10) return true"), "true");
    ASSERT_TRUE(shot.read(screenshot("eight.tga")));
    EXPECT_EQ(covered_outside(shot, -20, 20, -10, 10), 0u);
    // The third corner, then a tenth vertex: three triangles.
    ASSERT_EQ(run("g:set_float3(p, 8, 35, 0, 10) g:set_float3(p, 9, 0, 0, 40) return true"), "true");
    ASSERT_TRUE(shot.read(screenshot("ten.tga")));
    const int x30 = int(column(32, shot.width)), z_low = int(row(-8, shot.height));
    EXPECT_TRUE(covered(shot, x30, z_low));
    EXPECT_EQ(covered_outside(shot, -20, 35, -10, 10), 0u);
    for (const kvl::LogCapture::Line& line : log.lines())
        if (line.channel == "ERR") {
            EXPECT_EQ(line.text.find("CustomGeometry"), std::string::npos) << line.text;
            EXPECT_EQ(line.text.find("[SceneModel"), std::string::npos) << line.text;
        }
}

INSTANTIATE_TEST_SUITE_P(Renderer, CustomGeometryGlTest, ::testing::Values(false, true),
                         kvl_test::viewport_gl_renderer_name);

} // namespace custom_geometry_gl_test
