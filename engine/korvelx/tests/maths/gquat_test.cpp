#include "korvelx/utility/maths/angles.h"
#include "korvelx/utility/maths/gquat.h"
#include "maths_expect.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using kvl::GQuat;
using kvl::Matrix4;
using kvl::Vector3;
using kvl_test::near;

const float kS45 = std::sin(kvl::PI / 4);
const float kC45 = std::cos(kvl::PI / 4);

TEST(GQuat, ToMatrixRowsAreTheTurnedAxes) {
    const GQuat q(0, 0, kS45, kC45); // a quarter turn about z
    const Matrix4 m = q.to_matrix();
    EXPECT_TRUE(near(m.row(0), Vector3(0, 1, 0)));
    const GQuat r = GQuat::from_axis_angle(kvl::normalized(Vector3(1, 2, 3)), 0.8f);
    const Matrix4 rm = r.to_matrix();
    for (int i = 0; i < 3; ++i) {
        Vector3 axis;
        axis[i] = 1.0f;
        EXPECT_TRUE(near(rm.row(i), r.rotate(axis)));
    }
    EXPECT_EQ(rm.m[3][3], 1.0f);
    EXPECT_EQ(GQuat(0, 0, 0, 0).to_matrix(), Matrix4::identity());
}

TEST(GQuat, FromMatrixGivesTheNegatedRepresentativeOnThePositiveTrace) {
    const GQuat q(0, 0, kS45, kC45);
    const GQuat back = GQuat::from_matrix(q.to_matrix());
    EXPECT_LT(back.w, 0.0f);
    EXPECT_TRUE(near(back, -q));
}

TEST(GQuat, FromMatrixHandlesLargeTurnsAndScaledRows) {
    const GQuat cases[] = {GQuat::from_axis_angle(Vector3(1, 0, 0), 3.0f),
                           GQuat::from_axis_angle(Vector3(0, 1, 0), -2.9f),
                           GQuat::from_axis_angle(kvl::normalized(Vector3(1, 1, -1)), 3.1f)};
    for (const GQuat& q : cases) {
        Matrix4 m = q.to_matrix();
        for (int i = 0; i < 3; ++i)
            m.set_row(i, m.row(i) * 3.0f);
        const GQuat back = GQuat::from_matrix(m);
        EXPECT_NEAR(std::fabs(back.dot(q)), 1.0f, 1e-5f);
    }
}

TEST(GQuat, ProductAppliesTheRightOperandFirst) {
    const GQuat about_z = GQuat::from_axis_angle(Vector3(0, 0, 1), kvl::PI / 2);
    const GQuat about_x = GQuat::from_axis_angle(Vector3(1, 0, 0), kvl::PI / 2);
    // x -> y (about z), then y -> z (about x).
    EXPECT_TRUE(near((about_x * about_z).rotate(Vector3(1, 0, 0)), Vector3(0, 0, 1)));
}

TEST(GQuat, AxisAngleRoundTripAndZeroAxis) {
    Vector3 axis;
    float angle = 0;
    GQuat::from_axis_angle(Vector3(0, 1, 0), 1.25f).to_axis_angle(axis, angle);
    EXPECT_TRUE(near(axis, Vector3(0, 1, 0)));
    EXPECT_NEAR(angle, 1.25f, 1e-6f);
    GQuat().to_axis_angle(axis, angle);
    EXPECT_EQ(axis, Vector3());
    EXPECT_EQ(angle, 0.0f);
}

TEST(GQuat, InvertAndNormalizedDotTakeZeroLengthAsOne) {
    EXPECT_EQ(GQuat(0, 0, 0, 0).invert(), GQuat(-0.0f, -0.0f, -0.0f, 0));
    EXPECT_TRUE(near(GQuat(0, 0, 0, 2).invert(), GQuat(0, 0, 0, 0.5f)));
    const GQuat q = GQuat::from_axis_angle(Vector3(0, 0, 1), 0.5f);
    EXPECT_TRUE(near(q * q.invert(), GQuat()));
    EXPECT_EQ(GQuat(0, 0, 0, 0).normalized_dot(GQuat(0, 0, 0, 1)), 0.0f);
    EXPECT_NEAR(GQuat(0, 0, 0, 2).normalized_dot(GQuat(0, 0, 0, 3)), 1.0f, 1e-6f);
}

TEST(GQuat, SlerpTakesTheLinearBranchFromDot095) {
    const GQuat q1(0, 0, 0, 1);
    const GQuat q2(0, 0, std::sqrt(1.0f - 0.95f * 0.95f), 0.95f);
    ASSERT_EQ(q1.dot(q2), 0.95f);
    const GQuat half = GQuat::slerp(q1, q2, 0.5f);
    const GQuat linear = q1 + (q2 - q1) * 0.5f;
    EXPECT_TRUE(near(half, linear * (1.0f / linear.length()), 1e-7f));
}

TEST(GQuat, SlerpFollowsTheShorterArc) {
    const GQuat q1 = GQuat::from_axis_angle(Vector3(0, 0, 1), 0.0f);
    const GQuat q2 = GQuat::from_axis_angle(Vector3(0, 0, 1), 2.0f);
    const GQuat mid = GQuat::slerp(q1, q2, 0.5f);
    EXPECT_TRUE(near(mid, GQuat::from_axis_angle(Vector3(0, 0, 1), 1.0f)));
    // The negated second operand is the same rotation: same path.
    EXPECT_TRUE(near(GQuat::slerp(q1, -q2, 0.5f), mid));
    EXPECT_TRUE(near(GQuat::slerp(q1, q2, 0.0f), q1));
    EXPECT_TRUE(near(GQuat::slerp(q1, q2, 1.0f), q2));
}

TEST(GQuat, SlerpWithSpinsAddsHalfTurnsOfTheArc) {
    const GQuat q1;
    const GQuat q2 = GQuat::from_axis_angle(Vector3(0, 0, 1), 1.0f);
    EXPECT_TRUE(near(GQuat::slerp_with_spins(q1, q2, 0.5f, 0), GQuat::from_axis_angle(Vector3(0, 0, 1), 0.5f)));
    // One spin adds a half turn of the quaternion, a full turn of the rotation.
    const GQuat spun = GQuat::slerp_with_spins(q1, q2, 0.5f, 1);
    EXPECT_NEAR(std::fabs(spun.dot(GQuat::from_axis_angle(Vector3(0, 0, 1), 0.5f + kvl::PI))), 1.0f, 1e-5f);
    EXPECT_EQ(GQuat::slerp_with_spins(q1, q1, 0.25f, 3), q1);
}

TEST(GQuat, FromToTakesTheShortestArc) {
    const Vector3 a = kvl::normalized(Vector3(1, 2, 0.5f));
    const Vector3 b = kvl::normalized(Vector3(-1, 0.3f, 2));
    const GQuat q = GQuat::from_to(a, b);
    EXPECT_TRUE(near(q.rotate(a), b));
    EXPECT_NEAR(q.length(), 1.0f, 1e-6f);
    EXPECT_TRUE(near(GQuat::from_to(a, a), GQuat()));
}

// Opposite vectors need a half turn about an axis perpendicular to the vector.
TEST(GQuat, FromToOppositeVectorsTurnsAboutAPerpendicularAxis) {
    // Perpendicular to x: the half turn about x, exactly.
    EXPECT_EQ(GQuat::from_to(Vector3(0, 1, 0), Vector3(0, -1, 0)), GQuat(1, 0, 0, 0));
    EXPECT_EQ(GQuat::from_to(Vector3(0, 0, -1), Vector3(0, 0, 1)), GQuat(1, 0, 0, 0));
    const Vector3 cases[] = {Vector3(1, 0, 0), Vector3(-1, 0, 0), kvl::normalized(Vector3(1, 1, 0)),
                             kvl::normalized(Vector3(0.3f, -0.2f, 0.9f)), kvl::normalized(Vector3(0.9f, 0.1f, 0.1f))};
    for (const Vector3& a : cases) {
        const Vector3 b = -a;
        const GQuat q = GQuat::from_to(a, b);
        EXPECT_NEAR(q.length(), 1.0f, 1e-6f) << a;
        EXPECT_TRUE(near(q.rotate(a), b)) << a;
    }
}

TEST(GQuat, FromTwoPairsTurnsBothVectors) {
    const GQuat target = GQuat::from_axis_angle(kvl::normalized(Vector3(0.2f, -1, 0.4f)), 1.7f);
    const Vector3 a1(1, 0, 0), a2(0, 1, 0);
    const GQuat q = GQuat::from_two_pairs(a1, a2, target.rotate(a1), target.rotate(a2));
    EXPECT_TRUE(near(q.rotate(a1), target.rotate(a1)));
    EXPECT_TRUE(near(q.rotate(a2), target.rotate(a2)));
}

TEST(Matrix4, FromRotationPositionSetsTheTranslationRow) {
    const Matrix4 m = Matrix4::from_rotation_position(GQuat(0, 0, kS45, kC45), Vector3(1, 2, 3));
    EXPECT_TRUE(near(m.transform_point(Vector3(1, 0, 0)), Vector3(1, 3, 3)));
    EXPECT_EQ(m.m[3][3], 1.0f);
}

} // namespace
