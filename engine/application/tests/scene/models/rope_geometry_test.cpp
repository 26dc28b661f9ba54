// The rope's mesh, bounds, side count and object-space points, on numbers
// worked out by hand.
#include "scene/models/rope_geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using kvl::Vector3;

RopeMesh built(const std::vector<Vector3>& points, int32_t sides, float radius, float period) {
    RopeMesh mesh;
    bool truncated = false;
    EXPECT_EQ(rope_build_mesh(points, sides, radius, period, mesh, truncated), "");
    EXPECT_FALSE(truncated);
    return mesh;
}

TEST(RopeGeometry, OneStraightSegment) {
    const RopeMesh mesh = built({{0, 0, 0}, {0, 100, 0}}, 8, 5.0f, 50.0f);
    ASSERT_EQ(mesh.positions.size(), 18u);
    EXPECT_EQ(mesh.indices.size(), 48u);
    EXPECT_EQ(mesh.normals.size(), 18u);
    EXPECT_EQ(mesh.uvs.size(), 18u);
    // Along y from 0 to 100, on a circle of radius 5 about the axis.
    for (size_t i = 0; i < mesh.positions.size(); ++i) {
        const Vector3& p = mesh.positions[i];
        EXPECT_NEAR(p.y, i % 2 == 0 ? 0.0f : 100.0f, 1e-4f) << i;
        EXPECT_NEAR(std::sqrt(p.x * p.x + p.z * p.z), 5.0f, 1e-4f) << i;
        EXPECT_NEAR(mesh.uvs[i].x, i % 2 == 0 ? 0.0f : 2.0f, 1e-6f) << i;
    }
    // The seam: the last ring repeats the first angle, v from 0 to 1.
    EXPECT_NEAR(mesh.positions[16].x, mesh.positions[0].x, 1e-4f);
    EXPECT_NEAR(mesh.positions[16].z, mesh.positions[0].z, 1e-4f);
    EXPECT_FLOAT_EQ(mesh.uvs[16].y, 1.0f);
    // The first quad: (0, 2, 1) and (1, 2, 3).
    const std::vector<uint16_t> first(mesh.indices.begin(), mesh.indices.begin() + 6);
    EXPECT_EQ(first, (std::vector<uint16_t>{0, 2, 1, 1, 2, 3}));
}

// Whichever way the first segment points, straight down Y too, its tube
// stands at the radius about the segment, from one end to the other, with
// unit normals.
TEST(RopeGeometry, TheTubeSurroundsTheFirstSegmentInEveryDirection) {
    const Vector3 directions[] = {{0, 1, 0}, {0, -1, 0}, {1, 0, 0}, {0, 0, -1}, {0.02f, -1, 0}, {0.6f, -0.8f, 0}};
    for (const Vector3& d : directions) {
        const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        const Vector3 axis(d.x / length, d.y / length, d.z / length);
        const Vector3 start(10, 20, 30);
        const Vector3 end(start.x + 100 * axis.x, start.y + 100 * axis.y, start.z + 100 * axis.z);
        const RopeMesh mesh = built({start, end}, 8, 5.0f, 50.0f);
        ASSERT_EQ(mesh.positions.size(), 18u);
        for (size_t i = 0; i < mesh.positions.size(); ++i) {
            const Vector3 r(mesh.positions[i].x - start.x, mesh.positions[i].y - start.y,
                            mesh.positions[i].z - start.z);
            const float along = r.x * axis.x + r.y * axis.y + r.z * axis.z;
            const float across2 = r.x * r.x + r.y * r.y + r.z * r.z - along * along;
            EXPECT_NEAR(along, i % 2 == 0 ? 0.0f : 100.0f, 1e-3f) << d.x << " " << d.y << " " << d.z << ": " << i;
            EXPECT_NEAR(std::sqrt(std::max(across2, 0.0f)), 5.0f, 1e-3f) << d.x << " " << d.y << " " << d.z << ": " << i;
            const Vector3& n = mesh.normals[i];
            EXPECT_NEAR(n.x * n.x + n.y * n.y + n.z * n.z, 1.0f, 1e-4f) << d.x << " " << d.y << " " << d.z << ": " << i;
        }
    }
}

TEST(RopeGeometry, AStraightThreePointLineHasNoOffsets) {
    const RopeMesh mesh = built({{0, 0, 0}, {0, 100, 0}, {0, 200, 0}}, 4, 5.0f, 50.0f);
    ASSERT_EQ(mesh.positions.size(), 20u);
    // Segment 2 starts where segment 1 ended: the band has no length.
    EXPECT_NEAR(mesh.positions[1].y, 100.0f, 1e-4f);
    EXPECT_NEAR(mesh.positions[10].y, 100.0f, 1e-4f);
    EXPECT_NEAR(mesh.positions[11].y, 200.0f, 1e-4f);
    // u: 0 to 2 on the first, + 2 x 5 / 50 for the band, then 2 more.
    EXPECT_NEAR(mesh.uvs[10].x, 2.2f, 1e-5f);
    EXPECT_NEAR(mesh.uvs[11].x, 4.2f, 1e-5f);
    // Two segments of 4 quads and a band of 4 quads.
    EXPECT_EQ(mesh.indices.size(), (4u + 4u + 4u) * 6u);
}

TEST(RopeGeometry, ARightAngleShortensBothSegmentsByTheRadius) {
    const RopeMesh mesh = built({{0, 0, 0}, {0, 100, 0}, {100, 100, 0}}, 4, 5.0f, 50.0f);
    ASSERT_EQ(mesh.positions.size(), 20u);
    // The first segment ends at y 95 on its axis.
    float end_y = 0.0f;
    for (size_t i = 1; i < 10; i += 2)
        end_y += mesh.positions[i].y;
    EXPECT_NEAR(end_y / 5.0f, 95.0f, 1e-3f);
    // The second runs along x from 5 to 100, centred on y 100.
    for (size_t i = 10; i < 20; ++i)
        EXPECT_NEAR(std::hypot(mesh.positions[i].y - 100.0f, mesh.positions[i].z), 5.0f, 1e-3f) << i;
    EXPECT_NEAR(mesh.positions[10].x, 5.0f, 1e-3f);
    EXPECT_NEAR(mesh.positions[11].x, 100.0f, 1e-3f);
    // Each straight part is 95 long: t = 1.9.
    EXPECT_NEAR(mesh.uvs[1].x, 1.9f, 1e-5f);
    EXPECT_NEAR(mesh.uvs[11].x - mesh.uvs[10].x, 1.9f, 1e-5f);
}

TEST(RopeGeometry, ABadPeriodLeavesAnEmptyMeshAndSaysWhy) {
    RopeMesh mesh;
    bool truncated = false;
    EXPECT_EQ(rope_build_mesh({{0, 0, 0}, {0, 100, 0}}, 8, 5.0f, 0.0f, mesh, truncated), "uv not nice");
    EXPECT_TRUE(mesh.positions.empty());
    EXPECT_TRUE(mesh.indices.empty());
}

TEST(RopeGeometry, IndicesStayBelow65536) {
    // 8 sides: 18 vertices a segment; 3640 segments fit (65520), 3641 do not.
    EXPECT_EQ(rope_points_that_fit(3641, 8), 3641u);
    EXPECT_EQ(rope_points_that_fit(5000, 8), 3641u);
    std::vector<Vector3> points;
    for (int i = 0; i < 5000; ++i)
        points.emplace_back(0.0f, static_cast<float>(i) * 10.0f, 0.0f);
    RopeMesh mesh;
    bool truncated = false;
    EXPECT_EQ(rope_build_mesh(points, 8, 1.0f, 50.0f, mesh, truncated), "");
    EXPECT_TRUE(truncated);
    EXPECT_EQ(mesh.positions.size(), 3640u * 18u);
    uint16_t highest = 0;
    for (uint16_t index : mesh.indices)
        highest = std::max(highest, index);
    EXPECT_EQ(highest, 3640u * 18u - 1u);
}

TEST(RopeGeometry, BoundsGrowByTheRadiusAndResetWhenThePointsGo) {
    RopeBounds bounds;
    EXPECT_FALSE(rope_update_bounds({{0, 0, 0}}, 5.0f, bounds));
    EXPECT_EQ(bounds.state, 0);
    EXPECT_TRUE(rope_update_bounds({{0, 0, 0}, {0, 100, 0}}, 5.0f, bounds));
    EXPECT_EQ(bounds.state, 6);
    EXPECT_FLOAT_EQ(bounds.min.x, -5.0f);
    EXPECT_FLOAT_EQ(bounds.min.y, -5.0f);
    EXPECT_FLOAT_EQ(bounds.max.y, 105.0f);
    EXPECT_FLOAT_EQ(bounds.radius, std::sqrt(25.0f + 105.0f * 105.0f + 25.0f));
    // Coincident points leave one after duplicate removal: reset.
    const float identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    const std::vector<Vector3> one = rope_object_points({{0, 0, 0}, {0, 0, 0.000001f}}, identity, true);
    EXPECT_EQ(one.size(), 1u);
    EXPECT_TRUE(rope_update_bounds(one, 5.0f, bounds));
    EXPECT_EQ(bounds.state, 0);
    EXPECT_FLOAT_EQ(bounds.max.y, 0.0f);
    EXPECT_FLOAT_EQ(bounds.radius, 0.0f);
}

TEST(RopeGeometry, ObjectPointsTakeTheInverseAndTheOrigin) {
    // A translation by (10, 20, 30) inverted.
    const float inverse[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {-10, -20, -30, 1}};
    const std::vector<Vector3> first = rope_object_points({{10, 120, 30}}, inverse, true);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_FLOAT_EQ(first[0].y, 0.0f);
    EXPECT_FLOAT_EQ(first[1].y, 100.0f);
    const std::vector<Vector3> last = rope_object_points({{10, 120, 30}}, inverse, false);
    ASSERT_EQ(last.size(), 2u);
    EXPECT_FLOAT_EQ(last[0].y, 100.0f);
    EXPECT_FLOAT_EQ(last[1].y, 0.0f);
}

TEST(RopeGeometry, SidesFollowTheCameraDistance) {
    struct Case {
        float depth;
        int32_t sides;
    };
    // Near 100, far 500, bounds radius 50, subdivision 11.
    for (const Case& c : {Case{0.0f, 11}, Case{150.0f, 11}, Case{350.0f, 7}, Case{550.0f, 3}, Case{10000.0f, 3}})
        EXPECT_EQ(rope_sides_at(c.depth, 50.0f, 100.0f, 500.0f, 11), c.sides) << c.depth;
}

} // namespace
