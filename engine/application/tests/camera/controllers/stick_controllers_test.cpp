// The stick controllers and the script controller made from their XML
// elements and applied about a reference frame; angles worked out by hand.
#include "camera/controllers/controller_kinds.h"
#include "camera/controllers/script_callback_controller.h"
#include "camera/controllers/stick_controllers.h"
#include "../cameras_text.h"

#include "korvelx/script/interpreter.h"
#include "korvelx/script/values/value_binders.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/maths/matrix4.h"

#include "lauxlib.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace {

using kvl::Matrix4;
using kvl::Vector3;
using target_camera::Controller;

constexpr float STICK_PI = std::numbers::pi_v<float>;

std::unique_ptr<Controller> stick_from(const std::string& element) {
    const auto document = kvl_test::xml_from_text(element);
    if (!document)
        return nullptr;
    auto made =
        target_camera::make_controller(document->parameter_id_or_default(kvl::idstring("type"), kvl::idstring()));
    if (made)
        made->configure(*document);
    return made;
}

// Reference at the origin; turned by heading about z (its forward is y).
Matrix4 stick_frame(float heading) {
    Matrix4 m = Matrix4::identity();
    m.set_row(0, {std::cos(heading), std::sin(heading), 0});
    m.set_row(1, {-std::sin(heading), std::cos(heading), 0});
    return m;
}

// Runs the controller for the given number of steps, feeding each result
// back as the running value.
Vector3 steps(Controller& controller, const Matrix4& frame, Vector3 current, int count, float dt) {
    const std::vector<Matrix4> none;
    const CameraVectors previous;
    for (int i = 0; i < count; ++i) {
        controller.prepare(frame, frame, none, previous, current);
        current = controller.apply(current, dt);
    }
    return current;
}

void expect_stick_near(const Vector3& actual, const Vector3& expected, const std::string& what) {
    EXPECT_NEAR(actual.x, expected.x, 0.05f) << what;
    EXPECT_NEAR(actual.y, expected.y, 0.05f) << what;
    EXPECT_NEAR(actual.z, expected.z, 0.05f) << what;
}

class StickControllers : public ::testing::Test {
protected:
    StickControllers() { kvl::script::bind_value_classes(L); }
    void set(Controller& controller, const char* parameter, const char* value_code) {
        ASSERT_EQ(luaL_dostring(L, (std::string("return ") + value_code).c_str()), 0) << value_code;
        controller.set_parameter(kvl::idstring(parameter), L, -1);
        lua_pop(L, 1);
    }
    kvl::LuaInterpreter interpreter{0, true, true, false, kvl::LUA_ALLOCATOR_PLAIN};
    lua_State* L = interpreter.state();
};

TEST_F(StickControllers, StickTurnsAndLimits) {
    struct Case {
        const char* element;
        float x, y;      // the stick
        int frames;      // of 1/30 s
        Vector3 start;
        Vector3 expected;
    };
    const float r = 100.0f;
    const float s45 = r * std::sqrt(0.5f);
    const float c70 = r * std::cos(70.0f * STICK_PI / 180.0f), s70 = r * std::sin(70.0f * STICK_PI / 180.0f);
    const Case cases[] = {
        // Full x for a second at 180 deg/s: half a turn, clockwise from above.
        {R"(<controller type="stick_rotation"/>)", 1, 0, 30, {r, 0, 0}, {-r, 0, 0}},
        {R"(<controller type="stick_rotation"/>)", 1, 0, 15, {r, 0, 0}, {0, -r, 0}},
        // ±45° about the forward azimuth (+y): stops at 45° either side.
        {R"(<controller type="stick_rotation" min_angle="-45" max_angle="45"/>)", 1, 0, 30, {0, r, 0}, {s45, s45, 0}},
        {R"(<controller type="stick_rotation" min_angle="-45" max_angle="45"/>)", -1, 0, 30, {0, r, 0},
         {-s45, s45, 0}},
        // Standing behind the forward direction, it wraps to the nearer limit.
        {R"(<controller type="stick_rotation" min_angle="-45" max_angle="45"/>)", 0, 0, 1, {-1, -r, 0},
         {-s45, s45, 0}},
        // Tilt: positive y lowers, stops at 70° above or below.
        {R"(<controller type="stick_tilt"/>)", 0, -1, 30, {r, 0, 0}, {c70, 0, s70}},
        {R"(<controller type="stick_tilt"/>)", 0, 1, 30, {r, 0, 0}, {c70, 0, -s70}},
        {R"(<controller type="stick_tilt" speed="90"/>)", 0, -1, 10, {r, 0, 0},
         {r * std::cos(STICK_PI / 6), 0, r * std::sin(STICK_PI / 6)}},
        // The default limits of the combined kind are radians: no limit at 78°.
        {R"(<controller type="stick_rotation_tilt"/>)", 0, -1, 13, {r, 0, 0},
         {r * std::cos(78.0f * STICK_PI / 180.0f), 0, r * std::sin(78.0f * STICK_PI / 180.0f)}},
        {R"(<controller type="stick_rotation_tilt"/>)", 1, 0, 15, {r, 0, 0}, {0, -r, 0}},
        {R"(<controller type="stick_rotation_tilt" min_tilt="-10" max_tilt="10"/>)", 0, -1, 30, {r, 0, 0},
         {r * std::cos(STICK_PI / 18), 0, r * std::sin(STICK_PI / 18)}},
    };
    for (const Case& c : cases) {
        auto controller = stick_from(c.element);
        ASSERT_NE(controller, nullptr) << c.element;
        controller->set_input(c.x, c.y, false);
        const Vector3 result = steps(*controller, stick_frame(0.0f), c.start, c.frames, 1.0f / 30.0f);
        expect_stick_near(result, c.expected, c.element);
    }
}

TEST_F(StickControllers, StartAnglesAndAbsoluteMode) {
    const float r = 100.0f;
    // The reference faces -x (turned a quarter): forward azimuth π.
    const Matrix4 frame = stick_frame(STICK_PI / 2);
    // From the file: 90° from the forward azimuth, so azimuth 3π/2 (-y).
    auto from_file = stick_from(R"(<controller type="stick_rotation" absolute="true" start_angle="90"/>)");
    expect_stick_near(steps(*from_file, frame, {r, 0, 0}, 1, 1.0f / 30.0f), {0, -r, 0}, "xml");
    // By parameter: a world azimuth.
    auto by_parameter = stick_from(R"(<controller type="stick_rotation" absolute="true"/>)");
    set(*by_parameter, "start_angle", "90");
    expect_stick_near(steps(*by_parameter, frame, {r, 0, 0}, 1, 1.0f / 30.0f), {0, r, 0}, "parameter");
    // Relative mode ignores the stored angle.
    auto relative = stick_from(R"(<controller type="stick_rotation" start_angle="90"/>)");
    expect_stick_near(steps(*relative, frame, {r, 0, 0}, 1, 1.0f / 30.0f), {r, 0, 0}, "relative");

    auto tilt = stick_from(R"(<controller type="stick_tilt" absolute="true" start_angle="30"/>)");
    expect_stick_near(steps(*tilt, frame, {r, 0, 0}, 1, 1.0f / 30.0f),
                      {r * std::cos(STICK_PI / 6), 0, r * std::sin(STICK_PI / 6)}, "tilt");
}

TEST_F(StickControllers, TheLastAngleKeepsTheCameraWhereItStands) {
    const float r = 100.0f;
    const Matrix4 frame = stick_frame(0.0f);
    for (const bool last : {false, true}) {
        auto controller = stick_from(std::string(R"(<controller type="stick_rotation" absolute="true" )") +
                                     "get_last_angle=\"" + (last ? "true" : "false") + "\"/>");
        EXPECT_EQ(controller->uses_last_angle(), last);
        controller->set_input(1, 0, false);
        steps(*controller, frame, {r, 0, 0}, 15, 1.0f / 30.0f); // now at -y
        controller->activate();
        // The camera was moved elsewhere meanwhile, to +y.
        const Vector3 result = steps(*controller, frame, {0, r, 0}, 1, 1.0f / 30.0f);
        expect_stick_near(result, last ? Vector3{0, r, 0} : Vector3{0, -r, 0}, last ? "last" : "stored");
    }
}

TEST_F(StickControllers, ParametersByName) {
    auto rotation = stick_from(R"(<controller type="stick_rotation"/>)");
    EXPECT_EQ(rotation->get_parameter(kvl::idstring("angle")), kvl::Variant(std::numeric_limits<float>::infinity()));
    set(*rotation, "speed", "90");
    EXPECT_EQ(rotation->get_parameter(kvl::idstring("speed")), kvl::Variant(90.0f));
    set(*rotation, "start_angle", "45");
    EXPECT_NEAR(rotation->get_parameter(kvl::idstring("angle")).as_float(), 45.0f, 1e-3f);

    auto tilt = stick_from(R"(<controller type="stick_tilt" min_tilt="-20"/>)");
    EXPECT_EQ(tilt->get_parameter(kvl::idstring("min_tilt")), kvl::Variant(-20.0f));
    set(*tilt, "max_tilt", "25");
    EXPECT_EQ(tilt->get_parameter(kvl::idstring("max_tilt")), kvl::Variant(25.0f));

    auto both = stick_from(R"(<controller type="stick_rotation_tilt"/>)");
    EXPECT_EQ(both->get_parameter(kvl::idstring("rotation_angle")), kvl::Variant(0.0f));
    set(*both, "rotation_angle", "30");
    EXPECT_NEAR(both->get_parameter(kvl::idstring("rotation_angle")).as_float(), 30.0f, 1e-3f);
    EXPECT_NEAR(both->get_parameter(kvl::idstring("max_tilt")).as_float(), 70.0f * 57.295776f, 0.5f);
    // A non-finite angle fails the engine's check.
    try {
        set(*both, "rotation_angle", "1/0");
        ADD_FAILURE() << "no failure for an infinite angle";
    } catch (const kvl::ErrorWithCStack& error) {
        EXPECT_NE(std::string(error.what()).find("nice(_phi)"), std::string::npos) << error.what();
    }
    EXPECT_NEAR(both->get_parameter(kvl::idstring("rotation_angle")).as_float(), 30.0f, 1e-3f);
}

// The script controller on a plain interpreter.
TEST_F(StickControllers, ScriptCallbackProposesWhatTheFunctionReturns) {
    auto controller = stick_from(R"(<controller type="script"/>)");
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->_interpolation, Controller::RECTANGULAR);
    const Matrix4 frame = stick_frame(0.0f);
    const Vector3 start{1, 2, 3};
    // No function: the running value.
    expect_stick_near(steps(*controller, frame, start, 1, 0.5f), start, "none");
    struct Case {
        const char* function;
        Vector3 expected;
    };
    const Case cases[] = {
        {"function(v) return v end", start},
        {"function(v, at, q, dt) return v + Vector3(dt, 0, 0) end", {1.5f, 2, 3}},
        {"function(v) return 5, Vector3(9, 9, 9) end", start},
        {"function(v) end", start},
    };
    for (const Case& c : cases) {
        set(*controller, "callback", c.function);
        expect_stick_near(steps(*controller, frame, start, 1, 0.5f), c.expected, c.function);
    }
    // Copies hold the function too.
    set(*controller, "callback", "function(v) return Vector3(7, 7, 7) end");
    auto copy = controller->clone();
    controller.reset();
    expect_stick_near(steps(*copy, frame, start, 1, 0.5f), {7, 7, 7}, "copy");
    // Any value is held; reading gives it back as a variant.
    set(*copy, "callback", "5");
    EXPECT_EQ(copy->get_parameter(kvl::idstring("callback")), kvl::Variant(5.0f));
    // Calling it is the script error of any failed call.
    EXPECT_THROW(steps(*copy, frame, start, 1, 0.5f), kvl::LuaRuntimeError);
}

} // namespace
