// Ray and volume queries of the world: rays per second (closest hit and all
// hits) on a 100,000-triangle level through RaycastQuery beside Bullet's own
// rayTest on the same query world; sphere casts beside its convexSweepTest;
// and a sphere search for units over 5,000 units in 64 slots by the physics
// path, the slot path and a plain loop over the units. One run gives the
// figures side by side.
#include "physics/bodies/body.h"
#include "physics/bodies/body_builder.h"
#include "physics/queries/body_finder.h"
#include "physics/physics.h"
#include "physics/physicssettings.h"
#include "physics/queries/raycast_query.h"
#include "physics/scene.h"
#include "world/unit.h"
#include "world/unit_database.h"
#include "world/unit_manager.h"
#include "world/world.h"

#include "platform/physics/memory_streams.h"
#include "platform/physics/nx_bullet.h"
#include "platform/physics/nx_cooking.h"

#include "korvelx/scene/model.h"
#include "korvelx/utility/files/disk_filesystem.h"

#include "rolling_level_world.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

const bool raycast_bench_smoke = std::getenv("KVL_BENCH_SMOKE") != nullptr;
// 2 × side² triangles: 224² × 2 = 100,352.
const int kLevelSide = raycast_bench_smoke ? 40 : 224;
const int kRays = raycast_bench_smoke ? 200 : 20000;
const int kUnits = raycast_bench_smoke ? 500 : 5000;

struct BenchRay {
    kvl::Vector3 from, to;
};

std::vector<BenchRay> raycast_bench_rays(const bench_level::RollingLevelWorld& game) {
    std::vector<BenchRay> rays;
    for (int i = 0; i < kRays; ++i) {
        const kvl::Vector3 from(bench_level::draw() * game.extent(), bench_level::draw() * game.extent(), 300.0f);
        const kvl::Vector3 to(bench_level::draw() * game.extent(), bench_level::draw() * game.extent(), -300.0f);
        rays.push_back({from, to});
    }
    return rays;
}

btVector3 raycast_bench_bt(const kvl::Vector3& v) { return btVector3(v.x * 0.01f, v.y * 0.01f, v.z * 0.01f); }

void RaycastQuery_RaysBesideRawRayTest(benchmark::State& state) {
    bench_level::RollingLevelWorld game("raycast_bench", kLevelSide);
    const std::vector<BenchRay> rays = raycast_bench_rays(game);
    btCollisionWorld& raw = game.world->physics_scene()->scene()->impl().queryWorld;
    double closest_seconds = 0.0, all_seconds = 0.0, raw_closest_seconds = 0.0, raw_all_seconds = 0.0;
    int hits = 0, raw_hits = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (const BenchRay& ray : rays) {
            RaycastQuery query;
            hits += query.cast(ray.from, ray.to).hit;
        }
        closest_seconds += bench_level::seconds_since(start);
        start = std::chrono::steady_clock::now();
        for (const BenchRay& ray : rays) {
            RaycastQuery query;
            query._all_hits = true;
            query.cast(ray.from, ray.to);
            benchmark::DoNotOptimize(query._hits.size());
        }
        all_seconds += bench_level::seconds_since(start);
        start = std::chrono::steady_clock::now();
        for (const BenchRay& ray : rays) {
            btCollisionWorld::ClosestRayResultCallback closest(raycast_bench_bt(ray.from), raycast_bench_bt(ray.to));
            raw.rayTest(raycast_bench_bt(ray.from), raycast_bench_bt(ray.to), closest);
            raw_hits += closest.hasHit();
        }
        raw_closest_seconds += bench_level::seconds_since(start);
        start = std::chrono::steady_clock::now();
        for (const BenchRay& ray : rays) {
            btCollisionWorld::AllHitsRayResultCallback all(raycast_bench_bt(ray.from), raycast_bench_bt(ray.to));
            raw.rayTest(raycast_bench_bt(ray.from), raycast_bench_bt(ray.to), all);
            benchmark::DoNotOptimize(all.m_hitFractions.size());
        }
        raw_all_seconds += bench_level::seconds_since(start);
    }
    const double n = static_cast<double>(rays.size()) * static_cast<double>(state.iterations());
    state.counters["query_closest_rays_per_s"] = n / closest_seconds;
    state.counters["query_all_rays_per_s"] = n / all_seconds;
    state.counters["raw_closest_rays_per_s"] = n / raw_closest_seconds;
    state.counters["raw_all_rays_per_s"] = n / raw_all_seconds;
    state.counters["query_hits"] = hits;
    state.counters["raw_hits"] = raw_hits;
}
BENCHMARK(RaycastQuery_RaysBesideRawRayTest)->Unit(benchmark::kMillisecond)->Iterations(1);

void RaycastQuery_SphereCastsBesideRawSweep(benchmark::State& state) {
    bench_level::RollingLevelWorld game("raycast_bench", kLevelSide);
    // Sweeps through the level's triangles cost far more than rays: a tenth
    // of the rays.
    std::vector<BenchRay> rays = raycast_bench_rays(game);
    rays.resize(rays.size() / 10);
    btCollisionWorld& raw = game.world->physics_scene()->scene()->impl().queryWorld;
    const btSphereShape sphere(0.2f);
    double query_seconds = 0.0, raw_seconds = 0.0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (const BenchRay& ray : rays) {
            RaycastQuery query;
            query._sphere_cast_radius = 20.0f;
            benchmark::DoNotOptimize(query.cast(ray.from, ray.to).hit);
        }
        query_seconds += bench_level::seconds_since(start);
        start = std::chrono::steady_clock::now();
        for (const BenchRay& ray : rays) {
            const btTransform from(btQuaternion::getIdentity(), raycast_bench_bt(ray.from));
            const btTransform to(btQuaternion::getIdentity(), raycast_bench_bt(ray.to));
            btCollisionWorld::ClosestConvexResultCallback closest(from.getOrigin(), to.getOrigin());
            raw.convexSweepTest(&sphere, from, to, closest);
            benchmark::DoNotOptimize(closest.hasHit());
        }
        raw_seconds += bench_level::seconds_since(start);
    }
    const double n = static_cast<double>(rays.size()) * static_cast<double>(state.iterations());
    state.counters["query_sphere_casts_per_s"] = n / query_seconds;
    state.counters["raw_sweeps_per_s"] = n / raw_seconds;
}
BENCHMARK(RaycastQuery_SphereCastsBesideRawSweep)->Unit(benchmark::kMillisecond)->Iterations(1);

// Units within 500 cm of 200 points: the physics scene's box query, the
// slot lists, and a plain loop over all units.
void BodyFinder_FindUnitsSphere(benchmark::State& state) {
    bench_level::RollingLevelWorld game("raycast_bench", kLevelSide);
    game.spawn_units(kUnits);
    std::vector<kvl::Vector3> centres;
    for (int i = 0; i < 200; ++i)
        centres.emplace_back(bench_level::draw() * game.extent(), bench_level::draw() * game.extent(), 200.0f);
    double physics_seconds = 0.0, slot_seconds = 0.0, loop_seconds = 0.0;
    size_t physics_found = 0, slot_found = 0, loop_found = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (const kvl::Vector3& centre : centres) {
            std::vector<Unit*> found;
            kvl::VectorCollector<Unit*> into(found);
            BodyFinder finder;
            finder._force_physics = true;
            finder.set_sphere(centre, 500.0f);
            finder.find_units(into);
            physics_found += found.size();
        }
        physics_seconds += bench_level::seconds_since(start);
        start = std::chrono::steady_clock::now();
        for (const kvl::Vector3& centre : centres) {
            std::vector<Unit*> found;
            kvl::VectorCollector<Unit*> into(found);
            BodyFinder finder;
            finder.set_sphere(centre, 500.0f);
            finder.find_units(into);
            slot_found += found.size();
        }
        slot_seconds += bench_level::seconds_since(start);
        start = std::chrono::steady_clock::now();
        for (const kvl::Vector3& centre : centres) {
            std::vector<Unit*> found;
            for (Unit* unit : game.units)
                if ((unit->position() - centre).lensqr() <= 500.0f * 500.0f)
                    found.push_back(unit);
            loop_found += found.size();
        }
        loop_seconds += bench_level::seconds_since(start);
    }
    const double n = static_cast<double>(centres.size()) * static_cast<double>(state.iterations());
    state.counters["physics_us_per_query"] = physics_seconds / n * 1e6;
    state.counters["slot_us_per_query"] = slot_seconds / n * 1e6;
    state.counters["loop_us_per_query"] = loop_seconds / n * 1e6;
    state.counters["physics_found"] = static_cast<double>(physics_found);
    state.counters["slot_found"] = static_cast<double>(slot_found);
    state.counters["loop_found"] = static_cast<double>(loop_found);
}
BENCHMARK(BodyFinder_FindUnitsSphere)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
