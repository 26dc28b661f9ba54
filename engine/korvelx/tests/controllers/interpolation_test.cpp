#include "korvelx/controllers/interpolation.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using kvl::BezierValue;
using kvl::GQuat;
using kvl::Vector3;

void expect_same_rotation(const GQuat& a, const GQuat& b, float tolerance = 1e-5f) {
    EXPECT_NEAR(std::fabs(a.dot(b)), 1.0f, tolerance) << a.x << " " << a.y << " " << a.z << " " << a.w;
}

TEST(Interpolation, BezierCubic) {
    struct Case {
        const char* what;
        float a, a_out, b, b_in, u, interval, expected;
    };
    const Case cases[] = {
        // Slopes equal to the chord's make the cubic the straight line.
        {"chord slopes", 0, 10, 20, 10, 0.25f, 2, 5},
        {"chord slopes, late", 0, 10, 20, 10, 0.9f, 2, 18},
        // Flat ends: 0.15625 of the way at a quarter (3 e u^2 + u^3 with e = 0.75).
        {"flat ends", 0, 0, 20, 0, 0.25f, 2, 3.125f},
        {"flat ends, middle", 0, 0, 20, 0, 0.5f, 2, 10},
        // An out-slope of 3 over an interval of 1 puts P1 at 1: 3 u e^2 = 0.421875 at u = 0.25.
        {"steep start", 0, 3, 0, 0, 0.25f, 1, 0.421875f},
        {"ends", 4, 100, -4, -100, 1, 3, -4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const BezierValue<float> lower{c.a, 0.0f, c.a_out};
        const BezierValue<float> upper{c.b, c.b_in, 0.0f};
        EXPECT_NEAR(kvl::bezier(lower, upper, c.u, c.interval), c.expected, 1e-4f);
    }
}

TEST(Interpolation, BezierVector3IsTheCubicPerComponent) {
    const BezierValue<Vector3> lower{{0, 4, 0}, {}, {10, 0, 3}};
    const BezierValue<Vector3> upper{{20, 4, 0}, {10, 0, 0}, {}};
    const Vector3 v = kvl::bezier(lower, upper, 0.25f, 2.0f);
    EXPECT_NEAR(v.x, 5.0f, 1e-4f);
    EXPECT_NEAR(v.y, 4.0f, 1e-4f);
    // P1.z = 3 * 2/3 = 2: 3 u e^2 * 2 = 0.84375.
    EXPECT_NEAR(v.z, 0.84375f, 1e-4f);
}

TEST(Interpolation, SlerpTakesTheShorterArc) {
    const GQuat a = GQuat::from_axis_angle({0, 0, 1}, 0.0f);
    const GQuat b = GQuat::from_axis_angle({0, 0, 1}, 1.0f);
    expect_same_rotation(kvl::slerp(a, b, 0.5f), GQuat::from_axis_angle({0, 0, 1}, 0.5f));
    // -b is the same rotation: the result is the same rotation.
    expect_same_rotation(kvl::slerp(a, -b, 0.5f), GQuat::from_axis_angle({0, 0, 1}, 0.5f));
    // Equal rotations blend by plain weights.
    const GQuat same = kvl::slerp(b, b, 0.3f);
    EXPECT_NEAR(same.z, b.z, 1e-6f);
    EXPECT_NEAR(same.w, b.w, 1e-6f);
}

TEST(Interpolation, SphericalBezierMeetsItsEndsAndFollowsAnEvenArc) {
    const GQuat p0 = GQuat::from_axis_angle({0, 0, 1}, 0.2f);
    const GQuat p3 = GQuat::from_axis_angle({0, 0, 1}, 1.4f);
    const GQuat twisted = GQuat::from_axis_angle({1, 0, 0}, 0.7f);
    const BezierValue<GQuat> lower{p0, {}, twisted};
    const BezierValue<GQuat> upper{p3, twisted, {}};
    expect_same_rotation(kvl::spherical_bezier(lower, upper, 0.0f), p0);
    expect_same_rotation(kvl::spherical_bezier(lower, upper, 1.0f), p3);
    EXPECT_LT(std::fabs(kvl::spherical_bezier(lower, upper, 0.5f).dot(kvl::slerp(p0, p3, 0.5f))), 0.999f);

    // Controls a third and two thirds along the arc: the curve is the slerp itself.
    const BezierValue<GQuat> even_lower{p0, {}, kvl::slerp(p0, p3, 1.0f / 3.0f)};
    const BezierValue<GQuat> even_upper{p3, kvl::slerp(p0, p3, 2.0f / 3.0f), {}};
    for (float u : {0.1f, 0.25f, 0.5f, 0.8f})
        expect_same_rotation(kvl::spherical_bezier(even_lower, even_upper, u), kvl::slerp(p0, p3, u));
}

} // namespace
