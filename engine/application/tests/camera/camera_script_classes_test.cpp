// The script classes "CameraController" and "TargetCamera" on a program's
// interpreter: followed objects, controllers by name and their parameters,
// offsets, timer and up.
#include "camera_script_fixture.h"

#include "camera/target/target_camera.h"

#include <gtest/gtest.h>

namespace {

using kvl::Vector3;
using kvl_test::expect_view_near;

// The target sits on the followed object; the eye keeps a range from it.
// Both sets have a controller named "near", the target set's first.
const char* const NAMED_CAMERAS = R"(<cameras>
  <camera name="named" type="target">
    <target><controller type="distance" name="near" distance="0"/></target>
    <camera>
      <controller type="distance" name="near" distance="300"/>
      <controller type="behind" name="back"/>
    </camera>
  </camera>
</cameras>)";

class CameraScriptClasses : public kvl_test::CameraScriptFixture {
protected:
    void SetUp() override {
        CameraScriptFixture::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        kvl_test::load_cameras_text(NAMED_CAMERAS);
        camera->set_local_position({0.0f, -100.0f, 0.0f});
        ASSERT_EQ(run("c = director:make_camera(cam, 'named') c:set_target(Vector3(0, 0, 0)) "
                      "c:set_camera(Vector3(0, 0, 0)) director:set_camera(c) return c:type()"),
                  "target");
        lua_State* L = application->interpreter()->state();
        lua_getglobal(L, "c");
        target = kvl::script::reference_cast<TargetCamera>(L, -1);
        lua_pop(L, 1);
        ASSERT_NE(target, nullptr);
    }
    TargetCamera* target = nullptr;
};

TEST_F(CameraScriptClasses, ViewVectorsAndFollowedValues) {
    frame(1.0f / 30.0f);
    // Range 300 along the eye's old direction from the target, -y.
    expect_view_near(target->_cv.camera, {0.0f, -300.0f, 0.0f}, "snapped eye");
    run("function near(a, b) return (a - b):length() < 0.001 end");
    EXPECT_EQ(run("return near(c:position(), Vector3(0, -300, 0))"), "true");
    EXPECT_EQ(run("return near(c:target_position(), Vector3(0, 0, 0))"), "true");
    EXPECT_EQ(run("return near(c:forward(), Vector3(0, 1, 0))"), "true");
    EXPECT_EQ(run("return near(c:up(), Vector3(0, 0, 1))"), "true");
    // forward × up.
    EXPECT_EQ(run("return near(c:right(), Vector3(1, 0, 0))"), "true");
    EXPECT_EQ(run("return c:get_target() == Vector3(0, 0, 0)"), "true");
    EXPECT_EQ(run("c:set_both(Vector3(1, 2, 3)) return c:get_camera() == c:get_target()"), "true");
}

TEST_F(CameraScriptClasses, ControllersByNameTargetSetFirst) {
    struct Case {
        const char* lua;
        const char* expected;
    };
    const Case cases[] = {
        {"return c:get_parameter('near', 'distance')", "0"},
        {"return c:has_controller('back')", "true"},
        {"return c:has_controller('far')", "false"},
        {"return c:controller_enabled('far')", "false"},
        {"return c:get_parameter('far', 'distance')", "nil"},
        {"return c:get_parameter('near', 'lerp')", "nil"},
        {"c:set_controller_enabled('far', false) return c:controller_enabled('near')", "true"},
        // Every controller of the name takes the value, target set first.
        {"c:set_parameter('near', 'distance', 40) return c:get_parameter('near', 'distance')", "40"},
        // The first of the name is the target set's.
        {"c:set_controller_enabled('near', false) return c:controller_enabled('near')", "false"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(c.lua), c.expected) << c.lua;
    ASSERT_EQ(target->info().camera.controllers.size(), 2u);
    EXPECT_EQ(target->info().camera.controllers[0]->get_parameter(kvl::idstring("distance")), kvl::Variant(40.0f));
    EXPECT_TRUE(target->info().camera.controllers[0]->_enabled);
    EXPECT_FALSE(target->info().target.controllers[0]->_enabled);
}

TEST_F(CameraScriptClasses, InterpolationKindsByName) {
    struct Case {
        const char* kind;
        int32_t expected;
    };
    const Case cases[] = {{"rectangular", 1}, {"linear", 1}, {"polar", 0}, {"Rectangular", 0}};
    for (const Case& c : cases) {
        run(std::string("c:set_interpolation_type('back', '") + c.kind + "')");
        EXPECT_EQ(target->info().camera.controllers[1]->_interpolation, c.expected) << c.kind;
        EXPECT_EQ(target->info().camera.controllers[0]->_interpolation, 1) << c.kind;
    }
}

TEST_F(CameraScriptClasses, LerpIsRecompiledFromTheScriptValue) {
    frame(1.0f / 30.0f);
    expect_view_near(target->_cv.camera, {0.0f, -300.0f, 0.0f}, "snapped eye");
    // A lerp of 0 holds the eye where the new range would move it.
    run("c:set_parameter('near', 'distance', 100) c:set_parameter('near', 'lerp', 0)");
    frame(1.0f / 30.0f);
    expect_view_near(target->_cv.camera, {0.0f, -300.0f, 0.0f}, "held");
    run("c:set_parameter('near', 'lerp', '0.5')");
    frame(1.0f / 30.0f);
    expect_view_near(target->_cv.camera, {0.0f, -200.0f, 0.0f}, "half way");
    // max_distance limits the step.
    run("c:set_parameter('near', 'lerp', 1) c:set_parameter('near', 'max_distance', 10)");
    frame(1.0f / 30.0f);
    expect_view_near(target->_cv.camera, {0.0f, -190.0f, 0.0f}, "limited");
}

TEST_F(CameraScriptClasses, ReferenceObjectsGrowAndRefuseNegativeIndices) {
    EXPECT_EQ(run("c:set_ref_object(3, Vector3(1, 2, 3))"), "nil");
    ASSERT_EQ(target->ref_objects().size(), 4u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(target->ref_objects()[i].value().is_nil()) << i;
    EXPECT_FALSE(target->ref_objects()[3].value().is_nil());
    EXPECT_EQ(run("c:set_ref_object(1, Vector3(1, 2, 3))"), "nil");
    EXPECT_EQ(target->ref_objects().size(), 4u);

    const std::string error = run("c:set_ref_object(-1, Vector3(1, 2, 3))");
    EXPECT_EQ(error.rfind("error: ", 0), 0u);
    EXPECT_NE(error.find("set_ref_object"), std::string::npos) << error;
    EXPECT_EQ(target->ref_objects().size(), 4u);
}

TEST_F(CameraScriptClasses, OffsetsUpAndTimer) {
    run("c:set_camera_local_offset(Vector3(1, 0, 0)) c:set_target_local_offset(Vector3(0, 2, 0)) "
        "c:set_camera_world_offset(Vector3(0, 0, 3)) c:set_target_world_offset(Vector3(4, 0, 0))");
    expect_view_near(target->info().camera.local_offset, {1, 0, 0});
    expect_view_near(target->info().target.local_offset, {0, 2, 0});
    expect_view_near(target->info().camera.world_offset, {0, 0, 3});
    expect_view_near(target->info().target.world_offset, {4, 0, 0});
    EXPECT_EQ(run("return c:camera_local_offset() == Vector3(1, 0, 0) and c:target_local_offset() == "
                  "Vector3(0, 2, 0) and c:camera_world_offset() == Vector3(0, 0, 3) and "
                  "c:target_world_offset() == Vector3(4, 0, 0)"),
              "true");

    run("c:set_default_up(Vector3(0, 1, 0))");
    expect_view_near(target->default_up(), {0, 1, 0});
    EXPECT_EQ(run("return c:default_up() == Vector3(0, 1, 0)"), "true");

    kvl::Timer& main = kvl::TimerManager::instance()->main();
    EXPECT_EQ(target->timer(), &main);
    run("c:set_timer(nil)");
    EXPECT_EQ(target->timer(), nullptr);
    run("c:set_timer(TimerManager:main())");
    EXPECT_EQ(target->timer(), &main);
}

TEST_F(CameraScriptClasses, DeadCamerasRaiseErrorsNamingTheMethod) {
    director.reset();
    const std::string error = run("return c:set_parameter('near', 'distance', 1)");
    EXPECT_EQ(error.rfind("error: ", 0), 0u);
    EXPECT_NE(error.find("set_parameter"), std::string::npos) << error;
}

// A NaN or infinite offset or up is refused at the door: the camera's state
// would otherwise stay NaN for good, even after a valid offset.
TEST_F(CameraScriptClasses, OffsetsAndUpThatAreNotFiniteAreRefusedAndTheCameraStays) {
    frame(1.0f / 30.0f);
    const struct {
        const char* call;
        const char* names;
    } cases[] = {
        {"c:set_target_world_offset(Vector3(0 / 0, 0, 0))", "TargetCamera:set_target_world_offset argument 2"},
        {"c:set_target_local_offset(Vector3(0, math.huge, 0))", "TargetCamera:set_target_local_offset argument 2"},
        {"c:set_camera_world_offset(Vector3(0, 0, -math.huge))", "TargetCamera:set_camera_world_offset argument 2"},
        {"c:set_camera_local_offset(Vector3(0, 0 / 0, 0))", "TargetCamera:set_camera_local_offset argument 2"},
        {"c:set_default_up(Vector3(0, 0, 0 / 0))", "TargetCamera:set_default_up argument 2"},
    };
    for (const auto& c : cases) {
        const std::string error = run(c.call);
        EXPECT_EQ(error.rfind("error: ", 0), 0u) << c.call << ": " << error;
        EXPECT_NE(error.find(c.names), std::string::npos) << c.call << ": " << error;
        frame(1.0f / 30.0f);
    }
    expect_view_near(target->_cv.camera, {0.0f, -300.0f, 0.0f}, "eye");
    expect_view_near(target->_cv.target, {0.0f, 0.0f, 0.0f}, "target");
    expect_view_near(target->_cv.up, {0.0f, 0.0f, 1.0f}, "up");
    // A valid offset still moves the target.
    run("c:set_parameter('near', 'lerp', 1) c:set_target_world_offset(Vector3(0, 0, 50))");
    frame(1.0f / 30.0f);
    expect_view_near(target->_cv.target, {0.0f, 0.0f, 50.0f}, "offset target");
}

} // namespace
