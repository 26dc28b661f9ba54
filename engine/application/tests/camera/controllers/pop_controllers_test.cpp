// The pop controllers against real bodies. A cast is a sphere of radius 15,
// so a cast's sphere stops 15 short of the face it meets; the wanted values
// follow from the obstacles' faces.
#include "../camera_physics_fixture.h"
#include "../cameras_text.h"

#include "camera/controllers/controller_kinds.h"
#include "camera/controllers/pop_controllers.h"

#include "physics/bodies/body_template.h"

#include "korvelx/script/interpreter.h"
#include "korvelx/utility/xml/xml_node.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using camera_physics_test::CameraPhysicsTest;
using camera_physics_test::frame_at;
using kvl::Matrix4;
using kvl::Vector3;
using target_camera::Controller;

// How near a popped camera must come to the position worked out from the faces.
constexpr float pop_tolerance = 0.5f;

// The controller used with the reference at reference.
struct PopUse {
    Matrix4 frame;
    std::vector<Matrix4> refs;
    CameraVectors previous;
    Vector3 initial;

    Vector3 apply(Controller& controller, const Vector3& reference, const Vector3& camera) {
        frame = frame_at(reference);
        initial = camera;
        controller.prepare(frame, frame, refs, previous, initial);
        return controller.apply(camera, 1.0f / 30.0f);
    }
};

struct PopCase {
    const char* element;
    std::vector<const char*> obstacles;
    bool camera_thick;
    Vector3 camera;
    Vector3 expected;
};

class PopCases : public CameraPhysicsTest, public testing::WithParamInterface<PopCase> {};

TEST_P(PopCases, WhereTheCameraGoes) {
    const PopCase& c = GetParam();
    for (const char* obstacle : c.obstacles)
        place(obstacle, c.camera_thick ? body_flags::CAMERA_THICK : 0u);
    auto controller = camera_physics_test::controller_from_xml(c.element);
    ASSERT_NE(controller, nullptr);
    PopUse use;
    camera_physics_test::expect_vector_near(use.apply(*controller, {0, 0, 0}, c.camera), c.expected, c.element, pop_tolerance);
}

// Each kind: nothing between; an obstacle nearer than min_r + indent gives
// exactly min_r; the sphere stopping within indent behind the camera pulls it
// in, farther behind it leaves it.
INSTANTIATE_TEST_SUITE_P(
    EveryKind, PopCases,
    testing::Values(
        PopCase{R"(<controller type="pop"/>)", {}, false, {300, 0, 0}, {300, 0, 0}},
        PopCase{R"(<controller type="pop_and_zoom"/>)", {}, false, {300, 0, 0}, {300, 0, 0}},
        PopCase{R"(<controller type="smooth_pop"/>)", {}, false, {300, 20, -40}, {300, 20, -40}},
        PopCase{R"(<controller type="pop"/>)", {"wall"}, false, {300, 0, 0}, {100, 0, 0}},
        PopCase{R"(<controller type="pop_and_zoom"/>)", {"wall"}, true, {300, 0, 0}, {100, 0, 0}},
        PopCase{R"(<controller type="smooth_pop"/>)", {"wall"}, false, {300, 0, 0}, {100, 0, 0}},
        PopCase{R"(<controller type="pop" min_r="10"/>)", {"wall"}, false, {300, 0, 0}, {84, 0, 0}},
        PopCase{R"(<controller type="smooth_pop" min_r="10"/>)", {"wall"}, false, {300, 0, 0}, {84, 0, 0}},
        PopCase{R"(<controller type="pop" min_r="10" indent="10"/>)", {"wall"}, false, {80, 0, 0}, {75, 0, 0}},
        PopCase{R"(<controller type="pop" min_r="10" indent="10"/>)", {"wall"}, false, {70, 0, 0}, {70, 0, 0}},
        PopCase{R"(<controller type="smooth_pop" min_r="10" indent="10"/>)", {"wall"}, false, {80, 0, 0},
                {75, 0, 0}},
        PopCase{R"(<controller type="smooth_pop" min_r="10" indent="10"/>)", {"wall"}, false, {70, 0, 0},
                {70, 0, 0}}));

// The crate (50 thick, dynamic) is looked through unless marked; the sheet
// (0.3) and the triangle-mesh ground always pop; a popping obstacle behind
// the camera within reach pushes it out. The sphere sweep slips past the thin
// sheet: its hit is the axis ray's, on the sheet's face.
INSTANTIATE_TEST_SUITE_P(
    PopAndZoom, PopCases,
    testing::Values(
        PopCase{R"(<controller type="pop_and_zoom" min_r="10"/>)", {"crate"}, false, {300, 0, 0}, {300, 0, 0}},
        PopCase{R"(<controller type="pop_and_zoom" min_r="10"/>)", {"crate"}, true, {300, 0, 0}, {69, 0, 0}},
        PopCase{R"(<controller type="pop_and_zoom" min_r="10" ignore_object_thickness="40"/>)", {"crate"}, false,
                {300, 0, 0}, {69, 0, 0}},
        PopCase{R"(<controller type="pop_and_zoom" min_r="10"/>)", {"sheet"}, false, {300, 0, 0}, {108.85f, 0, 0}},
        PopCase{R"(<controller type="pop_and_zoom" min_r="10"/>)", {"ground"}, false, {0, 0, -300}, {0, 0, -74}},
        PopCase{R"(<controller type="pop_and_zoom" min_r="10" extra_cast="20"/>)", {"sheet"}, false, {90, 0, 0},
                {108.85f, 0, 0}}));

TEST_F(CameraPhysicsTest, PopAndZoomReportsHowFarTheCameraCameIn) {
    ps3_name_collision::Body& crate = place("crate");
    auto controller = camera_physics_test::controller_from_xml(R"(<controller type="pop_and_zoom" min_r="10"/>)");
    auto zoomed = [&] { return controller->get_parameter(kvl::idstring("zoomed")).as_float(); };
    PopUse use;
    // Looked through: the camera stays 169 out; the first frame reports 0.
    camera_physics_test::expect_vector_near(use.apply(*controller, {0, 0, 0}, {169, 0, 0}), {169, 0, 0}, "through", pop_tolerance);
    EXPECT_EQ(zoomed(), 0.0f);
    // Marked, the crate pops the camera in to 69: 100 nearer.
    crate.edit_template().flags |= body_flags::CAMERA_THICK;
    camera_physics_test::expect_vector_near(use.apply(*controller, {0, 0, 0}, {169, 0, 0}), {69, 0, 0}, "popped", pop_tolerance);
    EXPECT_NEAR(zoomed(), 100.0f, 0.5f);
    // A frame without hits keeps the last value.
    camera_physics_test::expect_vector_near(use.apply(*controller, {0, 0, 0}, {50, 0, 0}), {50, 0, 0}, "open", pop_tolerance);
    EXPECT_NEAR(zoomed(), 100.0f, 0.5f);
    // Still again.
    use.apply(*controller, {0, 0, 0}, {169, 0, 0});
    EXPECT_NEAR(zoomed(), 0.0f, 0.01f);
    EXPECT_TRUE(controller->get_parameter(kvl::idstring("indent")).is_nil());
}

// Turning the camera a degree a step past the post's edge: the distance
// falls over several steps, never by a jump as large as the post's shadow.
TEST_F(CameraPhysicsTest, SmoothPopChangesTheDistanceByBoundedSteps) {
    place("post");
    auto smooth = camera_physics_test::controller_from_xml(R"(<controller type="smooth_pop" min_r="10"/>)");
    auto single = camera_physics_test::controller_from_xml(R"(<controller type="pop" min_r="10"/>)");
    PopUse use;
    float last = -1.0f;
    float largest_step = 0.0f;
    float largest_single_step = 0.0f;
    float last_single = -1.0f;
    float nearest = 1e9f;
    for (int degrees = -10; degrees <= 40; ++degrees) {
        const float heading = static_cast<float>(degrees) * 0.017453292f;
        const Vector3 camera(400.0f * std::cos(heading), 400.0f * std::sin(heading), 0.0f);
        const float distance = use.apply(*smooth, {0, 0, 0}, camera).length();
        const float single_distance = use.apply(*single, {0, 0, 0}, camera).length();
        if (last >= 0.0f) {
            largest_step = std::max(largest_step, std::fabs(distance - last));
            largest_single_step = std::max(largest_single_step, std::fabs(single_distance - last_single));
        }
        last = distance;
        last_single = single_distance;
        nearest = std::min(nearest, distance);
    }
    // The post's near face is about 290 out: the single cast jumps by ~100.
    EXPECT_GT(largest_single_step, 80.0f);
    EXPECT_LT(nearest, 300.0f);
    EXPECT_LT(largest_step, 40.0f);
}

TEST(SmoothPopWeights, OnAGridLineTheWeightsAreOneAndZero) {
    const float step = 6.2831853f / 32.0f;
    const float h = 3.0f * step;
    const auto on_first = target_camera::smooth_pop_heading_weights(h, h, h + step);
    EXPECT_EQ(on_first.a, 1.0f);
    EXPECT_EQ(on_first.b, 0.0f);
    const auto on_second = target_camera::smooth_pop_heading_weights(h, h - step, h);
    EXPECT_EQ(on_second.a, 0.0f);
    EXPECT_EQ(on_second.b, 1.0f);
    // Across the half turn: -179 degrees lies 1 degree past 180.
    const float degree = 0.017453292f;
    const auto wrapped = target_camera::smooth_pop_heading_weights(-179.0f * degree, 180.0f * degree,
                                                                   180.0f * degree + step);
    EXPECT_NEAR(wrapped.b, degree / step, 1e-3f);
    const auto pitch = target_camera::smooth_pop_pitch_weights(0.25f, 0.0f, 1.0f);
    EXPECT_NEAR(pitch.a, 0.75f, 1e-6f);
    EXPECT_NEAR(pitch.b, 0.25f, 1e-6f);
}

TEST(PopControllers, ParametersAndCopies) {
    kvl::LuaInterpreter interpreter{0, true, true, false, kvl::LUA_ALLOCATOR_PLAIN};
    lua_State* L = interpreter.state();
    auto controller = camera_physics_test::controller_from_xml(
        R"(<controller type="pop_and_zoom" indent="2" extra_cast="6" min_r="50" ignore_object_thickness="80"/>)");
    auto& kind = static_cast<target_camera::PopAndZoomController&>(*controller);
    EXPECT_EQ(kind.indent, 2.0f);
    EXPECT_EQ(kind.extra_cast, 6.0f);
    EXPECT_EQ(kind.min_r, 50.0f);
    EXPECT_EQ(kind.ignore_object_thickness, 80.0f);
    EXPECT_EQ(kind.min_thickness, 0.5f);
    lua_pushnumber(L, 120);
    controller->set_parameter(kvl::idstring("min_r"), L, -1);
    controller->set_parameter(kvl::idstring("min_thickness"), L, -1);
    lua_pop(L, 1);
    EXPECT_EQ(kind.min_r, 120.0f);
    EXPECT_EQ(kind.min_thickness, 0.5f);
    const auto copy = controller->clone();
    EXPECT_EQ(static_cast<target_camera::PopAndZoomController&>(*copy).min_r, 120.0f);
    EXPECT_EQ(copy->_interpolation, Controller::RECTANGULAR);
    for (const char* type : {"pop", "smooth_pop"})
        EXPECT_TRUE(camera_physics_test::controller_from_xml(std::string("<controller type=\"") + type + "\"/>")
                        ->get_parameter(kvl::idstring("zoomed"))
                        .is_nil())
            << type;
}

} // namespace
