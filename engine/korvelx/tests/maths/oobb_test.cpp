#include "korvelx/utility/maths/angles.h"
#include "korvelx/utility/maths/gquat.h"
#include "korvelx/utility/maths/oobb.h"
#include "maths_expect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <vector>

namespace {

using kvl::Matrix4;
using kvl::OOBB;
using kvl::Vector3;
using kvl_test::near;

OOBB unit_box(const Vector3& centre = Vector3()) {
    Matrix4 transform = Matrix4::identity();
    transform.set_row(3, centre);
    return OOBB(transform, Vector3(1, 1, 1));
}

struct RecordedLine {
    Vector3 from, to;
    uint32_t argb;
};

class LineRecorder : public kvl::LineSink {
public:
    void add_line(const Vector3& from, const Vector3& to, uint32_t argb) override { lines.push_back({from, to, argb}); }
    std::vector<RecordedLine> lines;
};

TEST(OOBB, SetFromBoxPlacesTheCentreThroughTheTransform) {
    Matrix4 transform;
    transform.set_rotation_euler(0, 0, kvl::PI / 2); // x -> y
    transform.set_row(3, Vector3(100, 0, 0));
    OOBB box;
    box.set_from_box(Vector3(0, -1, -2), Vector3(4, 1, 2), transform);
    EXPECT_TRUE(near(box.centre(), Vector3(100, 2, 0)));
    EXPECT_EQ(box.half_extents(), Vector3(2, 1, 2));
    EXPECT_TRUE(near(box.axis(0), Vector3(0, 1, 0)));
}

TEST(OOBB, CornerBitsPickSignsAlongZYX) {
    const OOBB box(Matrix4::identity(), Vector3(1, 2, 3));
    EXPECT_EQ(box.corner(0), Vector3(-1, -2, -3));
    EXPECT_EQ(box.corner(1), Vector3(-1, -2, 3));
    EXPECT_EQ(box.corner(2), Vector3(-1, 2, -3));
    EXPECT_EQ(box.corner(4), Vector3(1, -2, -3));
}

TEST(OOBB, ClassifiesAgainstAPlane) {
    const OOBB box = unit_box();
    EXPECT_EQ(box.classify_plane(Vector3(0, 0, 2), Vector3(0, 0, 1)), 1);
    EXPECT_EQ(box.classify_plane(Vector3(0, 0, -2), Vector3(0, 0, 1)), 0);
    EXPECT_EQ(box.classify_plane(Vector3(0, 0, 0), Vector3(0, 0, 1)), 2);
    // Touching the plane from behind counts as behind.
    EXPECT_EQ(box.classify_plane(Vector3(0, 0, 1), Vector3(0, 0, 1)), 1);
}

TEST(OOBB, ClipAtTheMiddlePlaneGivesFourCornersAndFourCrossings) {
    const OOBB box = unit_box();
    std::vector<Vector3> out;
    box.clip_to_plane(Vector3(), Vector3(0, 0, 1), out);
    ASSERT_EQ(out.size(), 8u);
    // Corner 0 is behind; its edge to corner 1 crosses first.
    EXPECT_TRUE(near(out[0], Vector3(-1, -1, 0)));
    EXPECT_TRUE(near(out[1], Vector3(-1, -1, 1)));
    int corners = 0, crossings = 0;
    for (const Vector3& p : out) {
        EXPECT_TRUE(std::fabs(p.x) == 1.0f && std::fabs(p.y) == 1.0f);
        (p.z == 1.0f ? corners : crossings) += 1;
        if (p.z != 1.0f) {
            EXPECT_NEAR(p.z, 0.0f, 1e-6f);
        }
    }
    EXPECT_EQ(corners, 4);
    EXPECT_EQ(crossings, 4);
}

TEST(OOBB, DrawsTwelveEdgesInOrder) {
    const OOBB box = unit_box();
    LineRecorder recorder;
    box.draw(recorder, 0xFF00FF00u);
    ASSERT_EQ(recorder.lines.size(), 12u);
    const int expected[12][2] = {{0, 1}, {0, 2}, {0, 4}, {1, 3}, {1, 5}, {2, 3},
                                 {2, 6}, {3, 7}, {4, 5}, {4, 6}, {5, 7}, {6, 7}};
    for (int e = 0; e < 12; ++e) {
        EXPECT_EQ(recorder.lines[e].from, box.corner(expected[e][0])) << e;
        EXPECT_EQ(recorder.lines[e].to, box.corner(expected[e][1])) << e;
        EXPECT_EQ(recorder.lines[e].argb, 0xFF00FF00u);
    }
}

TEST(OOBB, QuadOnPlaneAlongZIsTheFootprintAtTheLowestZ) {
    Matrix4 transform = Matrix4::identity();
    transform.set_row(3, Vector3(10, 20, 30));
    const OOBB box(transform, Vector3(1, 2, 3));
    const auto quad = box.quad_on_plane(Vector3(0, 0, 1));
    EXPECT_TRUE(near(quad[0], Vector3(9, 18, 27)));
    EXPECT_TRUE(near(quad[1], Vector3(9, 22, 27)));
    EXPECT_TRUE(near(quad[2], Vector3(11, 22, 27)));
    EXPECT_TRUE(near(quad[3], Vector3(11, 18, 27)));
}

TEST(OOBB, RaycastHitsTheEntryFaceWithItsOutwardNormal) {
    Matrix4 transform;
    transform.set_rotation_euler(0, 0, kvl::PI / 2); // axis 0 is +y
    transform.set_row(3, Vector3(0, 10, 0));
    const OOBB box(transform, Vector3(1, 1, 1));
    const kvl::OOBBHit hit = box.raycast(Vector3(0, 0, 0), Vector3(0, 20, 0));
    ASSERT_TRUE(hit.hit);
    EXPECT_TRUE(near(hit.point, Vector3(0, 9, 0)));
    EXPECT_TRUE(near(hit.normal, Vector3(0, -1, 0)));
}

TEST(OOBB, RaycastMissesShortSegmentsAndReturnsAStartInside) {
    const OOBB box = unit_box(Vector3(5, 0, 0));
    const kvl::OOBBHit miss = box.raycast(Vector3(0, 0, 0), Vector3(3.9f, 0, 0));
    EXPECT_FALSE(miss.hit);
    EXPECT_EQ(miss.point, Vector3());
    EXPECT_EQ(miss.normal, Vector3());
    EXPECT_FALSE(box.raycast(Vector3(0, 5, 0), Vector3(10, 5, 0)).hit);

    const kvl::OOBBHit inside = box.raycast(Vector3(5.5f, 0, 0), Vector3(20, 0, 0));
    ASSERT_TRUE(inside.hit);
    EXPECT_EQ(inside.point, Vector3(5.5f, 0, 0));
    EXPECT_TRUE(near(inside.normal, Vector3(1, 0, 0)));
}

TEST(OOBB, PrincipalDistanceOfBoxesApartAlongXIsTheGap) {
    EXPECT_NEAR(unit_box().principal_distance(unit_box(Vector3(5, 0, 0))), 3.0f, 1e-6f);
    EXPECT_LT(unit_box().principal_distance(unit_box(Vector3(1, 0, 0))), 0.0f);
    EXPECT_EQ(unit_box().separation_along(unit_box(), Vector3()), -FLT_MAX);
    // Same centre: the centre line is the zero axis and the box axes decide.
    EXPECT_NEAR(unit_box().principal_distance(unit_box()), -2.0f, 1e-6f);
}

} // namespace
