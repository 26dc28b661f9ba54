// A unit's cloth drawn by a game's frames on llvmpipe, through the world
// viewport and the GL device, read back from a Targa screenshot. The cloth
// is a 40 cm sheet raised 20 cm above its source object (which is hidden),
// 200 ahead of the camera and centred on its axis: the sheet's projected
// square shows the cloth's flat colour inside, and nothing shows where
// neither the square nor the hidden source lie. Drawn on the render thread,
// the cloth reaches the device through its frozen copy.
#include "cloth_models.h"

#include "../../render/viewport_gl_fixture.h"
#include "../../scene/loader_fixture.h"

#include "korvelx/scene/camera.h"
#include "korvelx/scene/object3d.h"
#include "korvelx/utility/log.h"

#include "lua.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace cloth_gl_test {

constexpr double depth = 200.0;

class ClothGlTest : public kvl_test::FlatColourGlFixture {
protected:
    void SetUp() override {
        ApplicationFixture::SetUp();
        write_flat_colour_render("ClothFlat");
        write_start("compiled/win32/index.bdb", kvl_test::loader_compiled_index(""));
        write_sound_files();
        cloth_test::ClothMesh sheet = cloth_test::square_mesh("sheet", 4, 40.0f);
        sheet.tags.assign(sheet.positions.size(), 0xFF000000u);
        sheet.tags[20] = sheet.tags[24] = 0xFFFFFFFFu;
        write_start("units/flag.korvel", cloth_test::cloth_models_bytes({sheet}));
        write_start("data/objects/flag.xml",
                    R"(<dynamic_object><korvel file="units/flag.korvel" orientation_object="sheet"/>
                       <object name="sheet" hidden="true"/>
                       <cloth name="flag" mesh="sheet" offset="0 0 20">
                           <vertex_group name="top" color="255 255 255"/><attach group="top"/>
                       </cloth></dynamic_object>)");
        write_start("data/units/flag.xml", R"(<unit slot="6" object="flag.xml"/>)");
        // The physics scene comes with a world; without gravity the sheet stays flat.
        kvl::Object3D landmark;
        landmark.set_name(kvl::idstring("landmark"));
        write_start("data/objects/world.korvel", kvl::test::write_object_file({{&landmark, 1}}));
        write_start("data/worlds/still.xml",
                    R"(<world gravity="0 0 0"><load_scene file="data/objects/world.korvel"/></world>)");
        write_program("main", "function init() end function update() end "
                              "function render() if wv then Application:render('World', wv) end end");
        ASSERT_TRUE(start_application());
        application->exec_program("main", "main");
    }
    // Column and row of a point at the sheet's depth, as the default camera
    // projects it (field of view pi/4 across, aspect ratio 4/3).
    static double column(double x, int width) {
        return (1.0 + x / depth / std::tan(M_PI / 8.0)) * 0.5 * width;
    }
    static double row(double z, int height) {
        return (1.0 - 4.0 / 3.0 * z / depth / std::tan(M_PI / 8.0)) * 0.5 * height;
    }

    // The world viewport onto the camera, and the flag: its sheet from
    // x - 20 to x + 20 and z -40 to 0, turned half about z so that its front
    // faces the camera; the cloth 20 cm higher.
    void show_flag(double x) {
        lua_State* L = application->interpreter()->state();
        camera.push(L);
        lua_setglobal(L, "cam");
        ASSERT_EQ(run("Application:set_clear_color('pair', Vector3(0.1, 0.1, 0.2)) "
                      "wv = Application:create_world_viewport(0, 0, 1, 1) "
                      "wv:director():set_camera(wv:director():make_camera(cam, 'fixed')) return wv ~= nil"),
                  "true");
        ASSERT_EQ(run("World:load('data/worlds/still.xml') return World:loaded()"), "true");
        ASSERT_EQ(run("u = World:spawn_unit('flag', Vector3(" + std::to_string(x + 20.0) +
                      ", 200, -40), Rotation(Vector3(0, 0, 1), 180)) "
                      "return #ClothManager:find_cloths(Vector3(-200, 100, -100), Vector3(200, 300, 100))"),
                  "1");
    }

    kvl::Camera camera;
};

TEST_P(ClothGlTest, TheClothCoversItsSquareAndTheHiddenSourceShowsNothing) {
    kvl::LogCapture log;
    ASSERT_NO_FATAL_FAILURE(show_flag(0.0));
    kvl_test::ScreenshotPixels shot;
    ASSERT_TRUE(shot.read(screenshot("cloth.tga")));
    for (const kvl::LogCapture::Line& line : log.lines()) {
        if (line.channel == "ERR") {
            EXPECT_EQ(line.text.find("Cloth"), std::string::npos) << line.text;
        }
    }
    ASSERT_GT(shot.width, 16);
    // Inside the square (3 cm in from its sides, 8 cm up from its lower
    // edge): the cloth. Outside it (5 cm out, and so the lower half of the
    // hidden source below it): the clear colour.
    uint32_t missing = 0, stray = 0, covered = 0;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) {
            const double cx = x + 0.5, cy = y + 0.5;
            const bool must = cx > column(-17, shot.width) && cx < column(17, shot.width) &&
                              cy > row(17, shot.height) && cy < row(-12, shot.height);
            const bool may = cx > column(-25, shot.width) && cx < column(25, shot.width) &&
                             cy > row(25, shot.height) && cy < row(-25, shot.height);
            const bool cloth = shot.near(x, y, flat_colour);
            covered += cloth;
            if (must && !cloth && ++missing <= 4) ADD_FAILURE() << "uncovered " << x << ", " << y;
            if (!may && !shot.near(x, y, kvl_test::viewport_gl_clear) && ++stray <= 4)
                ADD_FAILURE() << "covered " << x << ", " << y;
        }
    EXPECT_EQ(missing, 0u);
    EXPECT_EQ(stray, 0u);
    EXPECT_GT(covered, 100u);
}

TEST_P(ClothGlTest, AClothWhoseCentreIsJustOutOfViewDrawsItsPartInView) {
    // The view's left edge at the cloth's depth lies at x = -82.8: a cloth
    // from -110 to -70 has its centre 6.6 outside that plane, well within
    // its bounding radius, and shows from the picture's edge to -70.
    ASSERT_NO_FATAL_FAILURE(show_flag(-90.0));
    kvl_test::ScreenshotPixels shot;
    ASSERT_TRUE(shot.read(screenshot("edge.tga")));
    ASSERT_GT(shot.width, 16);
    uint32_t missing = 0, stray = 0, covered = 0;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) {
            const double cx = x + 0.5, cy = y + 0.5;
            const bool must = cx < column(-73, shot.width) && cy > row(17, shot.height) && cy < row(-12, shot.height);
            const bool may = cx < column(-65, shot.width) && cy > row(25, shot.height) && cy < row(-25, shot.height);
            const bool cloth = shot.near(x, y, flat_colour);
            covered += cloth;
            if (must && !cloth && ++missing <= 4) ADD_FAILURE() << "uncovered " << x << ", " << y;
            if (!may && cloth && ++stray <= 4) ADD_FAILURE() << "covered " << x << ", " << y;
        }
    EXPECT_EQ(missing, 0u);
    EXPECT_EQ(stray, 0u);
    EXPECT_GT(covered, 100u);
}

INSTANTIATE_TEST_SUITE_P(Renderer, ClothGlTest, ::testing::Values(false, true), kvl_test::viewport_gl_renderer_name);

} // namespace cloth_gl_test
