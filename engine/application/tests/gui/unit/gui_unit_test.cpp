// Gui units in a started game with a World over a "block" unit type: a
// model of two atoms with a child model of one, its box set to 200 x 100 x
// 50, and a body. What the recording device is handed, the fit of the box
// into a rectangle and the unit's end when its gui unit goes.
#include "../../scene/game_world_fixture.h"

#include "gui/gui.h"
#include "gui/gui_workspace.h"
#include "gui/unit/gui_unit.h"
#include "physics/bodies/body.h"
#include "scene/models/scene_model.h"
#include "world/unit_manager.h"

#include "korvelx/gui/workspace_object.h"
#include "korvelx/render/rendering_environment.h"
#include "korvelx/scene/camera.h"
#include "korvelx/scene/model.h"
#include "korvelx/utility/log.h"
#include "recording_render_device.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace gui_unit_tests {


const char* const BLOCK_OBJECT = R"(<dynamic_object>
    <korvel file="units/block.korvel" orientation_object="gfx"/>
    <object name="gfx" bounding_volume="200 100 50"/><object name="trim"/>
    <body name="hull" mass="10"><object name="gfx" collision_type="box"/></body>
</dynamic_object>)";

class GuiUnitTest : public kvl_test::GameWorldFixture {
protected:
    void SetUp() override {
        GameWorldFixture::SetUp();
        write_start("units/block.korvel",
                    kvl_test::write_korvel_file(kvl_test::korvel_file(
                        {}, {kvl_test::korvel_model("gfx", 6, 2), kvl_test::korvel_model("trim", 3, 1, "plain", -1, "gfx")})));
        write_start("data/objects/block.xml", BLOCK_OBJECT);
        write_start("data/settings/physics_settings.xml",
                    R"(<physics_settings><body_templates><template name="ball"/></body_templates></physics_settings>)");
        write_start("data/shaders/templates.xml", R"(<korvel_render_system><render_templates>
            <render_template name="VertexColor"><technique name="default"><method name="lit"/></technique></render_template>
            </render_templates></korvel_render_system>)");
        start_game("", R"(<default_win32_render_templates file="data/shaders/templates.xml"/>)");
        start_physics();
        start_world({{"block", R"(<unit slot="6" object="block.xml"/>)"}});
    }

    gui::GuiUnit& gui_unit(const char* global) {
        lua_getglobal(L, global);
        gui::GuiUnit* object = kvl::script::reference_cast<gui::GuiUnit>(L, -1);
        lua_pop(L, 1);
        EXPECT_NE(object, nullptr) << global;
        return *object;
    }

    // The atoms of the unit's models whose source is a patched one, and all.
    static void count_atoms(Unit& unit, size_t& patched, size_t& all) {
        patched = all = 0;
        for (kvl::Object3D* object : unit.scene_model()->objects())
            if (object->is_a(kvl::Model::TYPE_ID))
                for (const kvl::RenderAtom& atom : static_cast<kvl::Model*>(object)->atoms()) {
                    ++all;
                    patched += dynamic_cast<gui::GuiUnit::PatchedShaderParameterSource*>(atom.parameters) ? 1 : 0;
                }
    }
};

TEST_F(GuiUnitTest, EveryAtomIsPatchedOnAScreenWorkspaceAndNoneOnAWorldOne) {
    struct Case {
        const char* workspace;
        size_t patched;
    };
    const Case cases[] = {
        {"World:gui():create_screen_workspace()", 3},
        {"World:gui():create_world_workspace(300, 100, Vector3(0, 0, 0), Vector3(300, 0, 0), Vector3(0, 100, 0))", 0},
    };
    for (const Case& c : cases) {
        world_test::run(L, std::string("ws = ") + c.workspace + " gu = ws:panel():unit{unit_name = 'block'}");
        gui::GuiUnit& g = gui_unit("gu");
        EXPECT_EQ(g.live_unit(), nullptr) << "no unit before it is needed";
        Unit* unit = g.unit();
        ASSERT_NE(unit, nullptr);
        size_t patched = 0, all = 0;
        count_atoms(*unit, patched, all);
        EXPECT_EQ(all, 3u) << c.workspace;
        EXPECT_EQ(patched, c.patched) << c.workspace;
        EXPECT_EQ(g.patched_sources().size(), c.patched);
        for (const auto* source : g.patched_sources()) {
            EXPECT_TRUE(source->is_a(0x1137DA2C));
            EXPECT_FALSE(source->is_a(0x976BBCA6));
        }
        // Keyframed: physics follows the placement.
        for (const auto& body : unit->scene_model()->bodies())
            EXPECT_EQ(body->motion(), ps3_name_collision::Body::KEYFRAMED);
        world_test::run(L, "World:gui():destroy_workspace(ws)");
    }
}

TEST_F(GuiUnitTest, ADetachedUnitIsDrawnWithTheFlatViewAndProjectionAtItsLayersDepth) {
    world_test::run(L, "ws = World:gui():create_screen_workspace() gu = ws:panel():unit{unit_name = 'block', layer = 3, w = 300, "
           "h = 100}");
    gui::GuiUnit& g = gui_unit("gu");
    const size_t before = world->unit_manager().num_units();
    frame();
    Unit* unit = g.live_unit();
    ASSERT_NE(unit, nullptr) << "a shown gui unit spawns in its update";
    EXPECT_TRUE(unit->taken_out());
    EXPECT_EQ(world->unit_manager().num_units(), before) << "detached: out of the manager";

    kvl::Camera camera;
    camera.set_local_position({0.0f, -1000.0f, 0.0f});
    camera.update_world_transform();
    kvl::RenderingEnvironment* environment = kvl::RenderingEnvironment::instance();
    ASSERT_NE(environment, nullptr);
    kvl::Camera* saved = environment->camera;
    environment->camera = &camera;
    kvl_test::RecordingRenderDevice device;
    g.workspace()->render_merged(device);
    environment->camera = saved;

    // The never-merging "default" merger: one draw per atom.
    ASSERT_EQ(device.submissions.size(), 3u);
    const kvl::Matrix4& flat = g.placeholder().shader_parameters(0)->projection();
    EXPECT_EQ(flat.m[0][0], 1.0f);
    EXPECT_EQ(flat.m[1][1], 1.0f);
    for (const auto& submission : device.submissions) {
        auto* source = dynamic_cast<gui::GuiUnit::PatchedShaderParameterSource*>(submission.atom.parameters);
        ASSERT_NE(source, nullptr);
        kvl::TransformSP* transforms = source->transform_source();
        for (int r = 0; r < 4; ++r)
            for (int col = 0; col < 4; ++col) {
                EXPECT_EQ(transforms->view().m[r][col], r == col ? 1.0f : 0.0f);
                EXPECT_EQ(transforms->projection().m[r][col], flat.m[r][col]);
            }
        // The atom keeps its model's own world matrix.
        EXPECT_EQ(&transforms->world(), &source->original()->transform_source()->world());
        EXPECT_EQ(submission.atom.sort_depth, -3.0f) << "the placeholder's depth: minus the layer";
    }
}

TEST_F(GuiUnitTest, TheBoxIsStretchedOverTheRectangleAndTurnedAboutItsCentre) {
    // A 200 x 100 x 50 box about the origin into the rectangle (10, 20, 300,
    // 100) of a workspace whose units are world units: 1.5, 1 and 1.25.
    struct Case {
        float degrees;
        float x[3], y[3], t[3];
    };
    const Case cases[] = {
        {0.0f, {1.5f, 0, 0}, {0, 1, 0}, {160, 70, 0}},
        // A quarter turn: x along the workspace's y, y along negative x.
        {90.0f, {0, 1, 0}, {-1.5f, 0, 0}, {160, 70, 0}},
    };
    for (const Case& c : cases) {
        kvl::Matrix4 fit;
        ASSERT_TRUE(gui::GuiUnit::fit_transform(kvl::Matrix4::identity(), 10, 20, 300, 100, c.degrees * 0.017453292f,
                                                {-100, -50, -25}, {100, 50, 25}, fit));
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(fit.m[0][i], c.x[i], 1e-5f) << c.degrees << " x " << i;
            EXPECT_NEAR(fit.m[1][i], c.y[i], 1e-5f) << c.degrees << " y " << i;
            EXPECT_NEAR(fit.m[2][i], i == 2 ? 1.25f : 0.0f, 1e-5f) << c.degrees << " z " << i;
            EXPECT_NEAR(fit.m[3][i], c.t[i], 1e-4f) << c.degrees << " t " << i;
        }
    }
    // An off-centre box lands with its centre on the rectangle's centre.
    kvl::Matrix4 fit;
    ASSERT_TRUE(gui::GuiUnit::fit_transform(kvl::Matrix4::identity(), 0, 0, 200, 100, 0.0f, {0, 0, 0}, {200, 100, 50},
                                            fit));
    EXPECT_NEAR(fit.m[3][0], 0.0f, 1e-5f);
    EXPECT_NEAR(fit.m[3][2], -25.0f, 1e-5f);
    // A box flat along x or y leaves the transform alone.
    EXPECT_FALSE(gui::GuiUnit::fit_transform(kvl::Matrix4::identity(), 0, 0, 10, 10, 0.0f, {0, 0, 0}, {0, 1, 1}, fit));
    EXPECT_FALSE(gui::GuiUnit::fit_transform(kvl::Matrix4::identity(), 0, 0, 10, 10, 0.0f, {0, 0, 0}, {1, 0, 1}, fit));
}

TEST_F(GuiUnitTest, AGuiUnitWhoseUnitLivesTakesTheUnitWithIt) {
    for (const char* detached : {"true", "false"}) {
        const size_t before = world->unit_manager().num_units();
        world_test::run(L, std::string("ws = World:gui():create_screen_workspace() gu = ws:panel():unit{unit_name = 'block', "
                           "detached = ") +
                   detached + "} u = gu:unit()");
        EXPECT_EQ(world_test::eval(L, "u:alive()"), "true");
        world_test::run(L, "ws:panel():remove(gu)");
        EXPECT_EQ(world_test::eval(L, "u:alive()"), "false") << detached;
        EXPECT_EQ(world->unit_manager().num_units(), before) << detached;
        frame();
    }
    // The World's end takes a detached unit with it; the gui unit goes
    // later with its workspace and finds no unit.
    world_test::run(L, "ws = World:gui():create_screen_workspace() gu = ws:panel():unit{unit_name = 'block'} u = gu:unit()");
    world.reset();
    EXPECT_EQ(world_test::eval(L, "u:alive()"), "false");
}

TEST_F(GuiUnitTest, AUnitTypeTheWorldCannotSpawnRaisesFromWhatNeededIt) {
    kvl::LogCapture log;
    world_test::run(L, "gu = World:gui():create_screen_workspace():panel():unit{unit_name = 'no_such_unit'}");
    for (const char* call : {"gu:unit()", "gu:aspect()"})
        EXPECT_NE(world_test::script_error(L, call).find("GuiUnit::spawn couldn't spawn unit no_such_unit"),
                  std::string::npos)
            << call;
    // The frame spawns a shown gui unit below any script: the frames go on (a
    // failed check there once ended the game), and the type is told once.
    frame();
    frame();
    int lines = 0;
    for (const auto& line : log.lines())
        lines += line.channel == "ERR" && line.text == "[GUI] GuiUnit cannot spawn unit no_such_unit; it shows nothing\n";
    EXPECT_EQ(lines, 1);
    world_test::run(L, "gu:set_unit_name('block')");
    EXPECT_EQ(world_test::eval(L, "gu:aspect()"), "2");
}

} // namespace gui_unit_tests
