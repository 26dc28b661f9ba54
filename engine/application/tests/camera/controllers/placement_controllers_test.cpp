// The placement controllers made from their XML elements and applied in the
// frames a camera would hand them; the wanted values are worked out by hand.
#include "camera/controllers/controller_kinds.h"
#include "camera/controllers/placement_controllers.h"
#include "../cameras_text.h"

#include "korvelx/script/interpreter.h"
#include "korvelx/script/values/value_binders.h"
#include "korvelx/script/values/vector3_script.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/maths/matrix4.h"

#include "lauxlib.h"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

namespace {

using kvl::Matrix4;
using kvl::Vector3;
using target_camera::Controller;

Matrix4 placement_frame(const Vector3& x, const Vector3& y, const Vector3& z, const Vector3& position) {
    Matrix4 m = Matrix4::identity();
    m.set_row(0, x);
    m.set_row(1, y);
    m.set_row(2, z);
    m.set_row(3, position);
    return m;
}

Matrix4 placed_at(const Vector3& position) {
    return placement_frame({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, position);
}

// Turned a quarter about z: x along world y, y along world -x.
Matrix4 turned_at(const Vector3& position) { return placement_frame({0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, position); }

// Lying on its back: y straight up, z along world -y.
Matrix4 upright_at(const Vector3& position) { return placement_frame({1, 0, 0}, {0, 0, 1}, {0, -1, 0}, position); }

std::unique_ptr<Controller> controller_from(const std::string& element) {
    const auto document = kvl_test::xml_from_text(element);
    if (!document)
        return nullptr;
    std::unique_ptr<Controller> made =
        target_camera::make_controller(document->parameter_id_or_default(kvl::idstring("type"), kvl::idstring()));
    if (made)
        made->configure(*document);
    return made;
}

struct PlacementCase {
    const char* element;
    Matrix4 own;
    Matrix4 other;
    Vector3 current;
    Vector3 expected;
};

struct PlacementRun {
    Vector3 wanted;
    Vector3 up;
};

PlacementRun run_placement(Controller& controller, const Matrix4& own, const Matrix4& other, const Vector3& current,
                           const Vector3& up = {0, 0, 1}) {
    const std::vector<Matrix4> no_references;
    const CameraVectors previous;
    controller.prepare(own, other, no_references, previous, current);
    PlacementRun run;
    run.wanted = controller.apply(current, 1.0f / 30.0f);
    controller.prepare(own, other, no_references, previous, up);
    run.up = controller.apply_up(up, 1.0f / 30.0f);
    return run;
}

void expect_vector_near(const Vector3& actual, const Vector3& expected, const std::string& what,
                        float tolerance = 1e-3f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

TEST(PlacementControllers, WantedValuesInTheirFrames) {
    const Matrix4 origin = placed_at({0, 0, 0});
    const PlacementCase cases[] = {
        // distance: the reference (the other frame) at the range, in current's direction.
        {R"(<controller type="distance" distance="1000"/>)", origin, placed_at({100, 0, 0}), {100, 300, 400},
         {100, 600, 800}},
        // Within 0.1 on every axis, on the 0.1 edge included, or a range of 0: R itself.
        {R"(<controller type="distance"/>)", origin, placed_at({100, 0, 0}), {100.09f, -0.09f, 0.1f}, {100, 0, 0}},
        {R"(<controller type="distance"/>)", origin, placed_at({100, 0, 0}), {100, 0, 0.05f}, {100, 0, 0}},
        {R"(<controller type="distance" distance="0"/>)", origin, placed_at({100, 0, 0}), {500, 0, 0}, {100, 0, 0}},
        // track_target other than "true" works in the own frame.
        {R"(<controller type="distance" distance="500" track_target="yes"/>)", placed_at({0, 0, 10}),
         placed_at({100, 0, 0}), {0, 0, 0}, {0, 0, -490}},
        // height: R's height plus the height, whatever current's.
        {R"(<controller type="height"/>)", origin, placed_at({7, 8, 20}), {5, 6, 777}, {5, 6, 1020}},
        {R"(<controller type="height" height="-20"/>)", origin, placed_at({7, 8, 20}), {5, 6, 777}, {5, 6, 0}},
        // behind: azimuth from the flattened backward direction plus the angle; range and elevation kept.
        {R"(<controller type="behind"/>)", origin, origin, {0, 300, 400}, {0, -300, 400}},
        {R"(<controller type="behind" angle="90"/>)", origin, origin, {0, 300, 400}, {300, 0, 400}},
        {R"(<controller type="behind"/>)", origin, turned_at({0, 0, 0}), {0, 300, 400}, {300, 0, 400}},
        // An upright reference has no backward direction on the ground: azimuth 0.
        {R"(<controller type="behind"/>)", origin, upright_at({0, 0, 0}), {0, 300, 400}, {300, 0, 400}},
        // shoulder: on the far side of the own point seen from the other point, turned by the angle.
        {R"(<controller type="shoulder"/>)", origin, placed_at({0, -100, 0}), {300, 0, 400}, {0, 300, 400}},
        {R"(<controller type="shoulder" angle="90" track_target="false"/>)", origin, placed_at({0, -100, 0}),
         {300, 0, 400}, {-300, 0, 400}},
        // Both points together: the own frame's backward direction.
        {R"(<controller type="shoulder"/>)", turned_at({0, 0, 0}), placed_at({0, 0, 0.05f}), {0, 300, 400},
         {300, 0, 400}},
        // cylinder: on the radius round the axis through R, at current's height along it.
        {R"(<controller type="cylinder"/>)", origin, placed_at({10, 20, 30}), {310, 420, 80}, {610, 820, 80}},
        // On the axis: along the perpendicular of the axis (here y for a z axis).
        {R"(<controller type="cylinder"/>)", origin, placed_at({10, 20, 30}), {10, 20, 80}, {10, 1020, 80}},
        {R"(<controller type="cylinder" radius="50" dir="1 0 0"/>)", origin, origin, {70, 0, 0}, {70, 0, -50}},
        // An axis of length 2 is used as it is: h = 100, w = (300, 0, -150) scaled to 1000.
        {R"(<controller type="cylinder" dir="0 0 2"/>)", origin, placed_at({10, 20, 30}), {310, 20, 80},
         {904.4272f, 20, -217.2136f}},
        // local_dir is in the reference's axes: x of the turned frame is world y.
        {R"(<controller type="cylinder" radius="50" dir="0 0 1" local_dir="1 0 0"/>)", origin, turned_at({0, 0, 0}),
         {0, 70, 0}, {0, 70, -50}},
        // plane: current projected onto the plane through R + offset.
        {R"(<controller type="plane"/>)", origin, placed_at({0, 0, 10}), {5, 6, 50}, {5, 6, 10}},
        {R"(<controller type="plane" offset="0 0 5"/>)", origin, placed_at({0, 0, 10}), {5, 6, 50}, {5, 6, 15}},
        // A normal of length 2 moves the point four times as far (40 -> 160).
        {R"(<controller type="plane" normal="0 0 2"/>)", origin, placed_at({0, 0, 10}), {5, 6, 50}, {5, 6, -110}},
        // local_normal x of the turned frame is world y; local_offset y of it is world -x.
        {R"(<controller type="plane" local_normal="1 0 0"/>)", origin, turned_at({0, 0, 10}), {5, 6, 50}, {5, 0, 50}},
        {R"(<controller type="plane" normal="1 0 0" local_offset="0 3 0"/>)", origin, turned_at({0, 0, 10}),
         {5, 6, 50}, {-3, 6, 50}},
        // object_rotation: R plus the range along the named axis.
        {R"(<controller type="object_rotation" forward="-y" distance="300"/>)", origin, placed_at({10, 0, 0}),
         {1, 2, 3}, {10, -300, 0}},
        {R"(<controller type="object_rotation" forward="x"/>)", origin, turned_at({10, 0, 0}), {1, 2, 3},
         {10, 1000, 0}},
        // up_vector proposes no movement.
        {R"(<controller type="up_vector"/>)", origin, turned_at({10, 0, 0}), {1, 2, 3}, {1, 2, 3}},
    };
    for (const PlacementCase& row : cases) {
        const auto controller = controller_from(row.element);
        ASSERT_NE(controller, nullptr) << row.element;
        expect_vector_near(run_placement(*controller, row.own, row.other, row.current).wanted, row.expected,
                           row.element);
    }
}

TEST(PlacementControllers, UpVectors) {
    // The reference's z tilted towards x.
    const Matrix4 tilted = placement_frame({0.6f, 0, -0.8f}, {0, 1, 0}, {0.8f, 0, 0.6f}, {5, 5, 5});
    const struct {
        const char* element;
        Vector3 expected;
    } cases[] = {
        {R"(<controller type="up_vector"/>)", {0.8f, 0, 0.6f}},
        {R"(<controller type="object_rotation"/>)", {0.8f, 0, 0.6f}},
        {R"(<controller type="object_rotation" up="-x"/>)", {-0.6f, 0, 0.8f}},
        // The other kinds keep the running up.
        {R"(<controller type="distance"/>)", {0, 0.6f, 0.8f}},
        {R"(<controller type="cylinder"/>)", {0, 0.6f, 0.8f}},
    };
    for (const auto& row : cases) {
        const auto controller = controller_from(row.element);
        ASSERT_NE(controller, nullptr) << row.element;
        expect_vector_near(run_placement(*controller, tilted, tilted, {1, 2, 3}, {0, 0.6f, 0.8f}).up, row.expected,
                           row.element);
    }
}

TEST(PlacementControllers, AnUnknownAxisNameIsReportedAtEveryUse) {
    kvl::LogCapture capture;
    const auto controller = controller_from(R"(<controller type="object_rotation" forward="w" up="up"/>)");
    ASSERT_NE(controller, nullptr);
    const Matrix4 reference = placed_at({10, 20, 30});
    for (int use = 0; use < 2; ++use) {
        const PlacementRun run = run_placement(*controller, reference, reference, {1, 2, 3});
        // The zero vector: R itself, and no up at all.
        expect_vector_near(run.wanted, {10, 20, 30}, "forward w");
        expect_vector_near(run.up, {0, 0, 0}, "up up");
    }
    int forward_lines = 0, up_lines = 0;
    for (const auto& line : capture.lines()) {
        forward_lines += line.channel == "ERR" && line.text.find("[Camera] Unknown axis reference w") == 0;
        up_lines += line.channel == "ERR" && line.text.find("[Camera] Unknown axis reference up") == 0;
    }
    EXPECT_EQ(forward_lines, 2);
    EXPECT_EQ(up_lines, 2);
}

TEST(PlacementControllers, KindsAndTheirInterpolation) {
    const struct {
        const char* type;
        int32_t interpolation;
    } cases[] = {
        {"distance", Controller::RECTANGULAR}, {"height", Controller::RECTANGULAR},
        {"behind", Controller::POLAR},         {"shoulder", Controller::POLAR},
        {"cylinder", Controller::RECTANGULAR}, {"plane", Controller::RECTANGULAR},
        {"object_rotation", Controller::POLAR}, {"up_vector", Controller::POLAR},
        {"stick_rotation", Controller::POLAR}, {"stick_tilt", Controller::POLAR},
        {"stick_rotation_tilt", Controller::POLAR}, {"script", Controller::RECTANGULAR},
    };
    for (const auto& row : cases) {
        const auto controller = target_camera::make_controller(kvl::idstring(row.type));
        ASSERT_NE(controller, nullptr) << row.type;
        EXPECT_EQ(controller->_interpolation, row.interpolation) << row.type;
        EXPECT_TRUE(controller->_enabled);
        EXPECT_TRUE(controller->_track_target);
        EXPECT_EQ(controller->_ref_object, -1);
        // Copies are of the same kind.
        const auto copy = controller->clone();
        const Controller& copied = *copy;
        const Controller& original = *controller;
        EXPECT_EQ(typeid(copied), typeid(original)) << row.type;
    }
    // Every kind of the file has its row and its maker.
    EXPECT_EQ(target_camera::controller_kinds().size(), 18u);
    for (const target_camera::ControllerKind& kind : target_camera::controller_kinds())
        EXPECT_NE(target_camera::make_controller(kvl::idstring(kind.type)), nullptr) << kind.type;
    EXPECT_EQ(target_camera::make_controller(kvl::idstring("Distance")), nullptr);
}

class PlacementParameters : public ::testing::Test {
protected:
    PlacementParameters() { kvl::script::bind_value_classes(L); }

    // Runs the chunk, whose one result is the value, and sets it.
    void set(Controller& controller, const char* parameter, const char* value_code) {
        ASSERT_EQ(luaL_dostring(L, (std::string("return ") + value_code).c_str()), 0) << value_code;
        controller.set_parameter(kvl::idstring(parameter), L, -1);
        lua_pop(L, 1);
    }

    kvl::LuaInterpreter interpreter{0, true, true, false, kvl::LUA_ALLOCATOR_PLAIN};
    lua_State* L = interpreter.state();
};

TEST_F(PlacementParameters, SetAndGetByName) {
    const Matrix4 origin = placed_at({0, 0, 0});
    const Matrix4 turned = turned_at({0, 0, 0});

    auto distance = controller_from(R"(<controller type="distance"/>)");
    set(*distance, "distance", "250");
    set(*distance, "radius", "7");
    EXPECT_EQ(distance->get_parameter(kvl::idstring("distance")), kvl::Variant(250.0f));
    EXPECT_TRUE(distance->get_parameter(kvl::idstring("radius")).is_nil());
    // A value that is not a number reads as 0.
    set(*distance, "distance", "{}");
    EXPECT_EQ(distance->get_parameter(kvl::idstring("distance")), kvl::Variant(0.0f));

    auto height = controller_from(R"(<controller type="height"/>)");
    set(*height, "height", "'30'");
    expect_vector_near(run_placement(*height, origin, placed_at({0, 0, 5}), {1, 2, 3}).wanted, {1, 2, 35}, "height");
    EXPECT_TRUE(height->get_parameter(kvl::idstring("height")).is_nil());

    auto behind = controller_from(R"(<controller type="behind"/>)");
    set(*behind, "angle", "90");
    expect_vector_near(run_placement(*behind, origin, origin, {0, 300, 400}).wanted, {300, 0, 400}, "behind");

    // "dir" is in world axes, "local_dir" in the reference's.
    auto cylinder = controller_from(R"(<controller type="cylinder" radius="50"/>)");
    set(*cylinder, "local_dir", "Vector3(1, 0, 0)");
    expect_vector_near(run_placement(*cylinder, origin, turned, {0, 70, 0}).wanted, {0, 70, -50}, "local_dir");
    set(*cylinder, "dir", "Vector3(1, 0, 0)");
    expect_vector_near(run_placement(*cylinder, origin, turned, {70, 0, 0}).wanted, {70, 0, -50}, "dir");
    // Anything but a Vector3 leaves the axis.
    set(*cylinder, "dir", "5");
    expect_vector_near(run_placement(*cylinder, origin, turned, {70, 0, 0}).wanted, {70, 0, -50}, "dir kept");

    auto plane = controller_from(R"(<controller type="plane"/>)");
    set(*plane, "local_normal", "Vector3(1, 0, 0)");
    expect_vector_near(run_placement(*plane, origin, turned, {5, 6, 50}).wanted, {5, 0, 50}, "local_normal");
    set(*plane, "normal", "Vector3(1, 0, 0)");
    set(*plane, "offset", "Vector3(2, 0, 0)");
    set(*plane, "local_offset", "Vector3(0, 1, 0)");
    expect_vector_near(run_placement(*plane, origin, turned, {5, 6, 50}).wanted, {1, 6, 50}, "normal");

    auto rotation = controller_from(R"(<controller type="object_rotation"/>)");
    set(*rotation, "distance", "300");
    set(*rotation, "forward", "'x'");
    expect_vector_near(run_placement(*rotation, origin, origin, {1, 2, 3}).wanted, {0, 300, 0}, "object_rotation");
}

} // namespace
