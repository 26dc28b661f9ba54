// A scene drawn through a scene viewport by the frame, on the recording
// device: the models of its object file reach the device with the templates
// their materials resolve to, while the scene's shadow caster, light set and
// the scene itself are current in the rendering environment.
#include "../render/recording_device_fixture.h"
#include "../camera/cameras_text.h"
#include "recording_render_device.h"
#include "scene_objects_file.h"

#include "render/render_interface.h"
#include "scene/model_locker.h"
#include "scene/scene_manager.h"
#include "scene/underlay.h"
#include "render/scene_viewport.h"

#include "korvelx/scene/light.h"
#include "korvelx/render/render_state_freezer.h"
#include "korvelx/materials/render_template.h"
#include "korvelx/render/rendering_environment.h"
#include "korvelx/utility/timers/timer_manager.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using kvl_test::RecordingRenderDevice;
using kvl_test::SceneShape;

const char* const scene_templates = R"(<korvel_render_system><render_templates>
    <render_template name="VertexColor"><technique name="default"><method name="lit"/></technique></render_template>
</render_templates></korvel_render_system>)";

class SceneRenderTest : public kvl_test::RecordingDeviceFixture {
protected:
    void SetUp() override {
        RecordingDeviceFixture::SetUp();
        write_context(R"(<script base="data/lib" exec="main"/><scene_config file="data/settings/scenes.xml"/>
            <default_win32_render_templates file="data/shaders/templates.xml"/>)");
        write_start("data/settings/scenes.xml",
                    R"(<scenes><world layer_setup="world"/><scene name="Sample" type="scene" layer_setup="world"/>
                       <scene name="Sky" type="underlay" layer_setup="world"/></scenes>)");
        write_start("data/shaders/templates.xml", scene_templates);
        // The camera looks along +y from the origin: the cube and the ground
        // lie ahead of it, the sphere behind it.
        kvl_test::SceneObjects objects;
        objects.materials = {{"stone"}, {"grass"}};
        objects.meshes = {{"cube", SceneShape::CUBE, 1.0f, {0, 40, 0}, 0},
                          {"ground", SceneShape::PLANE, 20.0f, {0, 40, -1}, 1},
                          {"behind", SceneShape::SPHERE, 1.0f, {0, -40, 0}, 0}};
        write_start("data/objects/scene.korvel", kvl_test::write_scene_objects(objects));
        write_start("data/scenes/scene.xml", R"(<scene><load_scene file="data/objects/scene.korvel"/></scene>)");
        write_project_database();
        write_program("main", "function init() end function update() end function render() end");
        ASSERT_TRUE(start_application());
        application->exec_program("main", "main");
        kvl_test::load_cameras_text("<cameras><camera name=\"fixed\" type=\"target\"/></cameras>");
        scene = application->scenes().at(kvl::idstring("Sample")).manager.get();
        ASSERT_EQ(run("Sample:load('data/scenes/scene.xml') sun = Sample:create_light('directional') "
                      "cam = Sample:create_camera() vp = Application:create_scene_viewport(0, 0, 1, 1) "
                      "vp:director():set_camera(vp:director():make_camera(cam, 'fixed')) return Sample:loaded()"),
                  "true");
    }
    // One frame: the scripts' request, the viewport's update, the render
    // copies, then the drawing.
    void draw_frame(const std::string& lua, const std::string& scene_name = "Sample") {
        kvl::TimerManager::instance()->main().advance(1.0f / 30.0f);
        ASSERT_EQ(run(lua + " Application:render('" + scene_name + "', vp) return true"), "true");
        lua_State* L = application->interpreter()->state();
        lua_getglobal(L, "vp");
        auto* viewport = kvl::script::reference_cast<SceneViewPort>(L, -1);
        lua_pop(L, 1);
        ASSERT_NE(viewport, nullptr);
        viewport->update(++frame);
        if (auto* freezer = kvl::RenderStateFreezer::instance())
            freezer->freeze(false);
        device->submissions.clear();
        application->render_interface()->render_frame();
    }
    kvl::Light* light_named(const char* global) {
        lua_State* L = application->interpreter()->state();
        lua_getglobal(L, global);
        auto* light = kvl::script::reference_cast<kvl::Light>(L, -1);
        lua_pop(L, 1);
        return light;
    }

    // The distinct models drawn in the last frame.
    std::set<const void*> drawn_models() const {
        std::set<const void*> models;
        for (const RecordingRenderDevice::Submission& s : device->submissions)
            models.insert(s.atom.parameters);
        return models;
    }

    int32_t frame = 0;
    ps3_name_collision::SceneManager* scene = nullptr;
};

TEST_F(SceneRenderTest, ModelsDrawWithTheScenesWordsWhichComeBackAfterwards) {
    struct Case {
        const char* what;
        const char* lua;
        bool shadow_caster;
        size_t drawn;
    } cases[] = {
        {"named caster", "Sample:set_global_shadow_caster(sun)", true, 2},
        {"no caster", "Sample:set_global_shadow_caster(nil)", false, 2},
        {"camera released", "vp:director():release_camera()", false, 0},
    };
    for (const Case& c : cases) {
        draw_frame(c.lua);
        ASSERT_FALSE(HasFatalFailure()) << c.what;
        std::set<const void*> models;
        for (const RecordingRenderDevice::Submission& s : device->submissions) {
            EXPECT_TRUE(s.indexed) << c.what;
            ASSERT_NE(s.atom.render_template, nullptr) << c.what;
            EXPECT_EQ(s.atom.render_template->name(), kvl::idstring("VertexColor")) << c.what;
            EXPECT_EQ(s.shadow_caster, c.shadow_caster ? light_named("sun") : nullptr) << c.what;
            EXPECT_EQ(s.light_set, &scene->lights()) << c.what;
            EXPECT_EQ(s.scene, static_cast<kvl::SceneBase*>(scene)) << c.what;
            models.insert(s.atom.parameters);
        }
        // The sphere behind the camera stays out by its own frustum test.
        EXPECT_EQ(models.size(), c.drawn) << c.what;
        const kvl::RenderingEnvironment* environment = kvl::RenderingEnvironment::instance();
        ASSERT_NE(environment, nullptr);
        EXPECT_EQ(environment->global_shadow_caster, nullptr) << c.what;
        EXPECT_EQ(environment->light_set, nullptr) << c.what;
        EXPECT_EQ(environment->scene, nullptr) << c.what;
    }
}

TEST_F(SceneRenderTest, ALockDrawsItsMergedModelInsteadOfItsSourcesWithinItsDepths) {
    struct Case {
        const char* what;
        const char* lua;
        size_t drawn;
    } cases[] = {
        // The cube and the sphere merge into one model; the ground stays.
        {"open depths", "Sample:lock_models('l', {Sample:get_object('cube'), Sample:get_object('behind')}, false, -1, -1)",
         2},
        {"unlocked", "Sample:unlock_models('l')", 2},
        // Far beyond the merged model: only the ground is left.
        {"out of range", "Sample:lock_models('far', {Sample:get_object('cube')}, false, 100000, 200000)", 1},
        {"disabled", "Sample:unlock_models('far') Sample:lock_models('d', {Sample:get_object('cube')}, false, -1, -1) "
                     "Sample:set_lock_enable('d', true) Sample:set_lock_enable('d', false)", 1},
        // The merged sphere behind the camera is culled by the scene's query, as the sphere was.
        {"behind the camera", "Sample:unlock_models('d') "
                              "Sample:lock_models('b', {Sample:get_object('behind')}, false, -1, -1)", 2},
    };
    for (const Case& c : cases) {
        draw_frame(c.lua);
        ASSERT_FALSE(HasFatalFailure()) << c.what;
        EXPECT_EQ(drawn_models().size(), c.drawn) << c.what;
    }
}

TEST_F(SceneRenderTest, AnUnderlayDrawsOnlyThroughAReferenceCamera) {
    ASSERT_EQ(run("Sky:load('data/scenes/scene.xml')"), "nil");
    draw_frame("", "Sky");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(drawn_models().empty());
    // The reference camera stands where the view camera does; the cube and
    // the ground lie ahead of it.
    draw_frame("Sky:set_reference_camera(Sky:create_camera())", "Sky");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(drawn_models().size(), 2u);
    draw_frame("Sky:set_reference_camera(nil)", "Sky");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(drawn_models().empty());
}

} // namespace
