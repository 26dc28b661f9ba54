#include "korvelx/drawing/line_object3d.h"

#include "failure_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using kvl::LineObject3D;
using kvl::Vector3;

struct Segment {
    Vector3 from, to;
};

std::vector<Segment> segments_of(LineObject3D& lines) {
    const std::vector<kvl::LineVertex> drawn = lines.drawn_vertices();
    std::vector<Segment> out;
    for (size_t i = 0; i + 1 < drawn.size(); i += 2)
        out.push_back({{drawn[i].x, drawn[i].y, drawn[i].z}, {drawn[i + 1].x, drawn[i + 1].y, drawn[i + 1].z}});
    return out;
}

bool near_point(const Vector3& a, const Vector3& b, float tolerance = 1e-4f) {
    return (a - b).length() <= tolerance;
}

// Closed loops in drawing order: a loop ends at the line that returns to its
// first point.
std::vector<std::vector<Segment>> loops_of(const std::vector<Segment>& segments) {
    std::vector<std::vector<Segment>> loops;
    std::vector<Segment> current;
    for (const Segment& s : segments) {
        current.push_back(s);
        if (near_point(s.to, current.front().from)) {
            loops.push_back(current);
            current.clear();
        }
    }
    return loops;
}

::testing::AssertionResult all_points(const std::vector<Segment>& segments, auto&& holds) {
    for (const Segment& s : segments)
        for (const Vector3& p : {s.from, s.to})
            if (!holds(p))
                return ::testing::AssertionFailure() << "point " << p;
    return ::testing::AssertionSuccess();
}

TEST(LineObjectShapes, TheBasisOfANormal) {
    const float r5 = 1.0f / std::sqrt(5.0f);
    struct Case {
        Vector3 n, u, v;
    };
    const Case cases[] = {
        {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}},                  // x and y tie: x is taken
        {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},                  // y and z tie: y is taken
        {{0.6f, 0.8f, 0}, {-0.8f, 0.6f, 0}, {0, 0, 1}},      // smallest z, |x| <= |y|
        {{1, 2, 0.5f}, {-2 * r5, r5, 0}, {-0.5f * r5, -r5, 5 * r5}},
        {{2, 1, 0.5f}, {r5, -2 * r5, 0}, {r5, 0.5f * r5, -5 * r5}},
        {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
        {{0, 0, 0.00005f}, {0, 0, 0}, {0, 0, 0}}, // u shorter than 0.0001
    };
    for (const Case& c : cases) {
        Vector3 u, v;
        LineObject3D::basis(c.n, u, v);
        EXPECT_TRUE(near_point(u, c.u, 1e-5f)) << c.n << ": u " << u;
        EXPECT_TRUE(near_point(v, c.v, 1e-5f)) << c.n << ": v " << v;
    }
}

TEST(LineObjectShapes, AFourSegmentCircleClosesOnItsFirstPoint) {
    LineObject3D lines;
    lines.add_circle({1, 2, 3}, 2.0f, 4, 9, {0, 0, 1});
    const std::vector<Segment> s = segments_of(lines);
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(s.back().to, s.front().from);
    for (size_t i = 1; i < s.size(); ++i)
        EXPECT_EQ(s[i].from, s[i - 1].to);
    EXPECT_TRUE(near_point(s.front().from, {1, 4, 3})) << "u of (0, 0, 1) is +y";
    EXPECT_TRUE(near_point(s.front().to, {-1, 2, 3})) << "then v, which is -x";
    LineObject3D none;
    none.add_circle({0, 0, 0}, 1.0f, -1, 9, {0, 0, 1});
    EXPECT_TRUE(segments_of(none).empty());
}

TEST(LineObjectShapes, SphereWithThreeRingsDrawsFifteenCircles) {
    LineObject3D lines;
    const Vector3 centre(5, 0, 0);
    lines.add_sphere(centre, 3.0f, 1, 8, 3);
    const std::vector<Segment> s = segments_of(lines);
    EXPECT_EQ(loops_of(s).size(), 15u);
    EXPECT_TRUE(all_points(s, [&](const Vector3& p) { return std::fabs((p - centre).length() - 3.0f) < 1e-4f; }));
    LineObject3D none;
    none.add_sphere(centre, 0.0f, 1, 8, 3);
    EXPECT_TRUE(segments_of(none).empty());
}

TEST(LineObjectShapes, HalfSphereWithOneRing) {
    LineObject3D lines;
    const Vector3 centre(1, 1, 1), n(0, 0, 1);
    const float r = 2.0f;
    lines.add_half_sphere(centre, r, n, 1, 8, 1);
    const std::vector<Segment> s = segments_of(lines);
    ASSERT_EQ(s.size(), 24u) << "one circle and two half circles of 8 segments";
    const std::vector<Segment> circle(s.begin(), s.begin() + 8);
    EXPECT_EQ(loops_of(circle).size(), 1u);
    EXPECT_TRUE(all_points(circle, [&](const Vector3& p) {
        return std::fabs(p.z - 1.0f) < 1e-5f && std::fabs((p - centre).length() - r) < 1e-4f;
    })) << "through the centre, perpendicular to the axis";
    for (size_t arc = 0; arc < 2; ++arc) {
        const std::vector<Segment> half(s.begin() + 8 + 8 * arc, s.begin() + 16 + 8 * arc);
        EXPECT_TRUE(near_point(half[3].to, centre - n * r)) << "arc " << arc << " meets the other at -r n";
        EXPECT_TRUE(near_point(half.back().to, centre * 2.0f - half.front().from)) << "a half circle";
        EXPECT_TRUE(all_points(half, [&](const Vector3& p) {
            return p.z <= 1.0f + 1e-5f && std::fabs((p - centre).length() - r) < 1e-4f;
        })) << "arc " << arc << " bends towards -n";
    }
}

TEST(LineObjectShapes, HalfSphereRingsStayOnTheDome) {
    LineObject3D lines;
    const Vector3 n = kvl::normalized(Vector3(1, 1, 0));
    lines.add_half_sphere({0, 0, 0}, 2.0f, n, 1, 12, 3);
    const std::vector<Segment> s = segments_of(lines);
    // Rings 1 and 2 add a circle and four arcs each.
    EXPECT_EQ(loops_of(std::vector<Segment>(s.begin(), s.begin() + 12)).size(), 1u);
    EXPECT_TRUE(all_points(s, [&](const Vector3& p) {
        return kvl::dot(p, n) <= 1e-4f && std::fabs(p.length() - 2.0f) < 1e-4f;
    }));
    LineObject3D none;
    none.add_half_sphere({0, 0, 0}, 2.0f, n, 1, 12, 0);
    EXPECT_TRUE(segments_of(none).empty());
}

TEST(LineObjectShapes, TetrahedronCorners) {
    LineObject3D lines;
    const Vector3 p(1, 2, 3);
    const float e = 2.0f;
    lines.add_tetrahedron(p, e, 1);
    const std::vector<Segment> s = segments_of(lines);
    ASSERT_EQ(s.size(), 6u);
    const Vector3 corners[4] = {p + Vector3(0.57735026f, 0, -0.20412415f) * e,
                                p + Vector3(-0.28867513f, 0.5f, -0.20412415f) * e,
                                p + Vector3(-0.28867513f, -0.5f, -0.20412415f) * e,
                                p + Vector3(0, 0, 0.61237246f) * e};
    for (const Segment& segment : s) {
        EXPECT_NEAR((segment.to - segment.from).length(), e, 1e-5f) << "a regular tetrahedron";
        for (const Vector3& end : {segment.from, segment.to})
            EXPECT_TRUE(std::any_of(std::begin(corners), std::end(corners),
                                    [&](const Vector3& c) { return near_point(c, end); }))
                << end;
    }
}

TEST(LineObjectShapes, TesselatedSphereLevels) {
    struct Case {
        uint32_t n;
        size_t lines;
    };
    for (const Case& c : {Case{0, 24}, Case{1, 96}, Case{5, 24u * 1024u}}) {
        LineObject3D lines;
        lines.add_tesselated_sphere({0, 0, 1}, 3.0f, 1, c.n);
        const std::vector<Segment> s = segments_of(lines);
        EXPECT_EQ(s.size(), c.lines) << c.n << " subdivisions";
        EXPECT_TRUE(all_points(s, [](const Vector3& p) {
            return std::fabs((p - Vector3(0, 0, 1)).length() - 3.0f) < 1e-4f;
        }));
    }
    LineObject3D lines;
    const std::string failure = kvl_test::failure_of([&] { lines.add_tesselated_sphere({0, 0, 0}, 1.0f, 1, 6); });
    EXPECT_NE(failure.find("Not more than 5 subdivisions."), std::string::npos) << failure;
    EXPECT_NE(failure.find("n <= 5"), std::string::npos) << failure;
    EXPECT_TRUE(segments_of(lines).empty());
}

// Both shapes give the twelve edges of the box from (0, 0, 0) to (1, 2, 3),
// each once in some direction.
TEST(LineObjectShapes, BoxAndFrustumOfTheSameVolumeDrawTheSameEdges) {
    LineObject3D box, frustum;
    box.add_box({0, 0, 0}, {1, 2, 3}, 1);
    kvl::Frustum planes;
    planes[0] = {{0, 0, 0}, {0, 1, 0}};  // near
    planes[1] = {{0, 2, 0}, {0, -1, 0}}; // far
    planes[2] = {{1, 0, 0}, {-1, 0, 0}};
    planes[3] = {{0, 0, 0}, {1, 0, 0}};
    planes[4] = {{0, 0, 3}, {0, 0, -1}};
    planes[5] = {{0, 0, 0}, {0, 0, 1}};
    frustum.add_frustum(planes, 1);
    for (LineObject3D* lines : {&box, &frustum}) {
        const std::vector<Segment> s = segments_of(*lines);
        ASSERT_EQ(s.size(), 12u);
        std::vector<bool> seen(12, false);
        const std::vector<Segment> reference = segments_of(box);
        for (const Segment& segment : s) {
            const auto it = std::find_if(reference.begin(), reference.end(), [&](const Segment& r) {
                return (near_point(r.from, segment.from) && near_point(r.to, segment.to)) ||
                       (near_point(r.from, segment.to) && near_point(r.to, segment.from));
            });
            ASSERT_NE(it, reference.end()) << segment.from << " - " << segment.to;
            EXPECT_FALSE(seen[it - reference.begin()]) << "an edge drawn twice";
            seen[it - reference.begin()] = true;
        }
        // Box edges run along one axis.
        for (const Segment& segment : s) {
            const Vector3 d = segment.to - segment.from;
            EXPECT_EQ((d.x != 0) + (d.y != 0) + (d.z != 0), 1);
        }
    }
}

TEST(LineObjectShapes, CylinderRingsAndSideLines) {
    struct Case {
        int32_t rings;
        std::vector<float> heights;
    };
    const Case cases[] = {{1, {1.0f}}, {3, {-1.0f, 1.0f, 3.0f}}, {0, {}}};
    for (const Case& c : cases) {
        LineObject3D lines;
        lines.add_cylinder({0, 0, -1}, {0, 0, 3}, 0.5f, 1, 6, c.rings, 4);
        const std::vector<Segment> s = segments_of(lines);
        ASSERT_EQ(s.size(), 6u * c.heights.size() + 4u) << c.rings << " rings";
        for (size_t ring = 0; ring < c.heights.size(); ++ring)
            for (size_t i = 0; i < 6; ++i) {
                const Vector3& p = s[6 * ring + i].from;
                EXPECT_NEAR(p.z, c.heights[ring], 1e-5f);
                EXPECT_NEAR(std::hypot(p.x, p.y), 0.5f, 1e-5f);
            }
        for (size_t i = 6 * c.heights.size(); i < s.size(); ++i) {
            EXPECT_NEAR(s[i].from.z, -1.0f, 1e-5f);
            EXPECT_NEAR(s[i].to.z, 3.0f, 1e-5f);
            EXPECT_TRUE(near_point(Vector3(s[i].from.x, s[i].from.y, 0), Vector3(s[i].to.x, s[i].to.y, 0)));
        }
    }
}

TEST(LineObjectShapes, ConeSideLinesRunFromTheApexToTheBaseCircle) {
    LineObject3D lines;
    const Vector3 apex(0, 0, 4), base(0, 0, 1);
    lines.add_cone(apex, base, 2.0f, 1, 8, 3);
    const std::vector<Segment> s = segments_of(lines);
    ASSERT_EQ(s.size(), 11u);
    EXPECT_EQ(loops_of(std::vector<Segment>(s.begin(), s.begin() + 8)).size(), 1u);
    for (size_t i = 8; i < 11; ++i) {
        EXPECT_EQ(s[i].from, apex);
        EXPECT_NEAR(s[i].to.z, 1.0f, 1e-5f);
        EXPECT_NEAR((s[i].to - base).length(), 2.0f, 1e-5f);
    }
}

TEST(LineObjectShapes, CapsuleDomesBulgeAwayFromTheOtherEnd) {
    LineObject3D lines;
    const Vector3 p1(0, 0, 0), p2(4, 0, 0);
    const float r = 1.0f;
    lines.add_capsule(p1, p2, r, 1, 8, 4);
    const std::vector<Segment> s = segments_of(lines);
    ASSERT_GT(s.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(s[i].from.x, 0.0f, 1e-5f);
        EXPECT_NEAR(s[i].to.x, 4.0f, 1e-5f);
        EXPECT_NEAR(std::hypot(s[i].from.y, s[i].from.z), r, 1e-5f);
    }
    bool reaches_left = false, reaches_right = false;
    EXPECT_TRUE(all_points(std::vector<Segment>(s.begin() + 4, s.end()), [&](const Vector3& p) {
        reaches_left |= near_point(p, {-r, 0, 0});
        reaches_right |= near_point(p, {4 + r, 0, 0});
        // On the dome of the nearer end, on the far side from the other end.
        const Vector3 end = p.x <= 2.0f ? p1 : p2;
        const bool outside = p.x <= 2.0f ? p.x <= 1e-5f : p.x >= 4 - 1e-5f;
        return outside && std::fabs((p - end).length() - r) < 1e-4f;
    }));
    EXPECT_TRUE(reaches_left && reaches_right);
}

TEST(LineObjectShapes, TorusPointsLieOnTheTube) {
    LineObject3D lines;
    const Vector3 centre(1, 2, 3), axis(0, 0, 2);
    const float R = 3.0f, q = 0.5f;
    lines.add_torus(centre, R, q, 1, axis, 6, 4, 8, 16);
    const std::vector<Segment> s = segments_of(lines);
    EXPECT_EQ(s.size(), 4u * 16u + 6u * 8u);
    EXPECT_EQ(loops_of(s).size(), 10u);
    EXPECT_TRUE(all_points(s, [&](const Vector3& p) {
        const Vector3 d = p - centre;
        const float rho = std::hypot(d.x, d.y);
        return std::fabs((rho - R) * (rho - R) + d.z * d.z - q * q) < 1e-4f;
    }));
}

TEST(LineObjectShapes, ArcPlaneAndCross) {
    LineObject3D arc;
    arc.add_arc({0, 0, 0}, {2, 0, 0}, 3.1415927f, 4, 1, {0, 0, 1});
    const std::vector<Segment> a = segments_of(arc);
    ASSERT_EQ(a.size(), 4u);
    EXPECT_TRUE(near_point(a[1].to, {0, -2, 0})) << "d x axis: (1, 0, 0) x (0, 0, 1) is -y";
    EXPECT_TRUE(near_point(a[3].to, {-2, 0, 0}));

    LineObject3D plane;
    plane.add_plane({0, 0, 1}, {0, 0, 1}, 2.0f, 1, 2);
    const std::vector<Segment> p = segments_of(plane);
    ASSERT_EQ(p.size(), 6u);
    EXPECT_TRUE(all_points(p, [](const Vector3& v) {
        return v.z == 1.0f && std::fabs(v.x) <= 2.0f + 1e-6f && std::fabs(v.y) <= 2.0f + 1e-6f;
    }));
    EXPECT_TRUE(near_point(p[2].from, {0, -2, 1}) || near_point(p[2].from, {2, 0, 1})) << "t = 0: the middle";

    LineObject3D cross;
    cross.add_cross({1, 1, 1}, 0.5f, 1);
    const std::vector<Segment> c = segments_of(cross);
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0].from, Vector3(0.5f, 1, 1));
    EXPECT_EQ(c[2].to, Vector3(1, 1, 1.5f));
}

} // namespace
