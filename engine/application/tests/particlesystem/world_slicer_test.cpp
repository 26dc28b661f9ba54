// World slices: the sphere test against closed forms, the kd-tree's cells
// worked out by hand, find_hit against a brute-force sweep, the collectors,
// the mesh readers' checks, and the slicer over a real Bullet world through
// the physics layer: budgets, sharing, expiry and the empty slice.
#include "../physics/physics_fixture.h"

#include "particlesystem/world_slicer.h"

#include "physics/queries/box_bodies.h"

#include "platform/physics/nx_actor.h"
#include "platform/physics/nx_meshes.h"

#include "korvelx/utility/error.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace effects_tng::world_slicer_test {

using testing::HasSubstr;

Vec4 v(float x, float y, float z) {
    return {x, y, z, 0.0f};
}

SliceTriangle tri(const Vec4& a, const Vec4& b, const Vec4& c) {
    return SliceTriangle{{a, b, c}};
}

// A triangle in the plane z = 0 over x from x0 to x1 and y from 0 to 10,
// its normal up.
SliceTriangle flat(float x0, float x1) {
    return tri(v(x0, 0, 0), v(x1, 0, 0), v(x0, 10, 0));
}

bool same(const Vec4& a, const Vec4& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

bool same(const SliceTriangle& a, const SliceTriangle& b) {
    return same(a.corner[0], b.corner[0]) && same(a.corner[1], b.corner[1]) && same(a.corner[2], b.corner[2]);
}

void leaves_of(const KdTreeNode& node, std::vector<SliceTriangle>& out) {
    if (node.leaf()) {
        out.insert(out.end(), node.triangles.begin(), node.triangles.end());
        return;
    }
    leaves_of(*node.left, out);
    leaves_of(*node.right, out);
}

// The triangles of the leaves, each once (a straddling one sits in several).
std::vector<SliceTriangle> distinct(const KdTreeNode& node) {
    std::vector<SliceTriangle> all;
    leaves_of(node, all);
    std::vector<SliceTriangle> out;
    for (const SliceTriangle& t : all)
        if (std::none_of(out.begin(), out.end(), [&](const SliceTriangle& u) { return same(t, u); }))
            out.push_back(t);
    return out;
}

bool near(const Vec4& a, const Vec4& b) {
    return std::fabs(a.x - b.x) < 1e-3f && std::fabs(a.y - b.y) < 1e-3f && std::fabs(a.z - b.z) < 1e-3f;
}

// Whether any leaf of the slice holds the triangle.
bool holds(const KdTreeNode& node, const SliceTriangle& t) {
    std::vector<SliceTriangle> all;
    leaves_of(node, all);
    for (const SliceTriangle& each : all)
        if (same(each, t))
            return true;
    return false;
}

std::string check_text(const std::function<void()>& f) {
    try {
        f();
    } catch (const kvl::ErrorWithCStack& e) {
        return e.what();
    }
    return "";
}

// ---------------------------------------------------------------- sphere test

struct SphereCase {
    const char* name;
    Vec4 position;
    float radius;
    Vec4 motion;
    bool hit;
    float time;
};

TEST(WorldSliceSphere, AgainstTheTriangleInThePlaneZZero) {
    // The triangle (0,0,0) (10,0,0) (0,10,0): normal +z.
    const SliceTriangle t = tri(v(0, 0, 0), v(10, 0, 0), v(0, 10, 0));
    const SphereCase cases[] = {
        // Touches the plane when z = 1: (10 - 1) / 20 of the way.
        {"falling onto it", v(1, 1, 10), 1.0f, v(0, 0, -20), true, 0.45f},
        {"parallel within the radius", v(1, 1, 0.5f), 1.0f, v(10, 0, 0), true, 0.0f},
        {"parallel beyond the radius", v(1, 1, 2.0f), 1.0f, v(10, 0, 0), false, 0.0f},
        {"moving away", v(1, 1, 10), 1.0f, v(0, 0, 20), false, 0.0f},
        {"stopping short", v(1, 1, 10), 1.0f, v(0, 0, -5), false, 0.0f},
        {"beside the triangle", v(50, 50, 10), 1.0f, v(0, 0, -20), false, 0.0f},
        // Starts half a radius into the plane: touching began half a motion ago.
        {"starting on the plane", v(1, 1, 0.5f), 1.0f, v(0, 0, -1), true, -0.5f},
    };
    for (const SphereCase& c : cases) {
        float time = 99.0f;
        Vec4 normal;
        EXPECT_EQ(sphere_hits_triangle(t, c.position, c.radius, c.motion, time, normal), c.hit) << c.name;
        if (c.hit) {
            EXPECT_NEAR(time, c.time, 1e-6f) << c.name;
            EXPECT_TRUE(same(normal, v(0, 0, 1))) << c.name;
        }
    }
}

// ---------------------------------------------------------------- kd-tree

TEST(WorldSliceTree, TwoApartAreCutAtTheMedianAndTheEmptySpaceBesideTheFirst) {
    const SliceTriangle a = flat(0, 10);
    const SliceTriangle b = flat(90, 100);
    WorldSlice slice(v(-1, -1, -1), v(101, 11, 1), {a, b});
    EXPECT_EQ(slice.triangle_count(), 2u);
    EXPECT_TRUE(same(slice.bounds_min(), v(0, 0, 0)));
    EXPECT_TRUE(same(slice.bounds_max(), v(100, 10, 0)));
    // y and z: every triangle starts at 0, nothing goes left. x: the median
    // triangle (the second) starts at 90.
    ASSERT_FALSE(slice.leaf());
    EXPECT_EQ(slice.axis, 0);
    EXPECT_EQ(slice.split.x, 90.0f);
    EXPECT_EQ(slice.split.w, 90.0f);
    // The right cell, 90 to 100, holds b and cannot be cut.
    ASSERT_TRUE(slice.right->leaf());
    ASSERT_EQ(slice.right->triangles.size(), 1u);
    EXPECT_TRUE(same(slice.right->triangles[0], b));
    // The left cell, 0 to 90, is empty beyond 10 (80 of 90): cut there.
    ASSERT_FALSE(slice.left->leaf());
    EXPECT_EQ(slice.left->axis, 0);
    EXPECT_EQ(slice.left->split.x, 10.0f);
    EXPECT_TRUE(slice.left->triangles.empty());
}

TEST(WorldSliceTree, AStraddlingTriangleIsInBothHalvesAndFoundFromEach) {
    const SliceTriangle a = flat(0, 10);
    const SliceTriangle c = flat(20, 80);
    const SliceTriangle d = flat(50, 60);
    const SliceTriangle b = flat(90, 100);
    WorldSlice slice(v(-1, -1, -1), v(101, 11, 1), {a, c, d, b});
    // Mins 0, 20, 50, 90: the median cut is at 50, c straddles it.
    ASSERT_FALSE(slice.leaf());
    EXPECT_EQ(slice.axis, 0);
    EXPECT_EQ(slice.split.x, 50.0f);
    EXPECT_TRUE(holds(*slice.left, c));
    EXPECT_TRUE(holds(*slice.right, c));
    EXPECT_FALSE(holds(*slice.left, b));
    EXPECT_FALSE(holds(*slice.right, a));
    // A sphere falling onto c at x = 25 sweeps only the left half, one at
    // x = 78 (past d, under c's slanted edge) only the right.
    for (const float x : {25.0f, 78.0f}) {
        const Vec4 p = v(x, 0.2f, 5);
        const Vec4 m = v(0, 0, -10);
        float time = 0.0f;
        Vec4 normal;
        EXPECT_TRUE(slice.find_hit(v(x - 1, -0.8f, -6), v(x + 1, 1.2f, 6), p, 1.0f, m, time, normal)) << x;
        EXPECT_NEAR(time, 0.4f, 1e-6f) << x;
    }
}

TEST(WorldSliceTree, NoTrianglesIsACheck) {
    KdTreeNode root;
    EXPECT_THAT(check_text([&] { build_kd_tree(root, v(0, 0, 0), v(1, 1, 1)); }),
                HasSubstr("Cannot build kdtree on 0 primitives"));
}

TEST(WorldSliceTree, FindHitAgreesWithBruteForceOverRandomSpheres) {
    std::mt19937 random(177);
    std::uniform_real_distribution<float> place(0.0f, 1000.0f);
    std::uniform_real_distribution<float> edge(-60.0f, 60.0f);
    std::vector<SliceTriangle> triangles;
    for (int i = 0; i < 100; ++i) {
        const Vec4 c0 = v(place(random), place(random), place(random));
        triangles.push_back(tri(c0, v(c0.x + edge(random), c0.y + edge(random), c0.z + edge(random)),
                                v(c0.x + edge(random), c0.y + edge(random), c0.z + edge(random))));
    }
    WorldSlice slice(v(0, 0, 0), v(1000, 1000, 1000), triangles);
    std::uniform_real_distribution<float> step(-100.0f, 100.0f);
    std::uniform_real_distribution<float> size(1.0f, 40.0f);
    int hits = 0;
    for (int i = 0; i < 100000; ++i) {
        const Vec4 p = v(place(random), place(random), place(random));
        const Vec4 m = v(step(random), step(random), step(random));
        const float r = size(random);
        const Vec4 lo = v(std::min(p.x, p.x + m.x) - r, std::min(p.y, p.y + m.y) - r, std::min(p.z, p.z + m.z) - r);
        const Vec4 hi = v(std::max(p.x, p.x + m.x) + r, std::max(p.y, p.y + m.y) + r, std::max(p.z, p.z + m.z) + r);
        // Every triangle whose bounds meet the sweep, each by the sphere test.
        bool brute = false;
        for (const SliceTriangle& t : triangles) {
            bool apart = false;
            for (int axis = 0; axis < 3; ++axis) {
                const auto at = [axis](const Vec4& q) { return axis == 0 ? q.x : axis == 1 ? q.y : q.z; };
                const float tlo = std::min({at(t.corner[0]), at(t.corner[1]), at(t.corner[2])});
                const float thi = std::max({at(t.corner[0]), at(t.corner[1]), at(t.corner[2])});
                apart = apart || thi < at(lo) || at(hi) < tlo;
            }
            float time;
            Vec4 normal;
            if (!apart && sphere_hits_triangle(t, p, r, m, time, normal)) {
                brute = true;
                break;
            }
        }
        float time = 0.0f;
        Vec4 normal;
        const bool found = slice.find_hit(lo, hi, p, r, m, time, normal);
        if (brute) {
            ASSERT_TRUE(found) << "sphere " << i;
        }
        if (found) {
            ++hits;
            // What it answers is one triangle's own answer.
            bool matches = false;
            for (const SliceTriangle& t : triangles) {
                float t_time;
                Vec4 t_normal;
                if (sphere_hits_triangle(t, p, r, m, t_time, t_normal) && t_time == time && same(t_normal, normal))
                    matches = true;
            }
            ASSERT_TRUE(matches) << "sphere " << i;
        }
    }
    // Both answers occur often enough to mean something.
    EXPECT_GT(hits, 500);
    EXPECT_LT(hits, 99000);
}

// ---------------------------------------------------------------- collectors

TEST(WorldSliceCollector, AreaBoundsAndFacing) {
    struct Case {
        const char* name;
        SliceTriangle t;
        bool plain;
        bool facing;
    };
    // The box is -10..10 around the origin.
    const Case cases[] = {
        {"area 0.005", tri(v(0, 0, 0), v(0.1f, 0, 0), v(0, 0.1f, 0)), false, false},
        {"area 0.02", tri(v(0, 0, 0), v(0.2f, 0, 0), v(0, 0.2f, 0)), true, true},
        {"outside the box", tri(v(20, 0, 0), v(30, 0, 0), v(20, 10, 0)), false, false},
        // Below the centre, its front facing down, away from it.
        {"back face", tri(v(-5, -5, -5), v(-5, 5, -5), v(5, -5, -5)), true, false},
        {"front face", tri(v(-5, -5, -5), v(5, -5, -5), v(-5, 5, -5)), true, true},
        // The centre on the plane counts as in front.
        {"through the centre", tri(v(-5, -5, 0), v(5, -5, 0), v(-5, 5, 0)), true, true},
    };
    for (const Case& c : cases) {
        SliceCollector plain(v(-10, -10, -10), v(10, 10, 10), true);
        SliceCollector facing(v(-10, -10, -10), v(10, 10, 10), false);
        plain.offer(c.t);
        facing.offer(c.t);
        EXPECT_EQ(plain.triangles().size(), c.plain ? 1u : 0u) << c.name;
        EXPECT_EQ(facing.triangles().size(), c.facing ? 1u : 0u) << c.name;
    }
}

TEST(WorldSliceCollector, SaysStopAtAHundred) {
    SliceCollector collector(v(-10, -10, -10), v(10, 10, 10), true);
    for (int i = 0; i < 99; ++i)
        EXPECT_FALSE(collector.offer(flat(0, 5)));
    EXPECT_TRUE(collector.offer(flat(0, 5)));
    EXPECT_EQ(collector.triangles().size(), 100u);
}

// ---------------------------------------------------------------- mesh readers

struct HandMesh {
    std::vector<float> vertices;
    std::vector<uint32_t> indices32;
    std::vector<uint16_t> indices16;
    BoxQueryMesh view(int32_t format, uint32_t stride) const {
        BoxQueryMesh mesh;
        mesh.vertex_base = vertices.data();
        mesh.vertex_stride = 12;
        mesh.vertex_count = static_cast<uint32_t>(vertices.size() / 3);
        mesh.index_format = format;
        mesh.triangle_stride = stride;
        if (format == NX_FORMAT_INT) {
            mesh.triangle_base = indices32.data();
            mesh.triangle_count = static_cast<uint32_t>(indices32.size() / 3);
        } else {
            mesh.triangle_base = indices16.data();
            mesh.triangle_count = static_cast<uint32_t>(indices16.size() / 3);
        }
        return mesh;
    }
};

// Four vertices in metres: a unit square at z = 0.
HandMesh square() {
    HandMesh m;
    m.vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    m.indices32 = {0, 1, 2, 1, 3, 2};
    m.indices16 = {0, 1, 2, 1, 3, 2};
    return m;
}

TEST(WorldSliceMesh, ThirtyTwoBitIndicesReadInCentimetresThroughTheShapeMatrix) {
    const HandMesh m = square();
    SliceCollector collector(v(-1000, -1000, -1000), v(1000, 1000, 1000), true);
    int32_t budget = 0;
    const kvl::Matrix4 moved = kvl::Matrix4::from_rotation_position(kvl::GQuat(), kvl::Vector3(5, 0, 0));
    collect_mesh_triangles(m.view(NX_FORMAT_INT, 12), moved, collector, budget);
    EXPECT_EQ(budget, 2);
    ASSERT_EQ(collector.triangles().size(), 2u);
    EXPECT_TRUE(same(collector.triangles()[0], tri(v(5, 0, 0), v(105, 0, 0), v(5, 100, 0))));
    EXPECT_TRUE(same(collector.triangles()[1], tri(v(105, 0, 0), v(105, 100, 0), v(5, 100, 0))));
}

TEST(WorldSliceMesh, UnindexedVerticesGoThreeByThree) {
    HandMesh m = square();
    BoxQueryMesh view = m.view(NX_FORMAT_SHORT, 6);
    view.triangle_base = nullptr;
    SliceCollector collector(v(-1000, -1000, -1000), v(1000, 1000, 1000), true);
    int32_t budget = 1999;
    collect_mesh_triangles(view, kvl::Matrix4::identity(), collector, budget);
    // Four vertices make one triangle, within the one left of the budget.
    EXPECT_EQ(budget, 2000);
    ASSERT_EQ(collector.triangles().size(), 1u);
    EXPECT_TRUE(same(collector.triangles()[0], tri(v(0, 0, 0), v(100, 0, 0), v(0, 100, 0))));
}

TEST(WorldSliceMesh, ADamagedIndexTableLosesOnlyItsTriangles) {
    HandMesh m = square();
    m.indices16 = {0, 1, 2, 1, 4, 2, 1, 3, 2};
    m.indices32 = {0, 1, 2, 1, 4, 2, 1, 3, 2};
    for (const auto& [format, stride] : {std::pair{NX_FORMAT_SHORT, 6u}, std::pair{NX_FORMAT_INT, 12u}}) {
        SliceCollector collector(v(-1000, -1000, -1000), v(1000, 1000, 1000), true);
        int32_t budget = 0;
        collect_mesh_triangles(m.view(format, stride), kvl::Matrix4::identity(), collector, budget);
        EXPECT_EQ(budget, 3);
        ASSERT_EQ(collector.triangles().size(), 2u);
        EXPECT_TRUE(same(collector.triangles()[1], tri(v(100, 0, 0), v(100, 100, 0), v(0, 100, 0))));
    }
}

TEST(WorldSliceMesh, EachCheckOfTheMeshData) {
    const HandMesh m = square();
    struct Case {
        BoxQueryMesh view;
        const char* check;
    };
    BoxQueryMesh no_vertices = m.view(NX_FORMAT_SHORT, 6);
    no_vertices.vertex_base = nullptr;
    const Case cases[] = {
        {no_vertices, "vertices"},
        {m.view(NX_FORMAT_BYTE, 3), "index_format == NX_FORMAT_SHORT || index_format == NX_FORMAT_INT"},
        {m.view(NX_FORMAT_INT, 8), "index_format != NX_FORMAT_INT || triangle_stride == 4*3"},
        {m.view(NX_FORMAT_SHORT, 8), "index_format != NX_FORMAT_SHORT || triangle_stride == 2*3"},
    };
    for (const Case& c : cases) {
        SliceCollector collector(v(-1000, -1000, -1000), v(1000, 1000, 1000), true);
        int32_t budget = 0;
        EXPECT_THAT(check_text([&] { collect_mesh_triangles(c.view, kvl::Matrix4::identity(), collector, budget); }),
                    HasSubstr(c.check));
    }
}

// ---------------------------------------------------------------- slices and the slicer

TEST(WorldSliceCounts, ReleasingBelowZeroAndClearingAHeldSliceAreChecks) {
    WorldSlice slice(v(0, 0, 0), v(10, 10, 10), {flat(0, 5)});
    EXPECT_EQ(slice.refcount(), 1);
    EXPECT_TRUE(slice.release());
    EXPECT_THAT(check_text([&] { slice.release(); }), HasSubstr("_refcount >= 0"));
    EXPECT_THAT(check_text([&] { slice.age(1.0f); }), HasSubstr("_refcount == 0"));
}

// A Bullet world through the physics layer; metres in, centimetres out.
class WorldSlicerWorld : public ::testing::Test {
protected:
    WorldSlicerWorld() {
        stack.start(true);
        slicer.set_physics_scene(stack.scene.get());
    }
    ~WorldSlicerWorld() override {
        // Everything handed out goes back before the slicer is cleared.
        for (WorldSlice* slice : held)
            slice->release();
        slicer.clear();
    }
    // A static actor over a mesh cooked from metres, at the origin.
    NxActor* mesh(const std::vector<kvl::Vector3>& points, const std::vector<uint16_t>& indices) {
        NxTriangleMesh* cooked =
            stack.physics->cook_triangle_mesh(points, static_cast<uint32_t>(indices.size()), indices.data());
        EXPECT_NE(cooked, nullptr);
        NxTriangleMeshShapeDesc shape;
        shape.meshData = cooked;
        return stack.actor(NxVec3(), shape, 0.0f);
    }
    // A cube around centre (centimetres), half edge h.
    WorldSlice* get(const Vec4& centre, float h, bool plain = true) {
        WorldSlice* slice = slicer.get(v(centre.x - h, centre.y - h, centre.z - h),
                                       v(centre.x + h, centre.y + h, centre.z + h), plain);
        held.push_back(slice);
        return slice;
    }
    void release(WorldSlice* slice) {
        held.erase(std::find(held.begin(), held.end(), slice));
        slice->release();
    }

    physics_test::PhysicsStack stack;
    WorldSlicer slicer;
    std::vector<WorldSlice*> held;
};

// A small triangle (10 cm legs) at (x, y, z) metres.
void add_small(std::vector<kvl::Vector3>& points, std::vector<uint16_t>& indices, float x, float y, float z) {
    const auto base = static_cast<uint16_t>(points.size());
    points.push_back({x, y, z});
    points.push_back({x + 0.1f, y, z});
    points.push_back({x, y + 0.1f, z});
    indices.insert(indices.end(), {base, static_cast<uint16_t>(base + 1), static_cast<uint16_t>(base + 2)});
}

TEST_F(WorldSlicerWorld, TheMeshAfterABoxIsReadOnlyAsFarAsTheBudgetLeft) {
    // The box is found first and counts 8: of the mesh, triangles 0 to 1991.
    stack.box(NxVec3(0, 0, -1.5f), NxVec3(0.6f, 0.6f, 0.6f));
    std::vector<kvl::Vector3> points;
    std::vector<uint16_t> indices;
    for (int t = 0; t < 3000; ++t) {
        if (t == 1991)
            add_small(points, indices, 0.0f, 0.0f, 0.2f);
        else if (t == 1992)
            add_small(points, indices, 0.0f, 0.0f, 0.4f);
        else
            add_small(points, indices, 5.0f + 0.001f * static_cast<float>(t), 0.0f, 0.0f);
    }
    mesh(points, indices);
    WorldSlice* slice = get(v(0, 0, 0), 100.0f);
    ASSERT_NE(slice, &slicer.empty_slice());
    EXPECT_TRUE(holds(*slice, tri(v(0, 0, 20), v(10, 0, 20), v(0, 10, 20))));
    EXPECT_FALSE(holds(*slice, tri(v(0, 0, 40), v(10, 0, 40), v(0, 10, 40))));
    // The box's top at z = -90 cm and its four sides reach into the
    // request, its bottom does not: ten of its triangles, and the mesh's one.
    int box_triangles = 0;
    for (const SliceTriangle& t : distinct(*slice))
        box_triangles += t.corner[0].z < -80.0f ? 1 : 0;
    EXPECT_EQ(box_triangles, 10);
    EXPECT_EQ(slice->triangle_count(), 11u);
}

TEST_F(WorldSlicerWorld, NoSliceHoldsMoreThanAHundred) {
    std::vector<kvl::Vector3> points;
    std::vector<uint16_t> indices;
    for (int t = 0; t < 300; ++t)
        add_small(points, indices, -0.5f + 0.003f * static_cast<float>(t), 0.0f, 0.0f);
    mesh(points, indices);
    WorldSlice* slice = get(v(0, 0, 0), 100.0f);
    EXPECT_EQ(slice->triangle_count(), 100u);
    EXPECT_EQ(distinct(*slice).size(), 100u);
    EXPECT_EQ(slicer.total_triangles(), 100u);
}

TEST_F(WorldSlicerWorld, ShapePosesPlaceTheBoxAndSkippedBodiesGiveNothing) {
    // A box of half edge 0.5 m on a shape 1 m above an actor at x = 2 m.
    NxBoxShapeDesc shape;
    shape.dimensions = NxVec3(0.5f, 0.5f, 0.5f);
    shape.localPose.t = NxVec3(0, 0, 1);
    stack.actor(NxVec3(2, 0, 0), shape, 0.0f);
    WorldSlice* slice = get(v(200, 0, 100), 100.0f);
    ASSERT_EQ(slice->triangle_count(), 12u);
    EXPECT_TRUE(near(slice->bounds_min(), v(150, -50, 50)));
    EXPECT_TRUE(near(slice->bounds_max(), v(250, 50, 150)));
    // A dynamic box gives nothing.
    stack.actor(NxVec3(-3, 0, 0), shape, 1.0f);
    EXPECT_EQ(get(v(-300, 0, 100), 100.0f), &slicer.empty_slice());
}

TEST(WorldSliceBodies, NoCollisionAndDynamicBodiesGiveNoTriangles) {
    struct Case {
        const char* name;
        uint32_t flags;
        int32_t kind;
        size_t triangles;
    };
    const Case cases[] = {{"fixed", 0x2, BOX_QUERY_STATIC, 12},      {"keyframed", 0x1322, BOX_QUERY_KINEMATIC, 12},
                          {"no collision", 0x8, BOX_QUERY_STATIC, 0}, {"dynamic", 0x0, BOX_QUERY_DYNAMIC, 0}};
    for (const Case& c : cases) {
        BoxQueryShape box;
        box.type = NX_SHAPE_BOX;
        box.half_extents = {0.5f, 0.5f, 0.5f};
        BoxQueryBody body;
        body.flags = c.flags;
        body.kind = c.kind;
        body.shapes = {box};
        SliceCollector collector(v(-100, -100, -100), v(100, 100, 100), true);
        collect_body_triangles({body}, collector);
        EXPECT_EQ(collector.triangles().size(), c.triangles) << c.name;
    }
}

TEST_F(WorldSlicerWorld, FacingAndPlainDifferOnABackFace) {
    // One triangle at z = -50 cm whose front faces down, away from the centre.
    std::vector<kvl::Vector3> points{{-0.3f, -0.3f, -0.5f}, {-0.3f, 0.3f, -0.5f}, {0.3f, -0.3f, -0.5f}};
    mesh(points, {0, 1, 2});
    EXPECT_EQ(get(v(0, 0, 0), 100.0f, false), &slicer.empty_slice());
    WorldSlice* plain = get(v(0, 0, 0), 100.0f, true);
    ASSERT_NE(plain, &slicer.empty_slice());
    EXPECT_EQ(plain->triangle_count(), 1u);
}

TEST_F(WorldSlicerWorld, SharingAboveSeventyPercentTheEmptySliceAndExpiry) {
    stack.box(NxVec3(0, 0, 0), NxVec3(5, 5, 0.1f));
    WorldSlice* first = get(v(0, 0, 0), 100.0f);
    ASSERT_NE(first, &slicer.empty_slice());
    const uint32_t count = first->triangle_count();
    // 80 % of the new box inside the first: shared.
    EXPECT_EQ(get(v(40, 0, 0), 100.0f), first);
    EXPECT_EQ(first->refcount(), 2);
    // 65 %: a slice of its own.
    WorldSlice* second = get(v(70, 0, 0), 100.0f);
    EXPECT_NE(second, first);
    EXPECT_EQ(slicer.slices().size(), 2u);
    EXPECT_EQ(slicer.total_triangles(), count + second->triangle_count());

    // Empty space: the empty slice, counted, never deleted.
    const int32_t empty_count = slicer.empty_slice().refcount();
    WorldSlice* empty = get(v(5000, 0, 0), 100.0f);
    EXPECT_EQ(empty, &slicer.empty_slice());
    EXPECT_EQ(empty->refcount(), empty_count + 1);
    release(empty);
    slicer.update(100.0f);
    EXPECT_EQ(slicer.empty_slice().refcount(), empty_count);

    // The second's last holder goes: it lives through 5 s, not beyond.
    release(second);
    slicer.update(2.5f);
    slicer.update(2.5f);
    EXPECT_EQ(slicer.slices().size(), 2u);
    slicer.update(0.01f);
    ASSERT_EQ(slicer.slices().size(), 1u);
    EXPECT_EQ(slicer.slices()[0].get(), first);
    EXPECT_EQ(slicer.total_triangles(), count);
    // A held slice does not age.
    EXPECT_EQ(first->idle_time(), 0.0f);
}

TEST_F(WorldSlicerWorld, AboveAThousandTrianglesEveryRequestGetsTheEmptySliceUntilOneExpires) {
    // Ten clusters of 100 small triangles 3 m apart, one of a single
    // triangle, one of five.
    std::vector<kvl::Vector3> points;
    std::vector<uint16_t> indices;
    for (int k = 0; k < 10; ++k)
        for (int t = 0; t < 100; ++t)
            add_small(points, indices, 3.0f * static_cast<float>(k) + 0.005f * static_cast<float>(t), 0.0f, 0.0f);
    add_small(points, indices, 30.0f, 0.0f, 0.0f);
    for (int t = 0; t < 5; ++t)
        add_small(points, indices, 33.0f + 0.01f * static_cast<float>(t), 0.0f, 0.0f);
    mesh(points, indices);
    for (int k = 0; k < 10; ++k)
        ASSERT_EQ(get(v(300.0f * static_cast<float>(k), 0, 0), 80.0f)->triangle_count(), 100u) << k;
    EXPECT_EQ(slicer.total_triangles(), 1000u);
    WorldSlice* single = get(v(3000, 0, 0), 80.0f);
    ASSERT_EQ(single->triangle_count(), 1u);
    EXPECT_EQ(slicer.total_triangles(), 1001u);
    EXPECT_EQ(get(v(3300, 0, 0), 80.0f), &slicer.empty_slice());
    EXPECT_EQ(get(v(3300, 0, 0), 80.0f), &slicer.empty_slice());
    release(single);
    slicer.update(5.5f);
    EXPECT_EQ(slicer.total_triangles(), 1000u);
    EXPECT_EQ(get(v(3300, 0, 0), 80.0f)->triangle_count(), 5u);
}

TEST_F(WorldSlicerWorld, ClearingWithAHeldSliceIsACheck) {
    stack.box(NxVec3(0, 0, 0), NxVec3(1, 1, 1));
    WorldSlice* slice = get(v(0, 0, 0), 150.0f);
    ASSERT_NE(slice, &slicer.empty_slice());
    EXPECT_THAT(check_text([&] { slicer.clear(); }),
                HasSubstr("Unable to clear WorldSlicer; there is still a slice left with references to it"));
}

} // namespace effects_tng::world_slicer_test
