// The camera database's definitions and the director's cuts on a program's
// interpreter: what a cut writes into the engine camera and when it writes.
#include "camera_script_fixture.h"

#include "camera/camera_database.h"
#include "cameras_text.h"
#include "camera/director.h"
#include "camera/target/target_camera.h"
#include "render/scene_viewport.h"

#include "korvelx/scene/camera.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/timers/timer_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using kvl::Vector3;

using kvl_test::load_cameras_text;

using kvl_test::expect_view_near;

class CameraDirectorTest : public kvl_test::CameraScriptFixture {
protected:
    void SetUp() override {
        CameraScriptFixture::SetUp();
        if (HasFatalFailure())
            return;
        load_cameras_text("<cameras><camera name=\"fixed\" type=\"target\"/></cameras>");
        // A camera at (100, 0, 50) looking along world -x.
        camera->set_local_position({100.0f, 0.0f, 50.0f});
        camera->set_local_rotation(kvl::GQuat::from_axis_angle({0.0f, 0.0f, 1.0f}, 1.5707964f));
        camera->update_world_transform();
    }
};

TEST_F(CameraDirectorTest, DefinitionsFollowTheFileRules) {
    kvl::LogCapture capture;
    load_cameras_text(
        "<cameras>"
        "<camera name=\"a\" type=\"target\"><camera world_offset=\"1 2 3\"/></camera>"
        "<camera name=\"a\" type=\"target\"><camera world_offset=\"4 x 6\"/><target local_offset=\"0 0 9\">"
        "<controller type=\"wobble\"/></target><shake/></camera>"
        "<camera name=\"b\"/>"
        "<other name=\"c\" type=\"target\"/>"
        "</cameras>");
    CameraDatabase& database = static_cast<CameraDatabase&>(camera_database());
    EXPECT_EQ(database.size(), 1u);
    const auto* a = dynamic_cast<const TargetCameraInfo*>(database.find(kvl::idstring("a")));
    ASSERT_NE(a, nullptr);
    // The second definition wins; a component that does not parse keeps its default.
    expect_view_near(a->camera.world_offset, {4.0f, 0.0f, 0.0f});
    expect_view_near(a->target.local_offset, {0.0f, 0.0f, 9.0f});
    EXPECT_TRUE(a->target.controllers.empty());
    EXPECT_EQ(database.type_of(kvl::idstring("a")), TargetCamera::TYPE_ID);
    EXPECT_EQ(database.type_of(kvl::idstring("b")), 0u);
    EXPECT_TRUE(capture.contains("ERR", "[TargetCamera] Unknown controller type in xml file."));
    EXPECT_TRUE(capture.contains("ERR", "[camera_xml] Unknown subnode shake"));
    EXPECT_TRUE(capture.contains("ERR", "[cameras_xml] Unknown camera type "));
}

TEST_F(CameraDirectorTest, UnknownCameraNameIsAScriptError) {
    kvl::LogCapture capture;
    EXPECT_EQ(run("return director:make_camera(cam, 'nowhere')").rfind("error: ", 0), 0u);
    EXPECT_TRUE(capture.contains("ERR", "[CameraDatabase] No camera named nowhere"));
    EXPECT_EQ(run("return director:camera()"), "nil");
}

TEST_F(CameraDirectorTest, CutHoldsTheViewTheScriptGaveItsCamera) {
    ASSERT_EQ(run("local c = director:make_camera(cam, 'fixed') director:set_camera(c) "
                  "return director:camera() == c"),
              "true");
    frame(1.0f / 30.0f);
    expect_view_near(camera->position(), {100.0f, 0.0f, 50.0f});
    expect_view_near(camera->world_transform().row(1), {-1.0f, 0.0f, 0.0f});

    // Moved by script after the cut, the camera gets the director's view back.
    run("cam:set_local_position(Vector3(0, 0, 0))");
    frame(1.0f / 30.0f);
    expect_view_near(camera->position(), {100.0f, 0.0f, 50.0f});
    expect_view_near(camera->world_transform().row(1), {-1.0f, 0.0f, 0.0f});
    expect_view_near(camera->world_transform().row(2), {0.0f, 0.0f, 1.0f});
}

TEST_F(CameraDirectorTest, ACutTakesTheViewTheScriptGaveJustBefore) {
    // Placed and turned in the same chunk as the cut, before any update:
    // the cut looks where the script pointed the camera, along world -y.
    run("cam:set_position(Vector3(0, 8, 6)) "
        "cam:new_set_rotation(Rotation:look_at(Vector3(0, -1, 0), Vector3(0, 0, 1))) "
        "director:set_camera(director:make_camera(cam, 'fixed'))");
    frame(1.0f / 30.0f);
    expect_view_near(camera->position(), {0.0f, 8.0f, 6.0f});
    expect_view_near(camera->world_transform().row(1), {0.0f, -1.0f, 0.0f});
}

TEST_F(CameraDirectorTest, NothingIsWrittenOnAStillFrameOrAfterRelease) {
    run("director:set_camera(director:make_camera(cam, 'fixed'))");
    run("cam:set_local_position(Vector3(1, 2, 3))");
    frame(0.0f);
    expect_view_near(camera->position(), {1.0f, 2.0f, 3.0f});

    run("director:release_camera()");
    EXPECT_EQ(director->bound_camera(), nullptr);
    EXPECT_EQ(run("return director:camera()"), "nil");
    frame(1.0f / 30.0f);
    expect_view_near(camera->position(), {1.0f, 2.0f, 3.0f});
}

TEST_F(CameraDirectorTest, DeadObjectsAreNeverReached) {
    run("director:set_camera(director:make_camera(cam, 'fixed'))");
    camera.reset();
    frame(1.0f / 30.0f); // the bound camera is gone: nothing to write
    EXPECT_EQ(director->bound_camera(), nullptr);

    director.reset();
    EXPECT_EQ(run("return director:camera()").rfind("error: ", 0), 0u);
}

TEST_F(CameraDirectorTest, SceneViewportsRenderThroughTheirDirectorsCamera) {
    ASSERT_EQ(run("vp = Application:create_scene_viewport(0, 0, 1, 1) "
                  "vp:director():set_camera(vp:director():make_camera(cam, 'fixed')) return vp ~= nil"),
              "true");
    lua_State* L = application->interpreter()->state();
    lua_getglobal(L, "vp");
    auto* viewport = kvl::script::reference_cast<SceneViewPort>(L, -1);
    lua_pop(L, 1);
    ASSERT_NE(viewport, nullptr);
    kvl::TimerManager::instance()->main().advance(1.0f / 30.0f);
    viewport->update(1);
    EXPECT_EQ(viewport->camera(), camera.get());

    run("vp:director():release_camera()");
    viewport->update(2);
    EXPECT_EQ(viewport->camera(), nullptr);
}

} // namespace
