// The projector over hand-made triangles in world space (no source object).
// A decal seen from above at the origin, looking down (direction -z, up +y),
// has its u axis along +x and its v axis along -y.
#include "decals/decal_projector.h"

#include "korvelx/config/node.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace decal_projector_test {

using kvl::Vector3;

decal_producer::Triangle tri(Vector3 a, Vector3 b, Vector3 c) { return {{a, b, c}}; }

kvl::Node node(std::initializer_list<std::pair<const char*, const char*>> attributes) {
    kvl::Node n(kvl::idstring("decal_type"), false);
    for (const auto& [name, value] : attributes)
        n.set_parameter(kvl::idstring(name), value);
    return n;
}

struct Projection {
    std::vector<DecalTexturedTriangle> out;
    kvl::VectorCollector<DecalTexturedTriangle> sink{out};
    DecalProjector projector;

    Projection() { projector.set_next(&sink); }
    void project(decal_producer::Triangle t) { projector.collect(t); }
};

// A small floor triangle around the origin, normal +z.
const decal_producer::Triangle floor_tri =
    tri({-0.2f, -0.2f, 0.0f}, {0.2f, -0.2f, 0.0f}, {0.0f, 0.2f, 0.0f});

TEST(DecalProjectorTest, OnlyOnPicksFloorsWallsOrCeilings) {
    const float a = std::sqrt(0.5f);
    const decal_producer::Triangle wall = tri({0, -0.2f, -0.2f}, {0, 0.2f, -0.2f}, {0, 0, 0.2f});
    const decal_producer::Triangle ceiling = tri(floor_tri.p[0], floor_tri.p[2], floor_tri.p[1]);
    struct Case {
        const char* only_on;
        bool floor, wall, ceiling;
    } cases[] = {{"floor", true, false, false},
                 {"walls", false, true, false},
                 {"ceiling", false, false, true},
                 {"anywhere", true, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.only_on);
        const bool expected[3] = {c.floor, c.wall, c.ceiling};
        const decal_producer::Triangle surfaces[3] = {floor_tri, wall, ceiling};
        for (int s = 0; s < 3; ++s) {
            Projection p;
            p.projector.read(node({{"only_on", c.only_on}, {"backface_culling", "false"}, {"projection", "linear"}}));
            // Met at 45 degrees by all three.
            p.projector.setup(nullptr, {0, 0, 0}, {-a, 0, -a}, {0, 1, 0}, 0);
            p.project(surfaces[s]);
            EXPECT_EQ(!p.out.empty(), expected[s]) << "surface " << s;
        }
    }
}

TEST(DecalProjectorTest, BackfaceCullingAndTheLiftSide) {
    struct Case {
        const char* culling;
        float direction_z;
        bool kept;
    } cases[] = {{"true", -1.0f, true}, {"true", 1.0f, false}, {"false", -1.0f, true}, {"false", 1.0f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.culling) + " " + std::to_string(c.direction_z));
        Projection p;
        p.projector.read(node({{"backface_culling", c.culling}}));
        p.projector.setup(nullptr, {0, 0, 0}, {0, 0, c.direction_z}, {0, 1, 0}, 0);
        p.project(floor_tri);
        ASSERT_EQ(!p.out.empty(), c.kept);
        // Either way the floor is lifted to its front side, +z, by 1.0.
        for (const DecalTexturedTriangle& t : p.out)
            for (const DecalTexturedVertex& vertex : t.v)
                EXPECT_FLOAT_EQ(vertex.position.z, 1.0f);
    }
}

TEST(DecalProjectorTest, AngleLimits) {
    struct Case {
        const char* attribute;
        const char* degrees;
        float incidence;  // degrees between the projection and the floor
        bool kept;
    } cases[] = {{"min_angle", "30", 20.0f, false}, {"min_angle", "30", 40.0f, true},
                 {"min_angle", "30", 90.0f, true},  {"max_angle", "90", 90.0f, true},
                 {"max_angle", "60", 90.0f, false}, {"max_angle", "60", 50.0f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.attribute) + "=" + c.degrees + " at " + std::to_string(c.incidence));
        Projection p;
        p.projector.read(node({{c.attribute, c.degrees}, {"projection", "linear"}}));
        const float r = c.incidence * 3.14159265f / 180.0f;
        p.projector.setup(nullptr, {0, 0, 0}, {std::cos(r), 0, -std::sin(r)}, {0, 1, 0}, 0);
        p.project(floor_tri);
        EXPECT_EQ(!p.out.empty(), c.kept);
    }
}

// Texture coordinates of the corners of a small tilted triangle on the
// plane z = x, seen from above (u along +x, v along -y, size 2).
TEST(DecalProjectorTest, TextureCoordinatesInTheThreeModes) {
    const decal_producer::Triangle slope = tri({0.1f, 0.0f, 0.1f}, {0.3f, 0.0f, 0.3f}, {0.1f, 0.2f, 0.1f});
    const float root2 = std::sqrt(2.0f);
    struct Case {
        const char* mode;
        // Distance along the slope's own u for a point (x, y, x): linear
        // takes x, scaled and planar the length x * sqrt(2) in the plane.
        float u_scale;
    } cases[] = {{"linear", 1.0f}, {"scaled", root2}, {"planar", root2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Projection p;
        p.projector.read(node({{"projection", c.mode}, {"size", "2 2 2"}}));
        p.projector.setup(nullptr, {0, 0, 0}, {0, 0, -1}, {0, 1, 0}, 0);
        p.project(slope);
        ASSERT_EQ(p.out.size(), 1u);
        for (int k = 0; k < 3; ++k) {
            const Vector3& x = slope.p[k];
            float b = x.x * c.u_scale;
            float cc = -x.y;
            if (std::string(c.mode) == "scaled") {
                // Both coordinates stretched to the full distance from the origin.
                const float length = std::sqrt(x.x * x.x * 2.0f + x.y * x.y);
                const float plain = std::sqrt(x.x * x.x + x.y * x.y);
                b = x.x * length / plain;
                cc = -x.y * length / plain;
            }
            EXPECT_NEAR(p.out[0].v[k].uvw.x, b / 2.0f + 0.5f, 1e-5f) << k;
            EXPECT_NEAR(p.out[0].v[k].uvw.y, cc / 2.0f + 0.5f, 1e-5f) << k;
            EXPECT_FLOAT_EQ(p.out[0].v[k].uvw.z, 0.5f);
        }
    }
}

TEST(DecalProjectorTest, RotationTurnsTheAxes) {
    // Corners at the origin plus 0.25 along U (+x) and 0.25 along V (-y).
    const decal_producer::Triangle t = tri({0, 0, 0}, {0.25f, 0, 0}, {0, -0.25f, 0});
    struct Case {
        const char* rotate;
        Vector3 uv[3];
    } cases[] = {// u along U, v along V.
                 {"0", {{0.5f, 0.5f, 0.5f}, {0.75f, 0.5f, 0.5f}, {0.5f, 0.75f, 0.5f}}},
                 // u along V, v along -U.
                 {"90", {{0.5f, 0.5f, 0.5f}, {0.5f, 0.25f, 0.5f}, {0.75f, 0.5f, 0.5f}}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rotate);
        Projection p;
        p.projector.read(node({{"rotate", c.rotate}, {"projection", "linear"}, {"backface_culling", "false"}}));
        p.projector.setup(nullptr, {0, 0, 0}, {0, 0, -1}, {0, 1, 0}, 7);
        p.project(t);
        ASSERT_EQ(p.out.size(), 1u);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(p.out[0].v[k].uvw.x, c.uv[k].x, 1e-6f) << k;
            EXPECT_NEAR(p.out[0].v[k].uvw.y, c.uv[k].y, 1e-6f) << k;
        }
    }
}

TEST(DecalProjectorTest, MustFitCornersOnASharedEdgeAreFoundByNeither) {
    // The decal square spans x and y in [-0.5, 0.5]; (u, v) = (0, 0) is at
    // (-0.5, 0.5), (1, 1) at (0.5, -0.5). Two triangles split a larger
    // square along the line through those two corners.
    const Vector3 a{-1.0f, 1.0f, 0}, b{-1.0f, -1.0f, 0}, c{1.0f, -1.0f, 0}, d{1.0f, 1.0f, 0};
    Projection p;
    p.projector.read(node({{"must_fit", "true"}, {"projection", "linear"}}));
    p.projector.setup(nullptr, {0, 0, 0}, {0, 0, -1}, {0, 1, 0}, 0);
    p.project(tri(a, b, c));
    p.project(tri(a, c, d));
    // (1, 0) at (0.5, 0.5) and (0, 1) at (-0.5, -0.5) lie inside one each.
    EXPECT_EQ(p.projector.corner_flags(), 2u | 4u);

    Projection whole;
    whole.projector.read(node({{"must_fit", "true"}, {"projection", "linear"}}));
    whole.projector.setup(nullptr, {0, 0, 0}, {0, 0, -1}, {0, 1, 0}, 0);
    whole.project(tri({-3, -3, 0}, {3, -3, 0}, {0, 3, 0}));
    EXPECT_EQ(whole.projector.corner_flags(), 15u);
}

TEST(DecalProjectorTest, ZbiasAddsToTheLift) {
    struct Case {
        std::vector<const char*> zbias;  // the type's, then a variation's
        float lift;
    } cases[] = {{{}, 1.0f}, {{"2"}, 3.0f}, {{"2", "1"}, 4.0f}};
    for (const Case& c : cases) {
        Projection p;
        for (const char* zbias : c.zbias)
            p.projector.read(node({{"zbias", zbias}}));
        p.projector.setup(nullptr, {0, 0, 0}, {0, 0, -1}, {0, 1, 0}, 0);
        p.project(floor_tri);
        ASSERT_EQ(p.out.size(), 1u);
        for (const DecalTexturedVertex& vertex : p.out[0].v)
            EXPECT_FLOAT_EQ(vertex.position.z, c.lift);
    }
}

TEST(DecalProjectorTest, UndefinedPlacesTakeThePivot) {
    // Scaled: the corner at the decal's position has no direction in the plane.
    {
        Projection p;
        p.projector.read(node({{"pivot", "0.5 0.5 0.25"}}));
        p.projector.setup(nullptr, {0, 0, 0}, {0, 0, -1}, {0, 1, 0}, 0);
        p.project(tri({0, 0, 0}, {0.2f, 0, 0}, {0, 0.2f, 0}));
        ASSERT_EQ(p.out.size(), 1u);
        EXPECT_EQ(p.out[0].v[0].uvw, Vector3(0.5f, 0.5f, 0.25f));
        EXPECT_NEAR(p.out[0].v[1].uvw.x, 0.7f, 1e-6f);
    }
    // Planar: a wall parallel to the projection, let through with min_angle 0.
    {
        Projection p;
        p.projector.read(node({{"projection", "planar"}, {"min_angle", "0"}}));
        p.projector.setup(nullptr, {0, 0, 0}, {0, 0, -1}, {0, 1, 0}, 0);
        p.project(tri({0, -0.2f, -0.2f}, {0, 0.2f, -0.2f}, {0, 0, 0.2f}));
        ASSERT_EQ(p.out.size(), 1u);
        for (const DecalTexturedVertex& vertex : p.out[0].v)
            EXPECT_EQ(vertex.uvw, Vector3(0.5f, 0.5f, 0.5f));
    }
}

TEST(DecalProjectorTest, SeededSizeAndBounds) {
    Projection p;
    p.projector.read(node({{"size_min", "1 1 1"}, {"size_max", "3 3 3"}}));
    EXPECT_EQ(p.projector.size(), Vector3(2, 2, 2)) << "the mean before any setup";
    // Seed 0 draws 1013904223 / 2^32 first.
    const float r1 = 1013904223.0f / 4294967296.0f;
    p.projector.setup(nullptr, {10, 0, 0}, {0, 0, -1}, {0, 1, 0}, 0);
    EXPECT_NEAR(p.projector.size().x, 1.0f + 2.0f * r1, 1e-6f);
    const kvl::AABB box = p.projector.bounds();
    const float s = p.projector.size().x;
    EXPECT_NEAR(box.minimum.x, 10 - s, 1e-5f);
    EXPECT_NEAR(box.maximum.x, 10 + s, 1e-5f);
    EXPECT_NEAR(box.minimum.z, -s, 1e-5f);
    EXPECT_NEAR(box.maximum.y, s, 1e-5f);
}

TEST(DecalProjectorTest, NearestDistance) {
    Projection p;
    p.projector.setup(nullptr, {0, 0, 2}, {0, 0, -1}, {0, 1, 0}, 0);
    // Above the inside of the triangle: the height.
    p.project(tri({-1, -1, 0}, {1, -1, 0}, {0, 1, 0}));
    EXPECT_NEAR(p.projector.nearest_distance(), 2.0f, 1e-6f);
    // A triangle one unit off to +x, lower: height 1 plus the edge distance 1.
    p.projector.setup(nullptr, {0, 0, 1}, {0, 0, -1}, {0, 1, 0}, 0);
    p.project(tri({1, -1, 0}, {2, -1, 0}, {1, 1, 0}));
    EXPECT_NEAR(p.projector.nearest_distance(), 2.0f, 1e-6f);
}

TEST(DecalProjectorTest, UnknownProjectionKeepsTheMode) {
    Projection p;
    p.projector.read(node({{"projection", "sideways"}}));
    EXPECT_EQ(p.projector.projection(), DecalProjector::SCALED);
}

} // namespace decal_projector_test
