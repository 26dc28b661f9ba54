// The triangle finder over a rolling grid of about 10^4 and 10^5 triangles:
// building its trees, and first hits of short vertical segments beside a
// brute-force walk over every triangle with the same test and beside
// Bullet's ray test on its own tree over the same triangles. One run gives
// the four figures of each size.
#include "physics/shapes/collision_mesh_db.h"
#include "physics/trifinder/trifinder.h"

#include "../engine/application/tests/physics/trifinder/triangle_soup.h"

#include "korvelx/utility/memory/autoptr.h"

#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

namespace {

using kvl::Vector3;

// A grid of n x n cells, 10 cm each, two triangles a cell, over hills.
CollisionMeshDB::MeshGeometry* grid(int n) {
    auto height = [](int x, int y) { return 20.0f * std::sin(x * 0.1f) * std::cos(y * 0.13f); };
    std::vector<Vector3> soup;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const Vector3 a(x * 10.0f, y * 10.0f, height(x, y)), b((x + 1) * 10.0f, y * 10.0f, height(x + 1, y)),
                c(x * 10.0f, (y + 1) * 10.0f, height(x, y + 1)),
                d((x + 1) * 10.0f, (y + 1) * 10.0f, height(x + 1, y + 1));
            soup.insert(soup.end(), {a, b, c, b, d, c});
        }
    kvl_test::TriangleSoup source(soup);
    CollisionMeshDB::MeshGeometry* geometry = CollisionMeshDB::MeshGeometry::weld(source, "bench");
    kvl::AutoPtr::retain(geometry);
    kvl::release_all(kvl::deferred_release_list());
    return geometry;
}

int cells(const benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    return std::getenv("KVL_BENCH_SMOKE") ? 20 : n;
}

void BM_TriFinderBuild(benchmark::State& state) {
    CollisionMeshDB::MeshGeometry* geometry = grid(cells(state));
    for (auto _ : state) {
        TriFinder finder(*geometry);
        benchmark::DoNotOptimize(finder.trees().data());
    }
    state.counters["triangles"] = static_cast<double>(geometry->indices().count / 3);
    kvl::AutoPtr::release(geometry);
}

template <bool brute>
void segments(benchmark::State& state) {
    const int n = cells(state);
    CollisionMeshDB::MeshGeometry* geometry = grid(n);
    auto finder = std::make_unique<TriFinder>(*geometry);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> place(0.0f, n * 10.0f);
    float sum = 0.0f;
    for (auto _ : state) {
        const Vector3 from(place(random), place(random), 100.0f), to(from.x, from.y, -100.0f);
        if (brute) {
            // Every triangle, the finder's own test: a tree of one leaf.
            float best = 1.0f;
            for (int32_t t = 0; t < finder->index_count() / 3; ++t) {
                const Vector3 c0 = finder->corner(t, 0), e1 = finder->corner(t, 1) - c0, e2 = finder->corner(t, 2) - c0;
                const Vector3 d = to - from, p = kvl::cross(d, e2);
                const float det = kvl::dot(e1, p);
                if (std::fabs(det) < 1e-6f)
                    continue;
                const Vector3 s0 = from - c0, q = kvl::cross(s0, e1);
                const float u = kvl::dot(s0, p) / det, v = kvl::dot(d, q) / det, s = kvl::dot(e2, q) / det;
                if (u >= 0 && u <= 1 && v >= 0 && u + v <= 1 && s >= 0 && s < best)
                    best = s;
            }
            sum += best;
        } else {
            sum += finder->raycast_local(from, to, nullptr);
        }
    }
    benchmark::DoNotOptimize(sum);
    finder.reset();
    kvl::AutoPtr::release(geometry);
}

// Bullet's answer to the same question: the first hit along a segment of a
// triangle mesh under its own bounding-volume tree.
class FirstHit : public btTriangleRaycastCallback {
public:
    FirstHit(const btVector3& from, const btVector3& to) : btTriangleRaycastCallback(from, to) {}
    btScalar reportHit(const btVector3&, btScalar fraction, int, int) override {
        m_hitFraction = std::min(m_hitFraction, fraction);
        return m_hitFraction;
    }
};

void BM_BulletMeshSegment(benchmark::State& state) {
    const int n = cells(state);
    CollisionMeshDB::MeshGeometry* geometry = grid(n);
    auto finder = std::make_unique<TriFinder>(*geometry);
    btTriangleMesh mesh;
    for (int32_t t = 0; t < finder->index_count() / 3; ++t) {
        const Vector3 a = finder->corner(t, 0), b = finder->corner(t, 1), c = finder->corner(t, 2);
        mesh.addTriangle({a.x, a.y, a.z}, {b.x, b.y, b.z}, {c.x, c.y, c.z});
    }
    btBvhTriangleMeshShape shape(&mesh, true);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> place(0.0f, n * 10.0f);
    float sum = 0.0f;
    for (auto _ : state) {
        const btVector3 from(place(random), place(random), 100.0f), to(from.x(), from.y(), -100.0f);
        FirstHit hit(from, to);
        shape.performRaycast(&hit, from, to);
        sum += hit.m_hitFraction;
    }
    benchmark::DoNotOptimize(sum);
    state.counters["triangles"] = static_cast<double>(finder->index_count() / 3);
    finder.reset();
    kvl::AutoPtr::release(geometry);
}

void BM_TriFinderSegment(benchmark::State& state) { segments<false>(state); }
void BM_BruteForceSegment(benchmark::State& state) { segments<true>(state); }

// 71 x 71 x 2 ~ 10^4 triangles, 224 x 224 x 2 ~ 10^5.
BENCHMARK(BM_TriFinderBuild)->Arg(71)->Arg(224)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TriFinderSegment)->Arg(71)->Arg(224);
BENCHMARK(BM_BulletMeshSegment)->Arg(71)->Arg(224);
BENCHMARK(BM_BruteForceSegment)->Arg(71)->Arg(224)->Unit(benchmark::kMicrosecond);

} // namespace
BENCHMARK_MAIN();
