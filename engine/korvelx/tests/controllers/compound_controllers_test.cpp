#include "korvelx/controllers/composite_controllers.h"
#include "korvelx/controllers/const_controllers.h"
#include "korvelx/controllers/euler_rotation_controller.h"
#include "korvelx/controllers/keyed_controllers.h"
#include "korvelx/controllers/xyz_vector3_controller.h"
#include "failure_text.h"
#include "../scene/transform_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using namespace kvl;

using kvl::test::HALF_PI;

ConstFloatController* constant(ConstFloatController& controller, float value) {
    controller.value = value;
    return &controller;
}

using kvl_test::failure_of;

TEST(XYZVector3Controller, OnlyZReplacesZ) {
    ConstFloatController z;
    XYZVector3Controller controller;
    controller.z = constant(z, 5.0f);
    Vector3 value{7.0f, 8.0f, 9.0f};
    controller.evaluate(1.0f, value);
    EXPECT_EQ(value, Vector3(7.0f, 8.0f, 5.0f));
    EXPECT_TRUE(controller.is_a(0x33DA0FC4u));
    EXPECT_TRUE(controller.is_a(Vector3Controller::TYPE_ID));
    EXPECT_EQ(controller.type_id(), 869928900u);
}

TEST(XYZVector3Controller, ANonFiniteComponentFailsItsOwnCheck) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        Vector3 start;
        bool x_controlled;
        const char* failure;
    } cases[] = {
        {{nan, 0, 0}, false, "blobs/../Controller:532 _finite(val->x) && !_isnan(val->x)"},
        {{0, -inf, 0}, false, "blobs/../Controller:533 _finite(val->y) && !_isnan(val->y)"},
        {{0, 0, nan}, false, "blobs/../Controller:534 _finite(val->z) && !_isnan(val->z)"},
        // x comes first: its own check fails before that of y.
        {{nan, nan, 0}, false, "Controller:532 "},
        // A controller that writes the component replaces the NaN.
        {{nan, 0, 0}, true, "no failure"},
    };
    for (const auto& c : cases) {
        ConstFloatController x;
        XYZVector3Controller controller;
        if (c.x_controlled)
            controller.x = constant(x, 1.0f);
        Vector3 value = c.start;
        const std::string failure = failure_of([&] { controller.evaluate(0.0f, value); });
        EXPECT_NE(failure.find(c.failure), std::string::npos) << failure;
    }
}

TEST(XYZVector3Controller, TimeRangeSpansThePresentControllers) {
    LinearFloatController early, late;
    early.set_key(-1.0f, 0.0f);
    early.set_key(2.0f, 0.0f);
    late.set_key(1.0f, 0.0f);
    late.set_key(5.0f, 0.0f);
    XYZVector3Controller controller;
    EXPECT_EQ(controller.start_time(), 0.0f);
    EXPECT_EQ(controller.end_time(), 0.0f);
    controller.x = &late;
    controller.z = &early;
    EXPECT_EQ(controller.start_time(), -1.0f);
    EXPECT_EQ(controller.end_time(), 5.0f);
    EXPECT_FALSE(controller.is_looping());

    EulerRotationController euler;
    euler.second = &late;
    EXPECT_EQ(euler.start_time(), 1.0f);
    EXPECT_EQ(euler.end_time(), 5.0f);
}

struct Euler : ::testing::Test {
    Matrix4 matrix_at(float a, float b, float c) {
        controller.first = constant(first, a);
        controller.second = constant(second, b);
        controller.third = constant(third, c);
        Matrix4 m;
        controller.evaluate_matrix(0.0f, m);
        return m;
    }
    ConstFloatController first, second, third;
    EulerRotationController controller;
};

TEST_F(Euler, ZeroAnglesGiveTheIdentity) {
    EXPECT_EQ(matrix_at(0, 0, 0), Matrix4::identity());
    GQuat q{0.3f, 0.3f, 0.3f, 0.3f};
    controller.evaluate(0.0f, q);
    EXPECT_NEAR(std::fabs(q.w), 1.0f, 1e-6f);
    EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z, 0.0f, 1e-12f);
}

TEST_F(Euler, AnglesTurnAboutXThenYThenZ) {
    const Matrix4 m = matrix_at(0, HALF_PI, 0);
    EXPECT_NEAR(m.m[0][0], 0.0f, 1e-6f);
    EXPECT_NEAR(m.m[0][1], 0.0f, 1e-6f);
    EXPECT_NEAR(m.m[0][2], -1.0f, 1e-6f);

    // Against the products of the single turns, applied x first.
    const float a = 0.3f, b = -0.7f, c = 1.1f;
    Matrix4 rx = Matrix4::identity(), ry = Matrix4::identity(), rz = Matrix4::identity();
    rx.m[1][1] = std::cos(a), rx.m[1][2] = std::sin(a), rx.m[2][1] = -std::sin(a), rx.m[2][2] = std::cos(a);
    ry.m[0][0] = std::cos(b), ry.m[0][2] = -std::sin(b), ry.m[2][0] = std::sin(b), ry.m[2][2] = std::cos(b);
    rz.m[0][0] = std::cos(c), rz.m[0][1] = std::sin(c), rz.m[1][0] = -std::sin(c), rz.m[1][1] = std::cos(c);
    const Matrix4 expected = rx * ry * rz;
    const Matrix4 actual = matrix_at(a, b, c);
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(actual.m[r][k], expected.m[r][k], 1e-6f) << r << "," << k;

    GQuat q;
    controller.evaluate(0.0f, q);
    const Matrix4 back = q.to_matrix();
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(back.m[r][k], expected.m[r][k], 1e-5f) << r << "," << k;
}

TEST_F(Euler, AMissingControllerLeavesBothOutputs) {
    for (int missing = 0; missing < 3; ++missing) {
        EulerRotationController partial;
        FloatController* controllers[3] = {constant(first, 1), constant(second, 1), constant(third, 1)};
        controllers[missing] = nullptr;
        partial.first = controllers[0];
        partial.second = controllers[1];
        partial.third = controllers[2];
        Matrix4 m;
        m.m[2][3] = 42.0f;
        const Matrix4 before = m;
        partial.evaluate_matrix(0.0f, m);
        EXPECT_EQ(m, before) << missing;
        GQuat q{1, 2, 3, 4};
        partial.evaluate(0.0f, q);
        EXPECT_EQ(q, GQuat(1, 2, 3, 4)) << missing;
    }
}

struct Composite : ::testing::Test {
    Composite() {
        a.value = {1, 0, 0};
        b.value = {2, 0, 0};
        controller.track.add_key(0.0f, &a);
        controller.track.add_key(1.0f, &b);
    }
    ConstVector3Controller a, b;
    CompositeVector3Controller controller;
};

TEST_F(Composite, TheLowerKeysControllerHoldsUntilThePassedKey) {
    const struct {
        float time;
        float expected_x;
    } cases[] = {{0.5f, 1}, {1.0f, 1}, {1.0001f, 2}, {7.0f, 2}, {-3.0f, 1}, {0.0f, 1}, {0.25f, 1}};
    for (const auto& c : cases) {
        Vector3 value{9, 9, 9};
        controller.evaluate(c.time, value);
        EXPECT_EQ(value.x, c.expected_x) << c.time;
    }
    EXPECT_EQ(controller.type_id(), 3712078633u);
    EXPECT_EQ(controller.start_time(), 0.0f);
    EXPECT_EQ(controller.end_time(), 1.0f);
}

TEST_F(Composite, ALoopingTrackSelectsAtTheWrappedTimeAndHandsOnTheCallersTime) {
    LinearVector3Controller ramp;
    ramp.set_key(0.0f, {0, 0, 0});
    ramp.set_key(10.0f, {10, 0, 0});
    CompositeVector3Controller looping;
    looping.track.add_key(0.0f, &ramp);
    looping.track.add_key(2.0f, &b);
    looping.track.loop = true;
    Vector3 value;
    looping.evaluate(3.0f, value);
    EXPECT_FLOAT_EQ(value.x, 3.0f);
    EXPECT_TRUE(looping.is_looping());
}

TEST_F(Composite, AKeyWithoutControllerLeavesTheOutput) {
    CompositeVector3Controller gap;
    gap.track.add_key(0.0f, &a);
    gap.track.add_key(1.0f, nullptr);
    Vector3 value{9, 9, 9};
    gap.evaluate(2.0f, value);
    EXPECT_EQ(value, Vector3(9, 9, 9));
    gap.evaluate(0.5f, value);
    EXPECT_EQ(value, Vector3(1, 0, 0));

    CompositeVector3Controller empty;
    empty.evaluate(0.0f, value);
    EXPECT_EQ(value, Vector3(1, 0, 0));
}

TEST(CompositeRotation, TheMatrixIsThatOfTheSelectedQuaternion) {
    ConstRotationController turn;
    turn.value = {0, 0, std::sin(0.25f), std::cos(0.25f)};
    CompositeRotationController controller;
    controller.track.add_key(0.0f, &turn);
    Matrix4 m;
    controller.evaluate_matrix(0.5f, m);
    EXPECT_EQ(m, turn.value.to_matrix());
    EXPECT_EQ(controller.type_id(), 2512062711u);
    EXPECT_TRUE(controller.is_a(RotationController::TYPE_ID));
}

} // namespace
