// A rope drawn by a game's frames on llvmpipe, through the world viewport
// and the GL device, read back from a Targa screenshot. The rope runs
// straight across the view, 100 ahead of the camera and 10 above its axis;
// the test projects the tube itself: an 8-sided tube of radius 5 lies
// between its inscribed and its circumscribed circle, so every column shows
// the rope's flat colour on the rows between the inner circle's silhouette
// and on none beyond the outer circle's, give or take 2 pixels. Drawn on the
// render thread, the rope reaches the device through its frozen copy.
#include "../../render/viewport_gl_fixture.h"
#include "../loader_fixture.h"

#include "korvelx/scene/camera.h"
#include "korvelx/utility/log.h"

#include "lua.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace rope_gl_test {

// Where the rope runs: the unit at its first point, the rope on through
// the other two, along x at depth 100 and height 10.
constexpr double depth = 100.0, height = 10.0, radius = 5.0;

class RopeGlTest : public kvl_test::FlatColourGlFixture {
protected:
    void SetUp() override {
        ApplicationFixture::SetUp();
        write_flat_colour_render("RopeFlat");
        write_start("compiled/win32/index.bdb", kvl_test::loader_compiled_index(kvl_test::loader_entry(
                                                    "material_config", "rope_config", "materials/rope.xml")));
        write_sound_files();
        write_start("materials/rope.xml", R"(<materials><material name="plain"/></materials>)");
        write_start("units/roped.korvel", kvl_test::write_korvel_file(kvl_test::korvel_file({"root"}, {})));
        // Full sides up to 1000 away.
        write_start("data/objects/roped.xml",
                    R"(<dynamic_object><korvel file="units/roped.korvel" orientation_object="root" materials="rope_config"/>
                       <object name="root"/>
                       <rope name="line" orientation_object="root" material="plain" texture_period="50" subdivision="8"
                             radius="5" near_lod_distance="1000" far_lod_distance="2000" put_origo_first="true"/>
                       </dynamic_object>)");
        write_start("data/units/roped.xml", R"(<unit slot="6" object="roped.xml"/>)");
        write_program("main", "function init() end function update() end "
                              "function render() if wv then Application:render('World', wv) end end");
        ASSERT_TRUE(start_application());
        application->exec_program("main", "main");
    }
    // The rows, from the top, between which a circle of radius rho about the
    // rope's axis shows: the tangents from the eye to the circle, as the
    // default camera projects them (field of view pi/4 across, aspect ratio
    // 4/3: z / y maps to (4/3) z / (y tan(pi/8))).
    static void circle_rows(double rho, int height_px, double& top, double& bottom) {
        const double centre = std::atan2(height, depth);
        const double half = std::asin(rho / std::hypot(depth, height));
        const auto row = [height_px](double angle) {
            const double ndc = 4.0 / 3.0 * std::tan(angle) / std::tan(M_PI / 8.0);
            return (1.0 - ndc) * 0.5 * height_px;
        };
        top = row(centre + half);
        bottom = row(centre - half);
    }

    kvl::Camera camera;
};

TEST_P(RopeGlTest, AStraightRopeCoversItsProjectedBandAndNothingElse) {
    lua_State* L = application->interpreter()->state();
    camera.push(L);
    lua_setglobal(L, "cam");
    ASSERT_EQ(run("Application:set_clear_color('pair', Vector3(0.1, 0.1, 0.2)) "
                  "wv = Application:create_world_viewport(0, 0, 1, 1) "
                  "wv:director():set_camera(wv:director():make_camera(cam, 'fixed')) return wv ~= nil"),
              "true");
    // The unit turned a quarter about z: the world points reach the rope
    // through its object space, where the rope runs down Y.
    kvl::LogCapture log;
    ASSERT_EQ(run("u = World:spawn_unit('roped', Vector3(-400, 100, 10), Rotation(Vector3(0, 0, 1), 90)) "
                  "u:get_objects('line')[1]:set_control_points({Vector3(0, 100, 10), Vector3(400, 100, 10)}) "
                  "return u ~= nil"),
              "true");

    kvl_test::ScreenshotPixels shot;
    ASSERT_TRUE(shot.read(screenshot("rope.tga")));
    // The rope was built and drawn without complaint.
    for (const kvl::LogCapture::Line& line : log.lines()) {
        if (line.channel == "ERR") {
            EXPECT_EQ(line.text.find("[Rope]"), std::string::npos) << line.text;
        }
    }
    ASSERT_GT(shot.width, 16);
    double inner_top = 0, inner_bottom = 0, outer_top = 0, outer_bottom = 0;
    circle_rows(radius * std::cos(M_PI / 8.0), shot.height, inner_top, inner_bottom);
    circle_rows(radius, shot.height, outer_top, outer_bottom);
    // At 720 rows the band is some 115 rows high, above the middle.
    ASSERT_GT(inner_bottom - inner_top, 8.0);

    uint32_t missing = 0, stray = 0, other = 0, covered = 0;
    for (int y = 0; y < shot.height; ++y) {
        const double centre = y + 0.5;
        const bool must = centre >= inner_top + 2.0 && centre <= inner_bottom - 2.0;
        const bool may = centre >= outer_top - 2.0 && centre <= outer_bottom + 2.0;
        for (int x = 0; x < shot.width; ++x) {
            const bool rope = shot.near(x, y, flat_colour);
            covered += rope;
            if (must && !rope && ++missing <= 4) ADD_FAILURE() << "uncovered " << x << ", " << y;
            if (!may && rope && ++stray <= 4) ADD_FAILURE() << "covered " << x << ", " << y;
            if (!rope && !shot.near(x, y, kvl_test::viewport_gl_clear) && ++other <= 4)
                ADD_FAILURE() << "neither " << x << ", " << y << ": " << shot.channel(x, y, 0) << " "
                              << shot.channel(x, y, 1) << " " << shot.channel(x, y, 2);
        }
    }
    EXPECT_EQ(missing, 0u);
    EXPECT_EQ(stray, 0u);
    EXPECT_EQ(other, 0u);
    // Every column holds the band, between the two circles' heights.
    EXPECT_GE(covered, uint32_t(shot.width * (inner_bottom - inner_top - 2.0)));
    EXPECT_LE(covered, uint32_t(shot.width * (outer_bottom - outer_top + 2.0)));
}

INSTANTIATE_TEST_SUITE_P(Renderer, RopeGlTest, ::testing::Values(false, true), kvl_test::viewport_gl_renderer_name);

} // namespace rope_gl_test
