#include "korvelx/utility/error.h"
#include "korvelx/utility/maths/geometrymath2d.h"
#include "korvelx/utility/maths/triangle_geometry.h"
#include "maths_expect.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <random>

namespace {

using kvl::Polygon2D;
using kvl::Vector2;
using kvl::Vector3;
using kvl_test::near;

TEST(ClosestPointOnTriangle, ProjectsInsideAndClampsToEdgesAndCorners) {
    const Vector3 a(0, 0, 0), b(10, 0, 0), c(0, 10, 0);
    EXPECT_TRUE(near(kvl::closest_point_on_triangle(a, b, c, Vector3(2, 3, 7)), Vector3(2, 3, 0)));
    EXPECT_TRUE(near(kvl::closest_point_on_triangle(a, b, c, Vector3(5, -4, 1)), Vector3(5, 0, 0)));
    EXPECT_TRUE(near(kvl::closest_point_on_triangle(a, b, c, Vector3(8, 8, -3)), Vector3(5, 5, 0)));
    EXPECT_TRUE(near(kvl::closest_point_on_triangle(a, b, c, Vector3(-3, -3, 0)), Vector3(0, 0, 0)));
    EXPECT_TRUE(near(kvl::closest_point_on_triangle(a, b, c, Vector3(20, -1, 0)), Vector3(10, 0, 0)));
}

TEST(Polygon2D, InsideCountsTheLowerEdgeButNotTheUpper) {
    const Polygon2D square({{0, 0}, {2, 0}, {2, 2}, {0, 2}});
    EXPECT_TRUE(square.inside({1, 1}));
    EXPECT_FALSE(square.inside({3, 1}));
    EXPECT_TRUE(square.inside({1, 0}));
    EXPECT_FALSE(square.inside({1, 2}));
    EXPECT_FALSE(Polygon2D().inside({0, 0}));
    // Concave: the notch of a U is outside.
    const Polygon2D u({{0, 0}, {3, 0}, {3, 3}, {2, 3}, {2, 1}, {1, 1}, {1, 3}, {0, 3}});
    EXPECT_FALSE(u.inside({1.5f, 2}));
    EXPECT_TRUE(u.inside({0.5f, 2}));
}

TEST(Polygon2D, ClosestEdgePointAndDistance) {
    const Polygon2D square({{0, 0}, {2, 0}, {2, 2}, {0, 2}});
    EXPECT_EQ(square.closest_edge_point_to({1, -3}), Vector2(1, 0));
    EXPECT_EQ(square.closest_edge_point_to({5, 5}), Vector2(2, 2));
    EXPECT_FLOAT_EQ(square.distance_to_edge({1, 0.5f}), 0.5f);
    EXPECT_EQ(Polygon2D().closest_edge_point_to({4, 4}), Vector2(0, 0));
    EXPECT_EQ(Polygon2D({{3, 4}}).closest_edge_point_to({0, 0}), Vector2(3, 4));
}

TEST(ConvexHull2D, SquareWithCentreRunsClockwiseFromTheLowestPoint) {
    for (bool centre_first : {false, true}) {
        std::vector<Vector3> points;
        if (centre_first)
            points.push_back({0.5f, 0.5f, 7});
        points.insert(points.end(), {{1, 1, 1}, {0, 1, 2}, {1, 0, 3}, {0, 0, 4}});
        if (!centre_first)
            points.push_back({0.5f, 0.5f, 7});
        kvl::convex_hull_2d(points);
        ASSERT_EQ(points.size(), 4u);
        EXPECT_EQ(points[0], Vector3(0, 0, 4));
        EXPECT_EQ(points[1], Vector3(0, 1, 2));
        EXPECT_EQ(points[2], Vector3(1, 1, 1));
        EXPECT_EQ(points[3], Vector3(1, 0, 3));
    }
}

TEST(ConvexHull2D, DropsPointsOnEdgesAndLeavesThreePointsAlone) {
    std::vector<Vector3> points{{0, 0, 0}, {2, 0, 0}, {1, 0, 0}, {2, 2, 0}, {0, 2, 0}, {2, 1, 0}};
    kvl::convex_hull_2d(points);
    EXPECT_EQ(points.size(), 4u);
    std::vector<Vector3> three{{5, 5, 0}, {0, 0, 0}, {1, 3, 0}};
    const std::vector<Vector3> copy = three;
    kvl::convex_hull_2d(three);
    EXPECT_EQ(three, copy);
}

TEST(MinimalCircle, TwoPointsGiveTheirMidpointAndOnePointChangesNothing) {
    kvl::MinimalCircle solver;
    float x = -1, y = -1, r = -1;
    solver.compute({{0, 0}, {4, 2}}, 1e-6f, x, y, r);
    EXPECT_FLOAT_EQ(x, 2.0f);
    EXPECT_FLOAT_EQ(y, 1.0f);
    EXPECT_FLOAT_EQ(r, std::sqrt(5.0f));
    float x1 = 9, y1 = 9, r1 = 9;
    solver.compute({{1, 1}}, 1e-6f, x1, y1, r1);
    EXPECT_EQ(x1, 9.0f);
    EXPECT_EQ(r1, 9.0f);
}

TEST(MinimalCircle, EnclosesEveryPointAndIsNoLargerThanNeeded) {
    std::mt19937 random(3);
    std::uniform_real_distribution<float> value(-50.0f, 50.0f);
    std::srand(5);
    for (int round = 0; round < 200; ++round) {
        std::vector<Vector2> points(3 + round % 40);
        for (Vector2& p : points)
            p = {value(random), value(random)};
        kvl::MinimalCircle solver;
        float x = 0, y = 0, r = 0;
        solver.compute(points, 1e-6f, x, y, r);
        float farthest = 0;
        for (const Vector2& p : points)
            farthest = std::fmax(farthest, std::hypot(p.x - x, p.y - y));
        EXPECT_LE(farthest, r * 1.0001f + 1e-3f) << round;
        // The smallest circle is at least as large as half the widest pair.
        float widest = 0;
        for (const Vector2& p : points)
            for (const Vector2& q : points)
                widest = std::fmax(widest, std::hypot(p.x - q.x, p.y - q.y));
        EXPECT_GE(r * 1.0001f + 1e-3f, widest / 2) << round;
        // The smallest enclosing circle passes through two or three of the points: a
        // brute-force search over pairs and triples gives the expected radius.
        float brute = FLT_MAX;
        auto consider = [&](Vector2 c, float radius) {
            for (const Vector2& p : points)
                if (std::hypot(p.x - c.x, p.y - c.y) > radius * 1.0001f + 1e-3f)
                    return;
            brute = std::fmin(brute, radius);
        };
        for (size_t i = 0; i < points.size(); ++i)
            for (size_t j = i + 1; j < points.size(); ++j) {
                const Vector2 c = (points[i] + points[j]) * 0.5f;
                consider(c, std::hypot(points[i].x - c.x, points[i].y - c.y));
                for (size_t k = j + 1; k < points.size(); ++k) {
                    const double ax = points[i].x, ay = points[i].y, bx = points[j].x - ax, by = points[j].y - ay,
                                 cx = points[k].x - ax, cy = points[k].y - ay, d = cy * bx - cx * by;
                    if (std::fabs(d) < 1e-9)
                        continue;
                    const double e = (cx * cx + cy * cy) / 2, f = (bx * bx + by * by) / 2;
                    const double ox = (f * cy - e * by) / d, oy = (e * bx - f * cx) / d;
                    consider(Vector2(static_cast<float>(ax + ox), static_cast<float>(ay + oy)),
                             static_cast<float>(std::sqrt(ox * ox + oy * oy)));
                }
            }
        EXPECT_NEAR(r, brute, brute * 1e-3f + 1e-3f) << round;
    }
}

TEST(MinimalCircle, RepeatedPointsWithinTheToleranceAreSkipped) {
    kvl::MinimalCircle solver;
    float x = 0, y = 0, r = 0;
    solver.compute({{0, 0}, {0, 0}, {0, 0}, {2, 0}, {2, 0}}, 1e-4f, x, y, r);
    EXPECT_FLOAT_EQ(x, 1.0f);
    EXPECT_FLOAT_EQ(r, 1.0f);
}

} // namespace
