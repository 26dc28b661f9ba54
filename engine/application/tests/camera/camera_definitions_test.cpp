// The cameras file as the database reads it, and the database's changes to
// stored definitions (reload, set_parameter) reaching live cameras at their
// next update.
#include "camera/camera_database.h"
#include "camera/controllers/placement_controllers.h"
#include "camera/target/target_camera.h"
#include "cameras_text.h"

#include "../../../korvelx/tests/files/temp_folder.h"

#include "korvelx/script/interpreter.h"
#include "korvelx/script/values/value_binders.h"
#include "korvelx/script/values/vector3_script.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/timers/timer_manager.h"
#include "korvelx/utility/xml/xml_document.h"

#include "lauxlib.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace {

using kvl::idstring;
using kvl::Vector3;

CameraDatabase& definitions_database() { return static_cast<CameraDatabase&>(camera_database()); }

const TargetCameraInfo* stored_definition(const char* name) {
    return dynamic_cast<const TargetCameraInfo*>(camera_database().find(idstring(name)));
}

void expect_vector(const Vector3& actual, const Vector3& expected, const char* what) {
    EXPECT_FLOAT_EQ(actual.x, expected.x) << what;
    EXPECT_FLOAT_EQ(actual.y, expected.y) << what;
    EXPECT_FLOAT_EQ(actual.z, expected.z) << what;
}

// The value of a blend expression with "d" at the given distance.
float blend_value(const kvl::ExpressionProgram& program, int d_index, float d) {
    target_camera::camera_expressions().set_variable(d_index, d);
    return target_camera::camera_expressions().evaluate(program);
}

TEST(CameraDefinitions, ControllersBlendsAndTheirKeys) {
    kvl::LogCapture capture;
    kvl_test::load_cameras_text(R"(<cameras>
      <camera name="main" type="target">
        <target>
          <controller type="distance"/>
          <controller type="spring" name="lost" lerp="0.5"/>
          <controller type="plane" name="floor" track_target="yes" ref_object="1" normal="1 x 3" lerp="d * 0.5"/>
          <notacontroller type="height"/>
        </target>
        <camera>
          <controller type="cylinder" dir="0 1 0" local_dir="2 q 3" max_distance="25"/>
          <controller type="object_rotation" forward="-x" up="y" distance="7" track_target="true"/>
        </camera>
        <target><controller type="height" height="12"/></target>
      </camera>
    </cameras>)");
    const TargetCameraInfo* main = stored_definition("main");
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->name, idstring("main"));
    // The unknown type adds neither a controller nor a blend; a second "target" appends.
    int unknown = 0;
    for (const auto& line : capture.lines())
        unknown += line.channel == "ERR" && line.text.find("[TargetCamera] Unknown controller type in xml file.") == 0;
    EXPECT_EQ(unknown, 1);
    ASSERT_EQ(main->target.controllers.size(), 3u);
    ASSERT_EQ(main->target.blends.size(), 3u);
    ASSERT_EQ(main->camera.controllers.size(), 2u);
    ASSERT_EQ(main->camera.blends.size(), 2u);

    // Unnamed, a controller answers to its type.
    const auto* distance = dynamic_cast<const target_camera::DistanceController*>(main->target.controllers[0].get());
    ASSERT_NE(distance, nullptr);
    EXPECT_EQ(distance->name(), idstring("distance"));
    EXPECT_TRUE(distance->_track_target);
    EXPECT_EQ(distance->_ref_object, -1);
    EXPECT_EQ(distance->distance, 1000.0f);
    // The default blend: lerp 1, max_distance 10000000, whatever d is.
    const target_camera::Blend& plain = *main->target.blends[0];
    EXPECT_EQ(blend_value(plain.lerp, plain.d_index, 3.0f), 1.0f);
    EXPECT_EQ(blend_value(plain.max_distance, plain.d_index, 3.0f), 10000000.0f);

    // "yes" is not "true"; a vector that stops parsing keeps the rest of its default.
    const auto* floor = dynamic_cast<const target_camera::PlaneController*>(main->target.controllers[1].get());
    ASSERT_NE(floor, nullptr);
    EXPECT_EQ(floor->name(), idstring("floor"));
    EXPECT_FALSE(floor->_track_target);
    EXPECT_EQ(floor->_ref_object, 1);
    expect_vector(floor->normal, {1, 0, 1}, "normal");
    EXPECT_FALSE(floor->local_normal);
    const target_camera::Blend& by_d = *main->target.blends[1];
    EXPECT_EQ(blend_value(by_d.lerp, by_d.d_index, 4.0f), 2.0f);
    EXPECT_EQ(blend_value(by_d.lerp, by_d.d_index, 0.5f), 0.25f);

    const auto* height = dynamic_cast<const target_camera::HeightController*>(main->target.controllers[2].get());
    ASSERT_NE(height, nullptr);
    EXPECT_EQ(height->height, 12.0f);

    // "local_dir" is read after "dir" into the same vector.
    const auto* cylinder = dynamic_cast<const target_camera::CylinderController*>(main->camera.controllers[0].get());
    ASSERT_NE(cylinder, nullptr);
    expect_vector(cylinder->dir, {2, 1, 0}, "dir");
    EXPECT_TRUE(cylinder->local);
    EXPECT_EQ(blend_value(main->camera.blends[0]->max_distance, main->camera.blends[0]->d_index, 9.0f), 25.0f);

    const auto* rotation =
        dynamic_cast<const target_camera::ObjectRotationController*>(main->camera.controllers[1].get());
    ASSERT_NE(rotation, nullptr);
    EXPECT_EQ(rotation->forward_axis, idstring("-x"));
    EXPECT_EQ(rotation->up_axis, idstring("y"));
    EXPECT_EQ(rotation->distance, 7.0f);
    EXPECT_EQ(rotation->_interpolation, target_camera::Controller::POLAR);
}

TEST(CameraDefinitions, CopiesAreDeep) {
    kvl_test::load_cameras_text(R"(<cameras><camera name="deep" type="target"><camera world_offset="1 2 3">
        <controller type="distance" distance="40" lerp="0.25"/></camera></camera></cameras>)");
    const TargetCameraInfo* stored = stored_definition("deep");
    ASSERT_NE(stored, nullptr);
    TargetCameraInfo copy(*stored);
    ASSERT_EQ(copy.camera.controllers.size(), 1u);
    EXPECT_NE(copy.camera.controllers[0].get(), stored->camera.controllers[0].get());
    EXPECT_NE(copy.camera.blends[0].get(), stored->camera.blends[0].get());
    expect_vector(copy.camera.world_offset, {1, 2, 3}, "offset");
    static_cast<target_camera::DistanceController&>(*copy.camera.controllers[0]).distance = 99.0f;
    EXPECT_EQ(static_cast<const target_camera::DistanceController&>(*stored->camera.controllers[0]).distance, 40.0f);
    EXPECT_EQ(copy.name, idstring("deep"));
}

// A camera 300 (or as the file says) behind a target at the origin.
std::string follow_cameras(const std::string& range, const char* name = "follow") {
    return std::string(R"(<cameras><camera name=")") + name + R"(" type="target">
        <target><controller type="distance" distance="0"/></target>
        <camera><controller name="range" type="object_rotation" forward="-y" distance=")" +
           range + R"("/></camera></camera></cameras>)";
}

class CameraDatabaseChanges : public ::testing::Test {
protected:
    CameraDatabaseChanges() { kvl::script::bind_value_classes(L); }

    std::unique_ptr<TargetCamera> make_follow() {
        std::unique_ptr<TargetCamera> made(static_cast<TargetCamera*>(
            camera_database().create(idstring("follow"), CameraCreationRecord{})));
        made->set_both(kvl::Variant(kvl::ScriptVector3(Vector3(0, 0, 0))));
        return made;
    }
    static float range_of(TargetCamera& camera) {
        kvl::TimerManager::instance()->main().advance(1.0f / 30.0f);
        camera.update();
        return -camera._cv.camera.y;
    }
    // Pushes the value of the Lua expression for a set_parameter call.
    int push(const char* value_code) {
        EXPECT_EQ(luaL_dostring(L, (std::string("return ") + value_code).c_str()), 0) << value_code;
        return lua_gettop(L);
    }

    kvl::LuaInterpreter interpreter{0, true, true, false, kvl::LUA_ALLOCATOR_PLAIN};
    lua_State* L = interpreter.state();
    kvl_test::TempFolder folder;
};

TEST_F(CameraDatabaseChanges, AReloadReachesLiveCamerasAtTheirNextUpdate) {
    const std::string path = folder / "cameras.xml";
    folder.write("cameras.xml", follow_cameras("500"));
    definitions_database().load(path);
    auto camera = make_follow();
    EXPECT_FLOAT_EQ(range_of(*camera), 500.0f);
    // The camera's own change lasts until the definition is copied again.
    camera->info().set_parameter(idstring("range"), idstring("distance"), L, push("200"));
    EXPECT_FLOAT_EQ(range_of(*camera), 200.0f);

    const int32_t generation = camera_database().generation();
    folder.write("cameras.xml", follow_cameras("800"));
    definitions_database().reload(path);
    EXPECT_EQ(camera_database().generation(), generation + 1);
    const auto* range = dynamic_cast<const target_camera::ObjectRotationController*>(
        camera->info().camera.controllers[0].get());
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(range->distance, 200.0f); // not before its update
    EXPECT_FLOAT_EQ(range_of(*camera), 800.0f);

    // A file without the camera's definition leaves it its copy.
    folder.write("cameras.xml", follow_cameras("100", "other"));
    definitions_database().reload(path);
    EXPECT_EQ(camera_database().generation(), generation + 2);
    EXPECT_EQ(camera_database().find(idstring("follow")), nullptr);
    EXPECT_FLOAT_EQ(range_of(*camera), 800.0f);
}

TEST_F(CameraDatabaseChanges, ABrokenFileFailsALoadAndEmptiesAReload) {
    const std::string path = folder / "cameras.xml";
    folder.write("cameras.xml", follow_cameras("500"));
    definitions_database().load(path);
    ASSERT_EQ(definitions_database().size(), 1u);

    folder.write("cameras.xml", "<cameras><camera name=\"follow\" type=\"target\"><camera>");
    EXPECT_THROW(definitions_database().load(path), std::runtime_error);

    definitions_database().load(folder / "ok.xml"); // missing: nothing to read
    folder.write("cameras.xml", follow_cameras("500"));
    definitions_database().load(path);
    const int32_t generation = camera_database().generation();
    folder.write("cameras.xml", "<cameras><camera name=\"follow\" type=\"target\"><camera>");
    definitions_database().reload(path);
    EXPECT_EQ(definitions_database().size(), 0u);
    EXPECT_EQ(camera_database().generation(), generation + 1);
    // The reader's rethrowing is back on.
    EXPECT_TRUE(kvl::rethrow_xml_errors());
}

TEST_F(CameraDatabaseChanges, SetParameterChangesTheDefinitionForEveryCamera) {
    kvl_test::load_cameras_text(follow_cameras("500"));
    auto first = make_follow();
    auto second = make_follow();
    EXPECT_FLOAT_EQ(range_of(*first), 500.0f);
    first->info().set_parameter(idstring("range"), idstring("distance"), L, push("200"));
    EXPECT_FLOAT_EQ(range_of(*first), 200.0f);

    const int32_t generation = camera_database().generation();
    camera_database().set_parameter(idstring("follow"), idstring("range"), idstring("distance"), L, push("900"));
    EXPECT_EQ(camera_database().generation(), generation + 1);
    const auto* stored = dynamic_cast<const target_camera::ObjectRotationController*>(
        stored_definition("follow")->camera.controllers[0].get());
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->distance, 900.0f);
    EXPECT_FLOAT_EQ(range_of(*first), 900.0f);
    EXPECT_FLOAT_EQ(range_of(*second), 900.0f);

    // The blend's parameters go through the same call.
    camera_database().set_parameter(idstring("follow"), idstring("range"), idstring("lerp"), L, push("'0.5'"));
    const target_camera::Blend& blend = *stored_definition("follow")->camera.blends[0];
    EXPECT_EQ(blend_value(blend.lerp, blend.d_index, 0.0f), 0.5f);

    // An unnamed controller answers to its type.
    camera_database().set_parameter(idstring("follow"), idstring("distance"), idstring("distance"), L, push("25"));
    const auto* unnamed = dynamic_cast<const target_camera::DistanceController*>(
        stored_definition("follow")->target.controllers[0].get());
    ASSERT_NE(unnamed, nullptr);
    EXPECT_EQ(unnamed->distance, 25.0f);

    // A definition that is not stored changes nothing.
    camera_database().set_parameter(idstring("nowhere"), idstring("range"), idstring("distance"), L, push("1"));
    EXPECT_EQ(camera_database().generation(), generation + 3);
}

} // namespace
