// The render interface on a started application whose renderer opens with the
// recording device: the scripts' "render" requests, the frame they draw, the
// last camera, the gamma ramp, viewports, and the settings file the opening
// reads, rewrites or leaves alone.
#include "../application/application_fixture.h"
#include "../camera/cameras_text.h"
#include "recording_render_device.h"

#include "render/application_viewport.h"
#include "render/layer_manager.h"
#include "render/render_interface.h"
#include "render/scene_viewport.h"
#include "render/world_viewport.h"
#include "scene/mass_units/mass_unit_manager.h"
#include "world/world.h"

#include "korvelx/drawing/line_object3d.h"
#include "korvelx/korvel.h"
#include "korvelx/scene/camera.h"
#include "korvelx/scene/model.h"
#include "korvelx/render/nil_render_device.h"
#include "korvelx/render/render_state_freezer.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/xml/xml_document.h"
#include "pc_d3d9_device/device/d3d_render_device_parameters.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using kvl_test::RecordingRenderDevice;

const char* const scenes_with_menu =
    R"(<scenes><world layer_setup="world" pre_clear_flags="depth"/><scene name="menu" type="scene" layer_setup="gui"/></scenes>)";
const char* const settings_path = "\\data\\settings\\renderer_settings.xml";

class RenderInterfaceTest : public kvl_test::ApplicationFixture {
protected:
    // Headless wherever the tests run: no window, so no focus or size of a desktop's.
    void SetUp() override {
        ApplicationFixture::SetUp();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"})
            env.set(name, static_cast<const char*>(nullptr));
    }
    void TearDown() override {
        ApplicationFixture::TearDown();
        RenderInterface::set_device_maker(nullptr);
    }

    // Starts the idle game with the device the maker gives (the recording one by default).
    void start_game(RenderInterface::DeviceMaker maker = nullptr) {
        if (!maker)
            maker = [this] {
                auto made = std::make_unique<RecordingRenderDevice>();
                device = made.get();
                return std::unique_ptr<kvl::RenderDevice>(std::move(made));
            };
        RenderInterface::set_device_maker(std::move(maker));
        write_game_context(scenes_with_menu);
        write_project_database();
        write_program("main", "function init() end function update() end function render() end");
        ASSERT_TRUE(start_application());
        application->exec_program("main", "main");
    }
    RenderInterface& renderer() { return *application->render_interface(); }
    // The started game with a world viewport "wv" whose director shows the
    // camera "cam" at (4, 5, 6) through the target camera "fixed".
    void start_world_viewport(kvl::Camera& camera) {
        start_game();
        lua_State* L = application->interpreter()->state();
        camera.set_position(kvl::Vector3(4.0f, 5.0f, 6.0f));
        camera.update_world_transform();
        camera.push(L);
        lua_setglobal(L, "cam");
        kvl_test::load_cameras_text("<cameras><camera name=\"fixed\" type=\"target\"/></cameras>");
        ASSERT_EQ(run("wv = Application:create_world_viewport(0, 0, 1, 1) "
                      "wv:director():set_camera(wv:director():make_camera(cam, 'fixed')) return 'ok'"),
                  "ok");
    }
    // As the frame does: the render copies catch up, then the requests draw.
    void draw_frame() {
        if (auto* freezer = kvl::RenderStateFreezer::instance()) freezer->freeze(false);
        renderer().render_frame();
    }
    static std::string settings_file() { return read(settings_path); }

    RecordingRenderDevice* device = nullptr;
};

TEST_F(RenderInterfaceTest, OpeningReadsTheSettingsAndClearsAndPresentsOnce) {
    kvl::LogCapture capture;
    start_game();
    ASSERT_NE(device, nullptr);
    for (const char* line : {"[RenderInterface] open_renderer entered", "[RenderInterface] Creating window",
                             "[RenderInterface] Creating device", "[RenderInterface] Set up render device"})
        EXPECT_TRUE(capture.contains("INF", line)) << line;
    // No settings file: the default one is written, and the scripts learn of it.
    EXPECT_NE(settings_file().find("d3d_device"), std::string::npos) << settings_file();
    EXPECT_TRUE(renderer().default_settings_written());
    EXPECT_TRUE(application->render_settings_dirty());
    const std::vector<std::string> opening{"set_immediate_mode", "set_up_mode", "set_gamma_ramp", "set_layers",
                                           "set_layers", "set_user_word", "clear", "present"};
    EXPECT_EQ(device->calls, opening);
    EXPECT_EQ(device->stored_user_word, 0u);
    // The sample's scenes name no layers file: the built-in setup is active.
    ASSERT_NE(renderer().layer_manager(), nullptr);
    EXPECT_TRUE(capture.contains("ERR", "[LayerManager] Failed setting up layers, unknown xml file."));
    EXPECT_EQ(renderer().layer_manager()->current(),
              renderer().layer_manager()->find_setup(kvl::idstring("DEFAULT")));
    EXPECT_TRUE(application->render_settings().has(kvl::idstring("modes")));
    EXPECT_EQ(application->screen_width(), uint32_t(application->device_parameters().resolution_size[0]));
}

TEST_F(RenderInterfaceTest, AnExistingSettingsFileStaysAndABrokenOneIsRewritten) {
    // A first start writes the default file; the second reads it as it stands.
    start_game();
    const std::string written = settings_file();
    application.reset();
    start_game();
    EXPECT_EQ(settings_file(), written);
    EXPECT_FALSE(renderer().default_settings_written());
    EXPECT_FALSE(application->render_settings_dirty());
    application.reset();

    ASSERT_TRUE(write(settings_path, "<d3d_device adapter="));
    // The settings file is read with compiling off; the switch comes back.
    kvl::XMLDocument::compile_enabled = true;
    start_game();
    kvl::XMLDocument::compile_enabled = false;
    EXPECT_EQ(settings_file(), written);
    EXPECT_TRUE(renderer().default_settings_written());
}

TEST_F(RenderInterfaceTest, TheNilDeviceRefusingItsModeLeavesTheUsersSettingsFile) {
    start_game();
    const std::string user_file = settings_file() + "<!-- the user's own -->\n";
    application.reset();
    ASSERT_TRUE(write(settings_path, user_file));
    start_game([] { return std::make_unique<kvl::NilRenderDevice>(); });
    EXPECT_EQ(settings_file(), user_file);
    EXPECT_FALSE(renderer().default_settings_written());
    EXPECT_NE(renderer().layer_manager(), nullptr);
}

TEST_F(RenderInterfaceTest, RenderArgumentsBuildTriplesOrRaise) {
    start_game();
    ASSERT_EQ(run("vp = Application:create_scene_viewport(0, 0, 1, 1) return vp ~= nil"), "true");
    ASSERT_EQ(run("other = Application:create_scene_viewport(0.5, 0, 0.5, 1) return other ~= nil"), "true");
    struct Case {
        const char* call;
        const char* error; // empty: builds a request
        size_t more;
    };
    const Case cases[] = {
        {"Application:render('World')", "[Lua] Application:render argument 3 needs a viewport, got no value", 0},
        {"Application:render('World', vp)", "", 0},
        {"Application:render('World', vp, nil, 'menu')", "No viewport given for scene: menu", 0},
        {"Application:render('World', vp, nil, 'menu', other)", "", 1},
        {"Application:render('World', 5)", "No live viewport given for scene: World", 0},
        {"Application:render('nowhere', vp)",
         "[Lua] Application:render argument 2 (scene) needs the name of a scene that exists, got \"nowhere\"", 0},
    };
    for (const Case& c : cases) {
        const size_t before = renderer().render_list().size();
        const std::string result = run(std::string(c.call) + " return 'built'");
        if (*c.error) {
            EXPECT_NE(result.find(c.error), std::string::npos) << c.call << ": " << result;
            EXPECT_EQ(renderer().render_list().size(), before) << c.call;
            continue;
        }
        EXPECT_EQ(result, "built") << c.call;
        ASSERT_EQ(renderer().render_list().size(), before + 1) << c.call;
        const RenderRequest& request = renderer().render_list().back();
        EXPECT_EQ(request.scene, kvl::idstring("World"));
        EXPECT_EQ(request.target, nullptr);
        ASSERT_EQ(request.more.size(), c.more) << c.call;
        if (c.more) {
            EXPECT_EQ(request.more[0].scene, kvl::idstring("menu"));
        }
    }

    // A viewport destroyed before the frame takes its requests with it, and
    // reads as dead afterwards.
    EXPECT_EQ(run("Application:destroy_viewport(other) return 'gone'"), "gone");
    EXPECT_EQ(renderer().render_list().size(), 1u);
    EXPECT_NE(run("Application:render('World', other)").find("No live viewport"), std::string::npos);
    // A viewport that is not the interface's is left alone.
    ApplicationViewPort stranger(0, 0, 1, 1);
    renderer().destroy_viewport(&stranger);
    // The script's viewport, and the loading screen's that the start-up made first.
    EXPECT_EQ(renderer().viewports().size(), 2u);
}

TEST_F(RenderInterfaceTest, AnEmptyFrameClearsDrawsTheDebugOutputsAndPresents) {
    start_game();
    device->calls.clear();
    renderer().render_frame();
    const std::vector<std::string> frame{"set_viewport", "set_render_target", "set_depth_buffer", "clear",
                                         "set_immediate_mode", "begin_scene", "render_layers",
                                         "set_immediate_mode", "present"};
    EXPECT_EQ(device->calls, frame);
    EXPECT_EQ(device->last_clear_flags, 7u);
    EXPECT_FALSE(device->immediate);
}

TEST_F(RenderInterfaceTest, OnlyTheWorldSetsTheLastCameraWithScaleOneAtSixtyDegrees) {
    start_game();
    ASSERT_EQ(run("vp = Application:create_scene_viewport(0, 0, 0.5, 0.5) return vp ~= nil"), "true");
    kvl::Camera camera;
    camera.set_fov(90.0f);
    camera.set_position(kvl::Vector3(1.0f, 2.0f, 3.0f));
    camera.update_world_transform();
    // The viewport renders through the camera its director drives.
    kvl_test::load_cameras_text("<cameras><camera name=\"fixed\" type=\"target\"/></cameras>");
    lua_State* L = application->interpreter()->state();
    camera.push(L);
    lua_setglobal(L, "cam");
    ASSERT_EQ(run("vp:director():set_camera(vp:director():make_camera(cam, 'fixed')) return 'ok'"), "ok");

    ASSERT_EQ(run("Application:render('menu', vp) return 'ok'"), "ok");
    draw_frame();
    EXPECT_EQ(run("return Application:last_camera_position()"), run("return Vector3(0, 0, 0)"));
    EXPECT_FLOAT_EQ(renderer().last_camera().lod_scale, 1.0f);

    ASSERT_EQ(run("Application:render('World', vp) return 'ok'"), "ok");
    device->calls.clear();
    draw_frame();
    EXPECT_EQ(run("return Application:last_camera_position()"), run("return Vector3(1, 2, 3)"));
    EXPECT_NEAR(renderer().last_camera().lod_scale, 1.0f / std::tan(0.5235988f), 1e-5f);
    camera.set_fov(60.0f);
    ASSERT_EQ(run("Application:render('World', vp) return 'ok'"), "ok");
    draw_frame();
    EXPECT_NEAR(renderer().last_camera().lod_scale, 1.0f, 1e-6f);
    EXPECT_TRUE(renderer().render_list().empty());

    // The world's request: its layers pushed and popped, its pre-clear, the
    // viewport's rectangle with the scene drawn inside it, and then the whole
    // target again.
    const std::vector<std::string> request{"set_layers",    "set_wireframe", "clear",
                                           "set_viewport",  "begin_scene",   "render_layers",
                                           "set_viewport",  "set_viewport",  "set_layers"};
    ASSERT_GE(device->calls.size(), 5 + request.size());
    EXPECT_EQ(std::vector<std::string>(device->calls.begin() + 4, device->calls.begin() + 4 + request.size()),
              request);
    EXPECT_EQ(device->viewport_changes[device->viewport_changes.size() - 3].rectangle.width, 0.5f);
    EXPECT_EQ(device->viewport_rectangle.width, 1.0f);
    renderer().viewports().back()->set_camera(nullptr);
}

TEST_F(RenderInterfaceTest, AWorldViewportUpdatesOncePerFrameAndTheLastCameraTakesTheWorldsList) {
    kvl::Camera camera;
    ASSERT_NO_FATAL_FAILURE(start_world_viewport(camera));
    // The script's viewport comes after the loading screen's.
    ApplicationViewPort* viewport = renderer().viewports().back().get();
    // The second request of the frame does not update the viewport again: the
    // director's released camera reaches it only in the next frame.
    ASSERT_EQ(run("Application:render('World', wv) wv:director():release_camera() "
                  "Application:render('World', wv) return 'ok'"),
              "ok");
    EXPECT_NE(viewport->camera(), nullptr);
    const kvl::Camera* drawn_with = viewport->camera();

    World& world = *application->world();
    kvl::Camera first, second;
    world.set_rendered_cameras({&first, &second});
    // The world draws the engine's debug lines with its own scene words.
    kvl::LineObject3D* lines = kvl::Korvel::line_object(kvl::Korvel::LINES_PERMANENT);
    ASSERT_NE(lines, nullptr);
    lines->add_line({-3, 0, 0}, {3, 0, 0}, 0xFFFF0000u);
    lines->add_line({0, 0, -3}, {0, 0, 3}, 0xFFFF0000u);
    device->submissions.clear();
    draw_frame();
    lines->clear();
    size_t line_atoms = 0;
    for (const auto& submission : device->submissions)
        if (submission.atom.primitive_count == 2) {
            ++line_atoms;
            EXPECT_EQ(submission.scene, static_cast<const kvl::SceneBase*>(&world));
        }
    // Once for each of the two requests.
    EXPECT_EQ(line_atoms, 2u);
    // Both requests drew the world through the director's camera.
    EXPECT_EQ(renderer().rendered_cameras(), (std::vector<const kvl::Camera*>{drawn_with, drawn_with}));
    EXPECT_EQ(renderer().last_camera().world_list, (std::vector<const kvl::Camera*>{&first, &second}));
    EXPECT_EQ(run("return Application:last_camera_position()"), run("return Vector3(4, 5, 6)"));

    // The game's next frame hands the drawn cameras to the world before it
    // draws (nothing, this time).
    for (int frame = 0; frame < 8 && !world.rendered_cameras().empty() && world.rendered_cameras().front() == &first; ++frame)
        EXPECT_FALSE(application->run_frame());
    EXPECT_EQ(world.rendered_cameras(), (std::vector<const kvl::Camera*>{drawn_with, drawn_with}));
    EXPECT_TRUE(renderer().rendered_cameras().empty());
}

TEST_F(RenderInterfaceTest, EachDrawnWorldViewportHandsItsCameraToTheMassUnits) {
    kvl::Camera camera;
    ASSERT_NO_FATAL_FAILURE(start_world_viewport(camera));
    ASSERT_EQ(run("Application:render('World', wv) Application:render('World', wv) return 'ok'"), "ok");
    auto* mass_units = static_cast<MassUnitManager*>(MassUnitManagerInterface::instance());
    ASSERT_NE(mass_units, nullptr);
    mass_units->freeze_viewers();
    draw_frame();
    ASSERT_EQ(mass_units->collected_viewers().size(), 2u);
    for (const MassUnitViewer& viewer : mass_units->collected_viewers()) {
        EXPECT_EQ(viewer.position().x, 4.0f);
        EXPECT_EQ(viewer.position().z, 6.0f);
    }
}

TEST_F(RenderInterfaceTest, BrightnessRampsAndGammaZeroKeepsTheRamp) {
    start_game();
    // The default settings' brightness 1 is applied at the opening.
    for (int i = 0; i < 256; ++i) ASSERT_EQ(device->gamma.red[i], 257 * i) << i;
    ASSERT_EQ(run("Application:set_brightness(2.0) return 'ok'"), "ok");
    EXPECT_EQ(device->gamma.red[128], 46431);
    EXPECT_EQ(device->gamma.green[128], 46431);
    EXPECT_EQ(device->gamma.blue[255], 65535);
    device->calls.clear();
    renderer().set_brightness(0.0f);
    renderer().set_brightness(-1.0f);
    EXPECT_TRUE(device->calls.empty());
    EXPECT_EQ(device->gamma.red[128], 46431);
}

TEST_F(RenderInterfaceTest, ViewportTypesAndClearColours) {
    kvl::LogCapture capture;
    {
        // Without a world there is nothing to view.
        ASSERT_EQ(World::instance(), nullptr);
        RenderInterface bare{RenderInterfaceSetup{}};
        EXPECT_EQ(bare.create_viewport(0, 0, 0, 1, 1), nullptr);
        EXPECT_TRUE(capture.contains("ERR", "[RenderInterface::create_viewport] No world to view"));
        EXPECT_TRUE(bare.viewports().empty());
    }
    start_game();
    EXPECT_EQ(renderer().create_viewport(2, 0, 0, 1, 1), nullptr);
    EXPECT_TRUE(capture.contains("ERR", "[RenderInterface::create_viewport] Unknown type: 2"));
    // Only the loading screen's scene viewport, made at start-up.
    ASSERT_EQ(renderer().viewports().size(), 1u);
    EXPECT_TRUE(renderer().viewports().front()->is_a(SceneViewPort::TYPE_ID));
    // The started game has its world: a world viewport looks at it.
    ASSERT_EQ(run("wv = Application:create_world_viewport(0, 0, 1, 1) return wv ~= nil"), "true");
    ASSERT_EQ(renderer().viewports().size(), 2u);
    EXPECT_TRUE(renderer().viewports().back()->is_a(WorldViewPort::TYPE_ID));
    EXPECT_EQ(&static_cast<WorldViewPort*>(renderer().viewports().back().get())->world(), application->world());
    EXPECT_EQ(run("return type(wv:director())"), "userdata");
    ASSERT_EQ(run("Application:destroy_viewport(wv) return 'ok'"), "ok");
    EXPECT_EQ(renderer().viewports().size(), 1u);
    ApplicationViewPort* made = renderer().create_viewport(1, 0.25f, 0.5f, 0.5f, 0.25f);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->rectangle().y, 0.5f);

    LayerManager& layers = *renderer().layer_manager();
    EXPECT_EQ(run("Application:set_clear_color('DEFAULT', Vector3(0.5, 0.25, 1)) return 'ok'"), "ok");
    const std::array<float, 4> expected{0.5f, 0.25f, 1.0f, 1.0f};
    EXPECT_EQ(layers.find_setup(kvl::idstring("DEFAULT"))->clear_color, expected);
    // An unknown setup changes nothing and makes none.
    EXPECT_EQ(run("Application:set_clear_color('nowhere', Vector3(1, 1, 1)) return 'ok'"), "ok");
    EXPECT_EQ(layers.find_setup(kvl::idstring("nowhere")), nullptr);
    EXPECT_EQ(layers.setups().size(), 1u);
}

TEST_F(RenderInterfaceTest, TheFlushClearsDebugOutputsOnlyWhenAsked) {
    start_game();
    renderer().debug_outputs().get_stream("stats", 0.04f, -1.0f, -1.0f) << "kept";
    renderer().debug_outputs().set_shown("stats", true);
    renderer().flush_pipe(false, false);
    EXPECT_EQ(renderer().debug_outputs().displayed_text("stats"), "");
    renderer().flush_pipe(true, false);
    EXPECT_EQ(renderer().debug_outputs().displayed_text("stats"), "kept");
}

TEST_F(RenderInterfaceTest, WithoutAWindowPumpingAndFocusingDoNothing) {
    start_game();
    ASSERT_EQ(renderer().window(), nullptr);
    renderer().pump_window_messages();
    EXPECT_EQ(renderer().focus_window(), 0);
}

TEST_F(RenderInterfaceTest, TheFirstConstructionDecidesKeepMaterialsAndEveryOneRegistersTheMergers) {
    RenderInterface::forget_keep_materials_decision();
    kvl::reset_atom_mergers();
    RenderInterfaceSetup keeping;
    keeping.materials = "keep_materials";
    {
        RenderInterface first(keeping);
        EXPECT_EQ(kvl::find_atom_merger(kvl::idstring("default")), &kvl::never_merge_atoms);
        EXPECT_EQ(kvl::find_atom_merger(kvl::idstring("shadow_caster")), &kvl::never_merge_atoms);
    }
    kvl::reset_atom_mergers();
    RenderInterfaceSetup merging;
    {
        RenderInterface second(merging);
        EXPECT_EQ(kvl::find_atom_merger(kvl::idstring("default")), &kvl::never_merge_atoms);
        EXPECT_EQ(kvl::find_atom_merger(kvl::idstring("shadow_caster")), &kvl::never_merge_atoms);
    }
    // A process that starts merging keeps merging.
    RenderInterface::forget_keep_materials_decision();
    {
        RenderInterface third(merging);
        EXPECT_NE(kvl::find_atom_merger(kvl::idstring("default")), &kvl::never_merge_atoms);
    }
    {
        RenderInterface fourth(keeping);
        EXPECT_NE(kvl::find_atom_merger(kvl::idstring("default")), &kvl::never_merge_atoms);
    }
    RenderInterface::forget_keep_materials_decision();
}

TEST_F(RenderInterfaceTest, DrawingARequestOutsideTheFrameFails) {
    start_game();
    ASSERT_EQ(run("vp = Application:create_scene_viewport(0, 0, 1, 1) return vp ~= nil"), "true");
    RenderRequest request;
    request.scene = kvl::idstring("World");
    request.viewport = renderer().viewports().back().get();
    try {
        renderer().render_request(request);
        ADD_FAILURE() << "drew outside the frame";
    } catch (const std::exception& error) {
        EXPECT_NE(std::string(error.what()).find("Trying to call Application::render outside script render scope!"),
                  std::string::npos);
    }
}

} // namespace
