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
constexpr float kCell = 50.0f; // cm

double raycast_bench_seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

uint32_t raycast_bench_state = 1;
float raycast_bench_draw() {
    raycast_bench_state = raycast_bench_state * 1664525u + 1013904223u;
    return static_cast<float>(raycast_bench_state) * 2.3283064e-10f;
}

// A world with one unit type per slot, its physics scene, a rolling level
// mesh owned by one body, and units with a small sphere body each.
class RaycastBenchWorld {
public:
    RaycastBenchWorld() {
        folder = std::filesystem::temp_directory_path() /
                 ("kvl_raycast_bench_" + std::to_string(static_cast<long>(::getpid())));
        std::filesystem::create_directories(folder / "units");
        for (int slot = 0; slot < 64; ++slot)
            std::ofstream(folder / "units" / ("slot" + std::to_string(slot) + ".xml"))
                << "<unit slot=\"" << slot << "\"/>";
        kvl::DiskFileSystem files(folder.string());
        database.load(files, "units/");
        settings = std::make_unique<PhysicsSettings>();
        physics = std::make_unique<Physics>();
        world = std::make_unique<World>("world\\", &database);
        make_level();
    }
    ~RaycastBenchWorld() {
        world.reset();
        builders.clear();
        objects.clear();
        physics.reset();
        settings.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    float extent() const { return kLevelSide * kCell; }
    float height(float x, float y) const { return 40.0f * std::sin(x * 0.01f) * std::cos(y * 0.013f); }

    // A body of one sphere of 20 cm on an empty model at the position.
    ps3_name_collision::Body& sphere_body(Unit* unit, const kvl::Vector3& at) {
        objects.push_back(std::make_unique<kvl::Model>());
        kvl::BoundingVolume bounds;
        bounds.min = {-20, -20, -20};
        bounds.max = {20, 20, 20};
        bounds.radius = 20.0f;
        bounds.flags = kvl::BoundingVolume::BOX_VALID | kvl::BoundingVolume::SPHERE_VALID;
        objects.back()->set_bounding_volume(bounds);
        objects.back()->set_local_position(at);
        objects.back()->update_world_transform();
        auto builder = std::make_unique<BodyBuilder>();
        builder->set_frame(objects.back()->world_transform());
        ShapeTemplate shape;
        shape.type = ShapeType::SPHERE;
        shape.mass = 1.0f;
        builder->add_shape(*objects.back(), shape, no_cooked_file);
        BodyTemplate t;
        t.motion_type = 0;
        auto body = std::make_unique<ps3_name_collision::Body>(world->physics_scene(), builder.get(), t,
                                                               objects.back().get(), false);
        builders.push_back(std::move(builder));
        ps3_name_collision::Body& made = *body;
        unit->add_body(std::move(body));
        made.set_enabled_bits(ps3_name_collision::Body::ENABLE_SCRIPT, true, true);
        return made;
    }

    void spawn_units(int count) {
        for (int i = 0; i < count; ++i) {
            const kvl::Vector3 at(raycast_bench_draw() * extent(), raycast_bench_draw() * extent(), 200.0f);
            Unit* unit = world->unit_manager().spawn_unit(nullptr, kvl::idstring(("slot" + std::to_string(i % 64)).c_str()),
                                                          at, kvl::GQuat(), false, -1);
            sphere_body(unit, at);
            units.push_back(unit);
        }
    }

    std::filesystem::path folder;
    UnitDatabase database;
    std::unique_ptr<PhysicsSettings> settings;
    std::unique_ptr<Physics> physics;
    std::unique_ptr<World> world;
    kvl::Archive no_cooked_file;
    std::vector<std::unique_ptr<kvl::Model>> objects;
    std::vector<std::unique_ptr<BodyBuilder>> builders;
    std::vector<Unit*> units;
    NxActor* level = nullptr;

private:
    // The level: a height field of quads as one cooked mesh; its actor
    // reports the level unit's body.
    void make_level() {
        std::vector<NxVec3> points;
        std::vector<NxU32> indices;
        const int n = kLevelSide + 1;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                points.push_back(NxVec3(x * kCell * 0.01f, y * kCell * 0.01f, height(x * kCell, y * kCell) * 0.01f));
        for (int y = 0; y < kLevelSide; ++y)
            for (int x = 0; x < kLevelSide; ++x) {
                const NxU32 a = static_cast<NxU32>(y * n + x), b = a + 1, c = a + static_cast<NxU32>(n), d = c + 1;
                indices.insert(indices.end(), {a, b, d, a, d, c});
            }
        NxTriangleMeshDesc mesh;
        mesh.numVertices = static_cast<NxU32>(points.size());
        mesh.numTriangles = static_cast<NxU32>(indices.size() / 3);
        mesh.pointStrideBytes = sizeof(NxVec3);
        mesh.triangleStrideBytes = 3 * sizeof(NxU32);
        mesh.points = points.data();
        mesh.triangles = indices.data();
        NxInitCooking();
        MemoryWriteBuffer cooked;
        NxCookTriangleMesh(mesh, cooked);
        NxCloseCooking();
        MemoryReadBuffer stream(cooked.data(), cooked.size());
        Unit* owner = world->unit_manager().spawn_unit(nullptr, kvl::idstring("slot1"), kvl::Vector3(), kvl::GQuat(),
                                                       false, -1);
        ps3_name_collision::Body& body = sphere_body(owner, kvl::Vector3(-1000, -1000, -1000));
        NxTriangleMeshShapeDesc shape;
        shape.meshData = physics->sdk()->createTriangleMesh(stream);
        // Filtered as the body's own shapes are.
        shape.groupsMask = body.actor()->getShapes()[0]->getGroupsMask();
        NxActorDesc desc;
        desc.shapes.push_back(&shape);
        level = world->physics_scene()->scene()->createActor(desc);
        level->userData = &body;
    }
};

struct BenchRay {
    kvl::Vector3 from, to;
};

std::vector<BenchRay> raycast_bench_rays(const RaycastBenchWorld& game) {
    std::vector<BenchRay> rays;
    for (int i = 0; i < kRays; ++i) {
        const kvl::Vector3 from(raycast_bench_draw() * game.extent(), raycast_bench_draw() * game.extent(), 300.0f);
        const kvl::Vector3 to(raycast_bench_draw() * game.extent(), raycast_bench_draw() * game.extent(), -300.0f);
        rays.push_back({from, to});
    }
    return rays;
}

btVector3 raycast_bench_bt(const kvl::Vector3& v) { return btVector3(v.x * 0.01f, v.y * 0.01f, v.z * 0.01f); }

void RaycastQuery_RaysBesideRawRayTest(benchmark::State& state) {
    RaycastBenchWorld game;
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
        closest_seconds += raycast_bench_seconds(start);
        start = std::chrono::steady_clock::now();
        for (const BenchRay& ray : rays) {
            RaycastQuery query;
            query._all_hits = true;
            query.cast(ray.from, ray.to);
            benchmark::DoNotOptimize(query._hits.size());
        }
        all_seconds += raycast_bench_seconds(start);
        start = std::chrono::steady_clock::now();
        for (const BenchRay& ray : rays) {
            btCollisionWorld::ClosestRayResultCallback closest(raycast_bench_bt(ray.from), raycast_bench_bt(ray.to));
            raw.rayTest(raycast_bench_bt(ray.from), raycast_bench_bt(ray.to), closest);
            raw_hits += closest.hasHit();
        }
        raw_closest_seconds += raycast_bench_seconds(start);
        start = std::chrono::steady_clock::now();
        for (const BenchRay& ray : rays) {
            btCollisionWorld::AllHitsRayResultCallback all(raycast_bench_bt(ray.from), raycast_bench_bt(ray.to));
            raw.rayTest(raycast_bench_bt(ray.from), raycast_bench_bt(ray.to), all);
            benchmark::DoNotOptimize(all.m_hitFractions.size());
        }
        raw_all_seconds += raycast_bench_seconds(start);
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
    RaycastBenchWorld game;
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
        query_seconds += raycast_bench_seconds(start);
        start = std::chrono::steady_clock::now();
        for (const BenchRay& ray : rays) {
            const btTransform from(btQuaternion::getIdentity(), raycast_bench_bt(ray.from));
            const btTransform to(btQuaternion::getIdentity(), raycast_bench_bt(ray.to));
            btCollisionWorld::ClosestConvexResultCallback closest(from.getOrigin(), to.getOrigin());
            raw.convexSweepTest(&sphere, from, to, closest);
            benchmark::DoNotOptimize(closest.hasHit());
        }
        raw_seconds += raycast_bench_seconds(start);
    }
    const double n = static_cast<double>(rays.size()) * static_cast<double>(state.iterations());
    state.counters["query_sphere_casts_per_s"] = n / query_seconds;
    state.counters["raw_sweeps_per_s"] = n / raw_seconds;
}
BENCHMARK(RaycastQuery_SphereCastsBesideRawSweep)->Unit(benchmark::kMillisecond)->Iterations(1);

// Units within 500 cm of 200 points: the physics scene's box query, the
// slot lists, and a plain loop over all units.
void BodyFinder_FindUnitsSphere(benchmark::State& state) {
    RaycastBenchWorld game;
    game.spawn_units(kUnits);
    std::vector<kvl::Vector3> centres;
    for (int i = 0; i < 200; ++i)
        centres.emplace_back(raycast_bench_draw() * game.extent(), raycast_bench_draw() * game.extent(), 200.0f);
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
        physics_seconds += raycast_bench_seconds(start);
        start = std::chrono::steady_clock::now();
        for (const kvl::Vector3& centre : centres) {
            std::vector<Unit*> found;
            kvl::VectorCollector<Unit*> into(found);
            BodyFinder finder;
            finder.set_sphere(centre, 500.0f);
            finder.find_units(into);
            slot_found += found.size();
        }
        slot_seconds += raycast_bench_seconds(start);
        start = std::chrono::steady_clock::now();
        for (const kvl::Vector3& centre : centres) {
            std::vector<Unit*> found;
            for (Unit* unit : game.units)
                if ((unit->position() - centre).lensqr() <= 500.0f * 500.0f)
                    found.push_back(unit);
            loop_found += found.size();
        }
        loop_seconds += raycast_bench_seconds(start);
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
