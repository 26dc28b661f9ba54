// World slices: find_hit over a slice's kd-tree beside a brute-force loop
// over the same triangles and Bullet's convex sweep of a sphere against a
// btBvhTriangleMeshShape of them; and one slice built from a request that
// inspects a whole budget of 2,000 mesh triangles of a real physics scene.
// Figures are sweeps or slices per second.
#include "particlesystem/world_slicer.h"
#include "physics/physics.h"
#include "physics/physicssettings.h"
#include "physics/scene.h"

#include "platform/physics/nx_actor.h"
#include "platform/physics/nx_meshes.h"

#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>

#include <memory>
#include <random>
#include <vector>

namespace {

using effects_tng::SliceTriangle;
using effects_tng::Vec4;
using effects_tng::WorldSlice;

constexpr int SPHERES = 4096;

struct Sweep {
    Vec4 position;
    Vec4 motion;
    Vec4 lo;
    Vec4 hi;
    float radius;
};

// 100 triangles with edges up to 60 cm in a 10 m cube, and sweeps of up
// to 1 m with radii of 1 to 40 cm through it.
struct Scene {
    Scene() {
        std::mt19937 random(177);
        std::uniform_real_distribution<float> place(0.0f, 1000.0f), edge(-60.0f, 60.0f), step(-100.0f, 100.0f),
            size(1.0f, 40.0f);
        for (int i = 0; i < 100; ++i) {
            const Vec4 c0{place(random), place(random), place(random), 0};
            triangles.push_back({{c0,
                                  {c0.x + edge(random), c0.y + edge(random), c0.z + edge(random), 0},
                                  {c0.x + edge(random), c0.y + edge(random), c0.z + edge(random), 0}}});
        }
        for (int i = 0; i < SPHERES; ++i) {
            Sweep s;
            s.position = {place(random), place(random), place(random), 0};
            s.motion = {step(random), step(random), step(random), 0};
            s.radius = size(random);
            const Vec4& p = s.position;
            const Vec4& m = s.motion;
            s.lo = {std::min(p.x, p.x + m.x) - s.radius, std::min(p.y, p.y + m.y) - s.radius,
                    std::min(p.z, p.z + m.z) - s.radius, 0};
            s.hi = {std::max(p.x, p.x + m.x) + s.radius, std::max(p.y, p.y + m.y) + s.radius,
                    std::max(p.z, p.z + m.z) + s.radius, 0};
            sweeps.push_back(s);
        }
    }
    std::vector<SliceTriangle> triangles;
    std::vector<Sweep> sweeps;
};

const Scene& scene() {
    static const Scene s;
    return s;
}

void BM_FindHitKdTree(benchmark::State& state) {
    const Scene& s = scene();
    WorldSlice slice({0, 0, 0, 0}, {1000, 1000, 1000, 0}, s.triangles);
    for (auto _ : state)
        for (const Sweep& w : s.sweeps) {
            float time;
            Vec4 normal;
            benchmark::DoNotOptimize(slice.find_hit(w.lo, w.hi, w.position, w.radius, w.motion, time, normal));
        }
    state.SetItemsProcessed(state.iterations() * SPHERES);
}
BENCHMARK(BM_FindHitKdTree);

void BM_FindHitBruteForce(benchmark::State& state) {
    const Scene& s = scene();
    for (auto _ : state)
        for (const Sweep& w : s.sweeps) {
            float time;
            Vec4 normal;
            bool hit = false;
            for (const SliceTriangle& t : s.triangles)
                if (effects_tng::sphere_hits_triangle(t, w.position, w.radius, w.motion, time, normal)) {
                    hit = true;
                    break;
                }
            benchmark::DoNotOptimize(hit);
        }
    state.SetItemsProcessed(state.iterations() * SPHERES);
}
BENCHMARK(BM_FindHitBruteForce);

void BM_BulletConvexSweep(benchmark::State& state) {
    const Scene& s = scene();
    btTriangleMesh mesh;
    for (const SliceTriangle& t : s.triangles)
        mesh.addTriangle(btVector3(t.corner[0].x, t.corner[0].y, t.corner[0].z),
                         btVector3(t.corner[1].x, t.corner[1].y, t.corner[1].z),
                         btVector3(t.corner[2].x, t.corner[2].y, t.corner[2].z));
    btBvhTriangleMeshShape shape(&mesh, true);
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btCollisionWorld world(&dispatcher, &broadphase, &configuration);
    btCollisionObject object;
    object.setCollisionShape(&shape);
    world.addCollisionObject(&object);
    world.updateAabbs();
    std::vector<std::unique_ptr<btSphereShape>> spheres;
    for (const Sweep& w : s.sweeps)
        spheres.push_back(std::make_unique<btSphereShape>(w.radius));
    for (auto _ : state)
        for (size_t i = 0; i < s.sweeps.size(); ++i) {
            const Sweep& w = s.sweeps[i];
            const btVector3 from(w.position.x, w.position.y, w.position.z);
            const btVector3 to(w.position.x + w.motion.x, w.position.y + w.motion.y, w.position.z + w.motion.z);
            btCollisionWorld::ClosestConvexResultCallback result(from, to);
            world.convexSweepTest(spheres[i].get(), btTransform(btQuaternion::getIdentity(), from),
                                  btTransform(btQuaternion::getIdentity(), to), result);
            benchmark::DoNotOptimize(result.hasHit());
        }
    world.removeCollisionObject(&object);
    state.SetItemsProcessed(state.iterations() * SPHERES);
}
BENCHMARK(BM_BulletConvexSweep);

// A request over a cooked mesh of 2,000 small triangles, all in its box:
// the whole budget inspected, 100 kept, their tree built.
void BM_SliceOfAFullBudget(benchmark::State& state) {
    auto settings = std::make_unique<PhysicsSettings>();
    auto physics = std::make_unique<Physics>();
    auto physics_scene = std::make_unique<PhysicsScene>(kvl::Vector3(100000, 100000, 100000),
                                                        kvl::Vector3(-100000, -100000, -100000));
    std::vector<kvl::Vector3> points;
    std::vector<uint16_t> indices;
    std::mt19937 random(2000);
    std::uniform_real_distribution<float> place(-0.9f, 0.8f);
    for (int t = 0; t < 2000; ++t) {
        const float x = place(random), y = place(random), z = place(random);
        const auto base = static_cast<uint16_t>(points.size());
        points.push_back({x, y, z});
        points.push_back({x + 0.1f, y, z});
        points.push_back({x, y + 0.1f, z + 0.05f});
        indices.insert(indices.end(), {base, static_cast<uint16_t>(base + 1), static_cast<uint16_t>(base + 2)});
    }
    NxTriangleMesh* mesh = physics->cook_triangle_mesh(points, static_cast<uint32_t>(indices.size()), indices.data());
    if (!mesh) {
        state.SkipWithError("the mesh did not cook");
        return;
    }
    NxTriangleMeshShapeDesc shape;
    shape.meshData = mesh;
    NxActorDesc desc;
    desc.shapes.push_back(&shape);
    physics_scene->scene()->createActor(desc);
    effects_tng::WorldSlicer slicer;
    slicer.set_physics_scene(physics_scene.get());
    for (auto _ : state) {
        WorldSlice* slice = slicer.get({-100, -100, -100, 0}, {100, 100, 100, 0}, true);
        benchmark::DoNotOptimize(slice->triangle_count());
        slice->release();
        slicer.update(10.0f);
    }
    state.SetItemsProcessed(state.iterations());
    slicer.clear();
    physics_scene.reset();
    physics.reset();
    settings.reset();
}
BENCHMARK(BM_SliceOfAFullBudget);

} // namespace

BENCHMARK_MAIN();
