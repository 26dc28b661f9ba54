// Polylines and polygons as written: square ends, mitred joins checked
// against the distance from each join to both offset edges, collinear
// points keeping the width, repeated points skipped, and polygon vertices
// that take the object colour unless they carry their own.
#include "korvelx/gui/guicommon.h"

#include "gui_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using kvl::Vector3;
using kvl_gui::Workspace;
using kvl_gui::WorkspacePolygon;
using kvl_gui::WorkspacePolyline;
using kvl_gui_test::Vertex;

struct LinesPoint {
    float x, y;
};

// Per segment the written corners A[t], A[u], B[t], B[t], A[u], B[u]: the
// sides of each point, recovered from the segments that start there (and
// for an open line's last point from the one that ends there).
struct LinesSides {
    std::vector<LinesPoint> a, b;
};

LinesSides lines_sides(const std::vector<Vertex>& v, size_t points, bool closed) {
    LinesSides sides;
    sides.a.resize(points);
    sides.b.resize(points);
    const size_t segments = v.size() / 6;
    for (size_t t = 0; t < segments; ++t) {
        const Vertex* s = &v[t * 6];
        EXPECT_EQ(s[2].x, s[3].x);
        EXPECT_EQ(s[1].x, s[4].x);
        sides.a[t] = {s[0].x, s[0].y};
        sides.b[t] = {s[2].x, s[2].y};
        if (!closed && t + 1 == segments) {
            sides.a[t + 1] = {s[1].x, s[1].y};
            sides.b[t + 1] = {s[5].x, s[5].y};
        }
    }
    return sides;
}

// Distance from p to the line through a and b.
float lines_distance(LinesPoint p, LinesPoint a, LinesPoint b) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    return std::fabs((p.x - a.x) * dy - (p.y - a.y) * dx) / std::sqrt(dx * dx + dy * dy);
}

void lines_expect_point(LinesPoint got, LinesPoint expected, const char* what) {
    EXPECT_NEAR(got.x, expected.x, 1e-3f) << what;
    EXPECT_NEAR(got.y, expected.y, 1e-3f) << what;
}

class GuiLines : public ::testing::TestWithParam<bool> {
protected:
    kvl_gui_test::RenderMode mode{GetParam()};
    Workspace workspace;
};

TEST_P(GuiLines, AnOpenTwoPointLineIsOneQuadOfLineWidthWithSquareEnds) {
    WorkspacePolyline line(&workspace);
    line.set_rect(10, 20, 100, 50);
    line.set_line_width(4.0f);
    line.set_points({{0, 0, 0}, {1, 0, 0}});
    mode.sync();
    EXPECT_EQ(line.triangle_count(0), 2u);
    const auto out = kvl_gui_test::written(line);
    EXPECT_TRUE(out.guard_intact);
    ASSERT_EQ(out.vertices.size(), 6u);
    // From (10, 20) to (110, 20), two either side, ending at the points.
    const LinesPoint expected[6] = {{10, 22}, {110, 22}, {10, 18}, {10, 18}, {110, 22}, {110, 18}};
    for (size_t i = 0; i < 6; ++i) {
        lines_expect_point({out.vertices[i].x, out.vertices[i].y}, expected[i], "corner");
        EXPECT_EQ(out.vertices[i].z, 0.0f);
    }
}

TEST_P(GuiLines, TriangleCountsFollowTheClosedFlag) {
    const struct {
        size_t points;
        bool closed;
        uint32_t triangles;
    } cases[] = {{0, false, 0}, {1, false, 0}, {2, false, 2}, {5, false, 8}, {0, true, 0}, {3, true, 6}, {5, true, 10}};
    for (const auto& c : cases) {
        WorkspacePolyline line(&workspace);
        std::vector<Vector3> points;
        for (size_t i = 0; i < c.points; ++i)
            points.push_back({float(i), float(i * i), 0});
        line.set_points(points);
        line.set_closed(c.closed);
        mode.sync();
        EXPECT_EQ(line.triangle_count(0), c.triangles) << c.points << (c.closed ? " closed" : " open");
        EXPECT_TRUE(kvl_gui_test::written(line).guard_intact);
    }
}

TEST_P(GuiLines, AClosedTriangleMeetsInMitres) {
    WorkspacePolyline line(&workspace);
    line.set_rect(0, 0, 100, 100);
    line.set_line_width(2.0f);
    line.set_closed(true);
    line.set_points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    mode.sync();
    const auto out = kvl_gui_test::written(line);
    ASSERT_EQ(out.vertices.size(), 18u);
    const LinesSides sides = lines_sides(out.vertices, 3, true);
    const LinesPoint p[3] = {{0, 0}, {100, 0}, {0, 100}};
    for (size_t t = 0; t < 3; ++t) {
        const LinesPoint previous = p[(t + 2) % 3], here = p[t], next = p[(t + 1) % 3];
        // Each side's corner lies one half-width from both edges it joins.
        for (const LinesPoint corner : {sides.a[t], sides.b[t]}) {
            EXPECT_NEAR(lines_distance(corner, previous, here), 1.0f, 1e-3f) << "point " << t;
            EXPECT_NEAR(lines_distance(corner, here, next), 1.0f, 1e-3f) << "point " << t;
        }
    }
    // The right angle at the origin: one side inside the triangle, one out.
    lines_expect_point(sides.a[0], {1, 1}, "inner mitre");
    lines_expect_point(sides.b[0], {-1, -1}, "outer mitre");
}

TEST_P(GuiLines, ACollinearMiddlePointKeepsTheWidth) {
    WorkspacePolyline line(&workspace);
    line.set_rect(0, 0, 100, 100);
    line.set_line_width(2.0f);
    line.set_points({{0, 0, 0}, {0.5f, 0, 0}, {1, 0, 0}});
    mode.sync();
    const LinesSides sides = lines_sides(kvl_gui_test::written(line).vertices, 3, false);
    lines_expect_point(sides.a[1], {50, 1}, "middle, side A");
    lines_expect_point(sides.b[1], {50, -1}, "middle, side B");
}

TEST_P(GuiLines, ARepeatedPointIsSkippedAndLeavesAZeroLengthSegment) {
    WorkspacePolyline line(&workspace);
    line.set_rect(0, 0, 100, 100);
    line.set_line_width(2.0f);
    line.set_points({{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 1, 0}});
    mode.sync();
    const auto out = kvl_gui_test::written(line);
    ASSERT_EQ(out.vertices.size(), 18u);
    const LinesSides sides = lines_sides(out.vertices, 4, false);
    // Both copies join (0, 0) to (100, 100) through the corner (100, 0).
    for (size_t t : {1u, 2u}) {
        lines_expect_point(sides.a[t], {99, 1}, "inner mitre");
        lines_expect_point(sides.b[t], {101, -1}, "outer mitre");
    }
    // The middle segment has no length.
    const Vertex* middle = &out.vertices[6];
    for (int i = 1; i < 6; ++i)
        EXPECT_TRUE(std::fabs(middle[i].x - middle[0].x) < 3.0f && std::fabs(middle[i].y - middle[0].y) < 3.0f);
    lines_expect_point({middle[0].x, middle[0].y}, {middle[1].x, middle[1].y}, "A to A");
}

TEST_P(GuiLines, UnitPointsSpanTheRectangleDiagonallyWhateverItsShape) {
    const LinesPoint sizes[] = {{200, 50}, {30, 300}};
    for (const LinesPoint size : sizes) {
        WorkspacePolyline line(&workspace);
        line.set_rect(5, 7, size.x, size.y);
        line.set_points({{0, 0, 0}, {1, 1, 0}});
        mode.sync();
        const LinesSides sides = lines_sides(kvl_gui_test::written(line).vertices, 2, false);
        lines_expect_point({(sides.a[0].x + sides.b[0].x) / 2, (sides.a[0].y + sides.b[0].y) / 2}, {5, 7}, "start");
        lines_expect_point({(sides.a[1].x + sides.b[1].x) / 2, (sides.a[1].y + sides.b[1].y) / 2},
                           {5 + size.x, 7 + size.y}, "end");
    }
}

TEST_P(GuiLines, ARotatedLineTurnsAboutTheRectangleCentre) {
    WorkspacePolyline line(&workspace);
    line.set_rect(0, 0, 100, 100);
    line.set_line_width(2.0f);
    line.set_points({{0, 0.5f, 0}, {1, 0.5f, 0}});
    line.set_rotation(float(M_PI / 2));
    mode.sync();
    const LinesSides sides = lines_sides(kvl_gui_test::written(line).vertices, 2, false);
    // Horizontal through the centre (50, 50) becomes vertical.
    lines_expect_point(sides.a[0], {49, 0}, "start, side A");
    lines_expect_point(sides.b[1], {51, 100}, "end, side B");
}

TEST_P(GuiLines, APolygonVertexWithoutColourTakesTheObjectsAndFollowsIt) {
    WorkspacePolygon polygon(&workspace);
    polygon.set_rect(10, 10, 100, 50);
    polygon.set_color(1, 0, 0, 1);
    polygon.set_vertices({{0, 0, 0.5f, 0xFF00FF00u, true}, {1, 0, 0, 0, false}, {0, 1, 0, 0, false},
                          {1, 1, 0, 0, false}});
    mode.sync();
    EXPECT_EQ(polygon.triangle_count(0), 1u);
    auto out = kvl_gui_test::written(polygon);
    EXPECT_TRUE(out.guard_intact);
    ASSERT_EQ(out.vertices.size(), 3u);
    const LinesPoint positions[3] = {{10, 10}, {110, 10}, {10, 60}};
    for (size_t i = 0; i < 3; ++i)
        lines_expect_point({out.vertices[i].x, out.vertices[i].y}, positions[i], "vertex");
    EXPECT_EQ(out.vertices[0].z, 0.5f);
    EXPECT_EQ(out.vertices[0].color, 0xFF00FF00u);
    EXPECT_EQ(out.vertices[1].color, 0xFFFF0000u);

    polygon.set_color(0, 0, 1, 1);
    mode.sync();
    out = kvl_gui_test::written(polygon);
    EXPECT_EQ(out.vertices[0].color, 0xFF00FF00u);
    EXPECT_EQ(out.vertices[1].color, 0xFF0000FFu);
    EXPECT_EQ(out.vertices[2].color, 0xFF0000FFu);
}

TEST_P(GuiLines, ARotatedPolygonTurnsAboutTheRectangleCentre) {
    WorkspacePolygon polygon(&workspace);
    polygon.set_rect(0, 0, 20, 10);
    polygon.set_vertices({{0, 0, 0, 0, false}, {1, 0, 0, 0, false}, {0, 1, 0, 0, false}});
    polygon.set_rotation(float(M_PI));
    mode.sync();
    const auto out = kvl_gui_test::written(polygon);
    // Half a turn about (10, 5).
    const LinesPoint positions[3] = {{20, 10}, {0, 10}, {20, 0}};
    for (size_t i = 0; i < 3; ++i)
        lines_expect_point({out.vertices[i].x, out.vertices[i].y}, positions[i], "vertex");
}

INSTANTIATE_TEST_SUITE_P(Modes, GuiLines, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Threaded" : "Unthreaded";
                         });

} // namespace
