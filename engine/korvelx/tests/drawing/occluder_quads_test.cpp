#include "korvelx/drawing/occluder_quads.h"

#include "occluder_frames.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using kvl::Matrix4;
using kvl::OccluderQuad;
using kvl::Vector3;

using kvl_test::flat_occluder;
using kvl_test::occluder_frame;

void expect_near(const Vector3& actual, const Vector3& expected, const char* what) {
    EXPECT_NEAR(actual.x, expected.x, 1e-3f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-3f) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-3f) << what;
}

// A camera at the origin looking along +y (view x right, y up, z forward),
// with a near plane at y = 1 and five planes that keep everything else.
kvl::OccluderCamera camera_at_origin() {
    kvl::OccluderCamera camera;
    camera.view = Matrix4::identity();
    camera.view.m[1][1] = 0;
    camera.view.m[1][2] = 1;
    camera.view.m[2][2] = 0;
    camera.view.m[2][1] = 1;
    camera.frustum[0] = {{0, 1, 0}, {0, 1, 0}};
    for (int p = 1; p < 6; ++p)
        camera.frustum[p] = {{0, -1e6f, 0}, {0, 1, 0}};
    return camera;
}

// A quad at depth y facing the eye, centred on x, of half size h.
OccluderQuad facing_quad(float x, float y, float h) {
    return kvl::make_occluder_quad(occluder_frame({1, 0, 0}, {0, -1, 0}, {0, 0, -1}, {x, y, 0}), {h, 0, h});
}

TEST(OccluderQuads, TheBoxTopBecomesTheQuad) {
    const OccluderQuad quad = kvl::make_occluder_quad(Matrix4::identity(), {150, 25, 150});
    expect_near(quad.corners[0], {-150, 25, 150}, "C0");
    expect_near(quad.corners[1], {150, 25, 150}, "C1");
    expect_near(quad.corners[2], {150, 25, -150}, "C2");
    expect_near(quad.corners[3], {-150, 25, -150}, "C3");
    expect_near(quad.normal, {0, 1, 0}, "normal");
    expect_near(quad.centre, {0, 25, 0}, "centre");
    EXPECT_EQ(quad.screen_area, 0.0f);

    // Rotated and moved: the face follows the box's own +y axis.
    const OccluderQuad turned = kvl::make_occluder_quad(occluder_frame({0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {10, 20, 30}), {1, 2, 3});
    expect_near(turned.normal, {-1, 0, 0}, "turned normal");
    expect_near(turned.centre, {8, 20, 30}, "turned centre");
}

TEST(OccluderQuads, EdgeTestNeedsTwoSharedCornersAndOneFacing) {
    const OccluderQuad a = flat_occluder(0, 0, 100, 100);
    struct Case {
        const char* name;
        OccluderQuad b;
        bool shared;
    };
    OccluderQuad flipped = flat_occluder(100, 0, 100, 100);
    flipped.normal = {0, 0, -1};
    const Case cases[] = {
        {"one edge", flat_occluder(100, 0, 100, 100), true},
        {"one edge within tolerance", flat_occluder(140, 0, 100, 100), true},
        {"one corner", flat_occluder(100, 100, 100, 100), false},
        {"apart", flat_occluder(300, 0, 100, 100), false},
        {"facing the other way", flipped, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kvl::occluder_edge_test(a, c.b, 50.0f), c.shared) << c.name;
    EXPECT_FALSE(kvl::occluder_edge_test(a, flat_occluder(140, 0, 100, 100), 0.5f));
}

TEST(OccluderQuads, SideBySideQuadsMergeIntoOne) {
    OccluderQuad a = flat_occluder(0, 0, 100, 100);
    const OccluderQuad b = flat_occluder(100, 0, 100, 100);
    ASSERT_TRUE(kvl::occluder_edge_test(a, b, 50.0f));
    kvl::merge_occluder_quads(a, b, 50.0f);
    expect_near(a.normal, {0, 0, 1}, "normal");
    expect_near(a.centre, {100, 50, 0}, "centre");
    std::vector<Vector3> corners(a.corners, a.corners + 4);
    // 200 x 100, counter-clockwise seen from +z.
    const Vector3 side1 = corners[1] - corners[0], side2 = corners[3] - corners[0];
    EXPECT_NEAR(side1.length() * side2.length(), 200.0f * 100.0f, 0.1f);
    EXPECT_NEAR(kvl::dot(side1, side2), 0.0f, 1e-3f);
    expect_near(kvl::normalized(kvl::cross(side1, side2)), {0, 0, 1}, "winding");
    for (const Vector3& corner : corners) {
        EXPECT_TRUE(corner.x == 0 || corner.x == 200) << corner;
        EXPECT_TRUE(corner.y == 0 || corner.y == 100) << corner;
    }
}

TEST(OccluderQuads, SelectionKeepsTheLargestVisibleQuads) {
    const kvl::OccluderCamera camera = camera_at_origin();
    std::vector<OccluderQuad> quads{facing_quad(-50, 100, 10), facing_quad(50, 100, 20),
                                    facing_quad(100, 200, 5),  // hidden behind the large one
                                    facing_quad(0, -100, 50)}; // behind the eye
    std::vector<kvl::OcclusionVolume> volumes;

    kvl::select_occluders(quads, camera, 1, volumes);
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_NEAR(quads[1].screen_area, 0.16f, 1e-5f);
    EXPECT_NEAR(quads[0].screen_area, 0.04f, 1e-5f);
    EXPECT_TRUE(volumes[0].contains({50, 150, 0}));
    EXPECT_FALSE(volumes[0].contains({-50, 150, 0}));
    EXPECT_FALSE(volumes[0].contains({50, 50, 0})); // in front of the quad

    kvl::select_occluders(quads, camera, kvl::DEFAULT_MAX_OCCLUDER_TESTS, volumes);
    ASSERT_EQ(volumes.size(), 2u);
    EXPECT_TRUE(volumes[1].contains({-75, 150, 0}));

    kvl::select_occluders(quads, camera, 0, volumes);
    EXPECT_TRUE(volumes.empty());
}

TEST(OccluderQuads, AnEdgeOnQuadIsRejected) {
    std::vector<OccluderQuad> quads{
        kvl::make_occluder_quad(occluder_frame({0, 1, 0}, {1, 0, 0}, {0, 0, -1}, {0, 100, 0}), {20, 0, 20})};
    ASSERT_EQ(kvl::dot(quads[0].normal, -quads[0].centre), 0.0f);
    std::vector<kvl::OcclusionVolume> volumes(3);
    kvl::select_occluders(quads, camera_at_origin(), 5, volumes);
    EXPECT_TRUE(volumes.empty());
}

} // namespace
