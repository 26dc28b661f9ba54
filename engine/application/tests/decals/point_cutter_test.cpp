// The four point cutters on triangles whose positions equal their (u, v), so
// that every crossing point can be checked against its own position.
#include "decals/point_cutter.h"

#include <gtest/gtest.h>

#include <vector>

namespace point_cutter_test {

DecalTexturedTriangle triangle(float u0, float v0, float u1, float v1, float u2, float v2) {
    DecalTexturedTriangle t;
    const float uv[3][2] = {{u0, v0}, {u1, v1}, {u2, v2}};
    for (int k = 0; k < 3; ++k)
        t.v[k] = {{uv[k][0], uv[k][1], 0.0f}, {uv[k][0], uv[k][1], 0.25f}};
    return t;
}

// Twice the signed area in (u, v); positive for counter-clockwise corners.
float signed_area2(const DecalTexturedTriangle& t) {
    const kvl::Vector3& a = t.v[0].uvw;
    const kvl::Vector3& b = t.v[1].uvw;
    const kvl::Vector3& c = t.v[2].uvw;
    return (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
}

void expect_position_follows_uv(const DecalTexturedTriangle& t) {
    for (const DecalTexturedVertex& vertex : t.v) {
        EXPECT_NEAR(vertex.position.x, vertex.uvw.x, 1e-6f);
        EXPECT_NEAR(vertex.position.y, vertex.uvw.y, 1e-6f);
        EXPECT_FLOAT_EQ(vertex.uvw.z, 0.25f);
    }
}

struct CutCase {
    const char* name;
    DecalTexturedTriangle input;
    size_t triangles;
};

TEST(PointCutterTest, CutsAgainstUZeroKeepingWinding) {
    const CutCase cases[] = {
        {"inside", triangle(0.1f, 0.1f, 0.9f, 0.1f, 0.5f, 0.9f), 1},
        {"first two in", triangle(0.5f, 0.0f, 1.0f, 0.0f, -1.0f, 1.0f), 2},
        {"last two in", triangle(-1.0f, 1.0f, 0.5f, 0.0f, 1.0f, 0.0f), 2},
        {"first and last in", triangle(1.0f, 0.0f, -1.0f, 1.0f, 0.5f, -1.0f), 2},
        {"one in", triangle(-1.0f, 0.0f, 1.0f, 0.0f, -1.0f, 1.0f), 1},
        {"touching with a corner", triangle(0.0f, 0.5f, -1.0f, 1.0f, -1.0f, 0.0f), 0},
        {"all out", triangle(-0.5f, 0.0f, -0.1f, 0.0f, -0.3f, 1.0f), 0},
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<DecalTexturedTriangle> out;
        kvl::VectorCollector<DecalTexturedTriangle> sink(out);
        PointCutter<0, 0> cutter(&sink);
        DecalTexturedTriangle input = c.input;
        cutter.collect(input);
        ASSERT_EQ(out.size(), c.triangles);
        for (const DecalTexturedTriangle& t : out) {
            EXPECT_GT(signed_area2(t), 0.0f) << "winding kept";
            expect_position_follows_uv(t);
            for (const DecalTexturedVertex& vertex : t.v)
                EXPECT_GE(vertex.uvw.x, 0.0f);
        }
        if (&c == &cases[0]) {
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(out[0].v[k].uvw, c.input.v[k].uvw) << "vertex order kept";
        }
    }
}

// The part of a triangle with u > 0, by area: the whole area minus the part
// cut off, computed from the corners alone.
TEST(PointCutterTest, KeptAreaIsThePartAboveTheBound) {
    // (-1, 0) (1, 0) (-1, 2): the line u = 0 cuts it along v in [0, 1]; the
    // part with u > 0 is the triangle (0, 0) (1, 0) (0, 1), area 0.5.
    {
        std::vector<DecalTexturedTriangle> out;
        kvl::VectorCollector<DecalTexturedTriangle> sink(out);
        PointCutter<0, 0> cutter(&sink);
        DecalTexturedTriangle input = triangle(-1.0f, 0.0f, 1.0f, 0.0f, -1.0f, 2.0f);
        cutter.collect(input);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_NEAR(signed_area2(out[0]) / 2.0f, 0.5f, 1e-6f);
    }
    // (0.5, 0) (1, 0) (-1, 1): area 1/4; its edges to (-1, 1) cross u = 0 at
    // (0, 1/3) and (0, 1/2), cutting off a triangle of area 1/12. Kept: 1/6.
    {
        std::vector<DecalTexturedTriangle> out;
        kvl::VectorCollector<DecalTexturedTriangle> sink(out);
        PointCutter<0, 0> cutter(&sink);
        DecalTexturedTriangle input = triangle(0.5f, 0.0f, 1.0f, 0.0f, -1.0f, 1.0f);
        cutter.collect(input);
        ASSERT_EQ(out.size(), 2u);
        EXPECT_NEAR((signed_area2(out[0]) + signed_area2(out[1])) / 2.0f, 1.0f / 6.0f, 1e-6f);
    }
}

// A counter in front of each stage: how many triangles reach it.
class Counter : public kvl::Filter<DecalTexturedTriangle, DecalTexturedTriangle> {
public:
    explicit Counter(kvl::Collector<DecalTexturedTriangle>* next) : Filter(next) {}
    void collect(DecalTexturedTriangle& t) override {
        ++count;
        emit(t);
    }
    int count = 0;
};

TEST(PointCutterTest, ChainCutsACoveringTriangleToTheUnitSquare) {
    std::vector<DecalTexturedTriangle> out;
    kvl::VectorCollector<DecalTexturedTriangle> sink(out);
    Counter after4(&sink);
    PointCutter<1, 1> below_v1(&after4);
    Counter after3(&below_v1);
    PointCutter<1, 0> above_v0(&after3);
    Counter after2(&above_v0);
    PointCutter<0, 1> below_u1(&after2);
    Counter after1(&below_u1);
    PointCutter<0, 0> above_u0(&after1);
    DecalTexturedTriangle input = triangle(-2.0f, -2.0f, 5.0f, -2.0f, -2.0f, 5.0f);
    above_u0.collect(input);

    EXPECT_LE(after1.count, 2);
    EXPECT_LE(after2.count, 2 * after1.count);
    EXPECT_LE(after3.count, 2 * after2.count);
    EXPECT_LE(after4.count, 2 * after3.count);
    ASSERT_FALSE(out.empty());
    float area = 0.0f;
    for (const DecalTexturedTriangle& t : out) {
        EXPECT_GT(signed_area2(t), 0.0f);
        expect_position_follows_uv(t);
        for (const DecalTexturedVertex& vertex : t.v) {
            EXPECT_GE(vertex.uvw.x, 0.0f);
            EXPECT_LE(vertex.uvw.x, 1.0f);
            EXPECT_GE(vertex.uvw.y, 0.0f);
            EXPECT_LE(vertex.uvw.y, 1.0f);
        }
        area += signed_area2(t) / 2.0f;
    }
    EXPECT_NEAR(area, 1.0f, 1e-5f);
}

} // namespace point_cutter_test
