// The triangle finder against a brute-force search over the same mesh:
// the first hit of a segment (solved in double precision through the
// triangle's plane, independently of the finder's test) and the triangles
// whose bounds meet a box. Plus the shapes of its trees.
#include "physics/shapes/collision_mesh_db.h"
#include "physics/trifinder/trifinder.h"
#include "triangle_soup.h"

#include "korvelx/utility/log.h"
#include "korvelx/utility/memory/autoptr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <set>
#include <vector>

namespace {

using kvl::Vector3;
using kvl_test::TriangleSoup;

using Triangle = std::array<Vector3, 3>;

struct Finder {
    explicit Finder(const std::vector<Triangle>& triangles) {
        std::vector<Vector3> positions;
        for (const Triangle& t : triangles)
            positions.insert(positions.end(), t.begin(), t.end());
        TriangleSoup soup(positions);
        geometry = CollisionMeshDB::MeshGeometry::weld(soup, "test");
        finder = std::make_unique<TriFinder>(*geometry);
    }
    ~Finder() {
        finder.reset();
        kvl::release_all(kvl::deferred_release_list());
    }
    CollisionMeshDB::MeshGeometry* geometry;
    std::unique_ptr<TriFinder> finder;
};

// The segment's first hit by the plane: s = n.(c0 - f) / n.(t - f), then
// the point inside the triangle by edge tests, all in double.
double brute_hit(const std::vector<Triangle>& triangles, const Vector3& f, const Vector3& t, int* which) {
    double best = 1.0;
    *which = -1;
    for (size_t i = 0; i < triangles.size(); ++i) {
        const auto& tri = triangles[i];
        auto d3 = [](const Vector3& v) { return std::array<double, 3>{v.x, v.y, v.z}; };
        auto sub = [](std::array<double, 3> a, std::array<double, 3> b) {
            return std::array<double, 3>{a[0] - b[0], a[1] - b[1], a[2] - b[2]};
        };
        auto cross = [](std::array<double, 3> a, std::array<double, 3> b) {
            return std::array<double, 3>{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
        };
        auto dot = [](std::array<double, 3> a, std::array<double, 3> b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
        const auto c0 = d3(tri[0]), c1 = d3(tri[1]), c2 = d3(tri[2]), F = d3(f), T = d3(t);
        const auto n = cross(sub(c1, c0), sub(c2, c0));
        const double denom = dot(n, sub(T, F));
        if (std::fabs(denom) < 1e-9)
            continue;
        const double s = dot(n, sub(c0, F)) / denom;
        if (s < 0.0 || s >= best)
            continue;
        const std::array<double, 3> p{F[0] + (T[0] - F[0]) * s, F[1] + (T[1] - F[1]) * s, F[2] + (T[2] - F[2]) * s};
        const double e0 = dot(n, cross(sub(c1, c0), sub(p, c0)));
        const double e1 = dot(n, cross(sub(c2, c1), sub(p, c1)));
        const double e2 = dot(n, cross(sub(c0, c2), sub(p, c2)));
        if (e0 >= 0 && e1 >= 0 && e2 >= 0) {
            best = s;
            *which = static_cast<int>(i);
        }
    }
    return best;
}

std::vector<Triangle> random_triangles(std::mt19937& random, size_t count) {
    std::uniform_real_distribution<float> place(-1000.0f, 1000.0f), size(-30.0f, 30.0f);
    std::vector<Triangle> triangles;
    for (size_t i = 0; i < count; ++i) {
        const Vector3 c{place(random), place(random), place(random)};
        triangles.push_back({c + Vector3(size(random), size(random), size(random)),
                             c + Vector3(size(random), size(random), size(random)),
                             c + Vector3(size(random), size(random), size(random))});
    }
    return triangles;
}

class Collect : public TriangleCollector {
public:
    void add(const Vector3& a, const Vector3& b, const Vector3& c) override { got.push_back({a, b, c}); }
    std::vector<Triangle> got;
};

bool less(const Triangle& a, const Triangle& b) {
    for (int k = 0; k < 3; ++k) {
        if (a[k].x != b[k].x) return a[k].x < b[k].x;
        if (a[k].y != b[k].y) return a[k].y < b[k].y;
        if (a[k].z != b[k].z) return a[k].z < b[k].z;
    }
    return false;
}

TEST(TriFinderTest, SegmentsAndBoxesFindWhatABruteForceSearchFinds) {
    std::mt19937 random(175);
    const std::vector<Triangle> triangles = random_triangles(random, 10000);
    Finder made(triangles);
    const TriFinder& finder = *made.finder;
    std::uniform_real_distribution<float> place(-1100.0f, 1100.0f);
    int hits = 0;
    for (int i = 0; i < 300; ++i) {
        const Vector3 f{place(random), place(random), place(random)};
        const Vector3 t{place(random), place(random), place(random)};
        int which = -1;
        const double expected = brute_hit(triangles, f, t, &which);
        Vector3 normal;
        const float got = finder.raycast_local(f, t, &normal);
        EXPECT_NEAR(got, expected, 1e-4) << i;
        if (which >= 0) {
            ++hits;
            const Triangle& tri = triangles[static_cast<size_t>(which)];
            const Vector3 n = kvl::normalized_or_zero(kvl::cross(tri[1] - tri[0], tri[2] - tri[0]));
            EXPECT_NEAR(std::fabs(kvl::dot(n, normal)), 1.0f, 1e-3f) << i;
            // Turned towards the segment's start.
            EXPECT_GE(kvl::dot(normal, f - t), 0.0f) << i;
        }
    }
    EXPECT_GT(hits, 10);
    std::uniform_real_distribution<float> half(0.0f, 200.0f);
    for (int i = 0; i < 50; ++i) {
        const Vector3 c{place(random), place(random), place(random)};
        const Vector3 h{half(random), half(random), half(random)};
        const Vector3 low = c - h, high = c + h;
        std::vector<Triangle> expected;
        for (const Triangle& tri : triangles) {
            Vector3 lo = tri[0], hi = tri[0];
            for (const Vector3& p : tri) {
                lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
                hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
            }
            if (lo.x <= high.x && hi.x >= low.x && lo.y <= high.y && hi.y >= low.y && lo.z <= high.z && hi.z >= low.z)
                expected.push_back(tri);
        }
        Collect collect;
        finder.find_in_local_box(low, high, collect);
        std::sort(expected.begin(), expected.end(), less);
        std::sort(collect.got.begin(), collect.got.end(), less);
        EXPECT_EQ(collect.got, expected) << i;
    }
}

std::vector<Triangle> row_of(size_t count) {
    std::vector<Triangle> triangles;
    for (size_t i = 0; i < count; ++i) {
        const float x = static_cast<float>(i) * 10.0f;
        triangles.push_back({Vector3(x, 0, 0), Vector3(x + 5, 0, 0), Vector3(x, 5, 0)});
    }
    return triangles;
}

TEST(TriFinderTest, LeavesHoldFiftyTrianglesAtMost) {
    {
        Finder made(row_of(50));
        ASSERT_EQ(made.finder->trees().size(), 1u);
        ASSERT_EQ(made.finder->trees()[0].size(), 1u);
        EXPECT_EQ(made.finder->trees()[0][0].skip, -1);
    }
    {
        Finder made(row_of(51));
        const auto& tree = made.finder->trees()[0];
        ASSERT_EQ(tree.size(), 3u);
        EXPECT_EQ(tree[0].skip, 3);
        EXPECT_EQ(tree[1].skip, -1);
        EXPECT_EQ(tree[2].skip, -1);
        EXPECT_EQ(tree[1].end, tree[2].first);
        EXPECT_EQ(tree[0].first, 0);
        EXPECT_EQ(tree[2].end, 51);
        // The root's box holds the whole row.
        EXPECT_EQ(tree[0].min, Vector3(0, 0, 0));
        EXPECT_EQ(tree[0].max, Vector3(505, 5, 0));
    }
}

TEST(TriFinderTest, CoincidentCentresSplitOffOneTriangle) {
    // Two windings of triangles with the same bounds, so the same centre.
    std::vector<Triangle> same;
    for (int i = 0; i < 52; ++i)
        same.push_back(i % 2 ? Triangle{Vector3(0, 0, 0), Vector3(10, 0, 0), Vector3(0, 10, 10)}
                             : Triangle{Vector3(0, 0, 0), Vector3(0, 10, 0), Vector3(10, 10, 10)});
    Finder made(same);
    const auto& tree = made.finder->trees()[0];
    ASSERT_GE(tree.size(), 3u);
    EXPECT_EQ(tree[1].first, 0);
    EXPECT_EQ(tree[1].end, 1);
}

TEST(TriFinderTest, AnEmptyMeshHasOneEmptyLeafAndNoHits) {
    Finder made({});
    const auto& tree = made.finder->trees()[0];
    ASSERT_EQ(tree.size(), 1u);
    EXPECT_EQ(tree[0].skip, -1);
    EXPECT_LT(tree[0].max.x, tree[0].min.x);
    EXPECT_EQ(made.finder->raycast_local({0, 0, 10}, {0, 0, -10}, nullptr), 1.0f);
}

TEST(TriFinderTest, SegmentEdgeCases) {
    // One triangle in z = 0 over x, y in [0, 10].
    Finder made({{Vector3(0, 0, 0), Vector3(10, 0, 0), Vector3(0, 10, 0)}});
    const TriFinder& finder = *made.finder;
    Vector3 normal;
    // In its plane: no hit.
    EXPECT_EQ(finder.raycast_local({-5, 1, 0}, {15, 1, 0}, nullptr), 1.0f);
    // Starting on it: fraction 0, normal towards the start.
    EXPECT_EQ(finder.raycast_local({1, 1, 0}, {1, 1, -10}, &normal), 0.0f);
    EXPECT_NEAR(normal.z, 1.0f, 1e-6f);
    // Ending on it: fraction 1 never counts.
    EXPECT_EQ(finder.raycast_local({1, 1, 10}, {1, 1, 0}, nullptr), 1.0f);
    // From below: half way, normal turned down whatever the winding.
    EXPECT_NEAR(finder.raycast_local({1, 1, -10}, {1, 1, 10}, &normal), 0.5f, 1e-6f);
    EXPECT_NEAR(normal.z, -1.0f, 1e-6f);
}

} // namespace
