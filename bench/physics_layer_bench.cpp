// The physics layer against raw Bullet on the same scene: 1,000 dynamic boxes
// dropped on a static triangle-mesh ground among 10,000 static boxes. Steps
// through the layer (simulate and fetch) beside stepSimulation, and all-hit
// rays through the layer beside rayTest.
#include "platform/physics/nx_physics.h"

#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

namespace {

const bool physics_bench_smoke = std::getenv("KVL_BENCH_SMOKE") != nullptr;
const int kDynamic = physics_bench_smoke ? 100 : 1000;
const int kStatic = physics_bench_smoke ? 1000 : 10000;
constexpr int kGrid = 100;          // ground quads per side
constexpr float kGroundSize = 200;  // metres
constexpr float kStep = 1.0f / 60.0f;

// The ground: a gently waved grid, shared by both sides.
struct Ground {
    std::vector<NxVec3> points;
    std::vector<NxU16> indices;
    Ground() {
        for (int y = 0; y <= kGrid; ++y)
            for (int x = 0; x <= kGrid; ++x) {
                const float px = x * kGroundSize / kGrid - kGroundSize / 2;
                const float py = y * kGroundSize / kGrid - kGroundSize / 2;
                points.push_back({px, py, 0.3f * std::sin(px * 0.2f) * std::cos(py * 0.2f)});
            }
        for (int y = 0; y < kGrid; ++y)
            for (int x = 0; x < kGrid; ++x) {
                const NxU16 a = NxU16(y * (kGrid + 1) + x), b = NxU16(a + 1), c = NxU16(a + kGrid + 1), d = NxU16(c + 1);
                indices.insert(indices.end(), {a, b, d, a, d, c});
            }
    }
};

const Ground& physics_bench_ground() {
    static const Ground ground;
    return ground;
}

// The statics on a grid over the ground, leaving its middle clear; the
// dynamics in a block above the middle.
const std::vector<NxVec3>& physics_bench_statics() {
    static const std::vector<NxVec3> statics = [] {
        std::vector<NxVec3> out;
        const int side = 106;
        for (int i = 0; static_cast<int>(out.size()) < kStatic && i < side * side; ++i) {
            const NxVec3 at{-95.0f + (i % side) * 1.8f, -95.0f + (i / side) * 1.8f, 0.5f};
            if (std::abs(at.x) > 12 || std::abs(at.y) > 12)
                out.push_back(at);
        }
        return out;
    }();
    return statics;
}
NxVec3 physics_bench_dynamic_at(int i) {
    return {-5.0f + (i % 10) * 1.2f, -5.0f + (i / 10 % 10) * 1.2f, 3.0f + (i / 100) * 1.2f};
}

struct LayerScene {
    NxPhysicsSDK* sdk = nullptr;
    NxScene* scene = nullptr;
    LayerScene() {
        sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION);
        NxSceneDesc desc;
        desc.gravity = {0, 0, -9.81f};
        desc.flags = 0;
        scene = sdk->createScene(desc);
        NxInitCooking();
        const Ground& ground = physics_bench_ground();
        NxTriangleMeshDesc meshDesc;
        meshDesc.numVertices = static_cast<NxU32>(ground.points.size());
        meshDesc.numTriangles = static_cast<NxU32>(ground.indices.size() / 3);
        meshDesc.pointStrideBytes = sizeof(NxVec3);
        meshDesc.triangleStrideBytes = 6;
        meshDesc.points = ground.points.data();
        meshDesc.triangles = ground.indices.data();
        meshDesc.flags = NX_MF_16_BIT_INDICES;
        MemoryWriteBuffer cooked;
        NxCookTriangleMesh(meshDesc, cooked);
        NxCloseCooking();
        MemoryReadBuffer stream(cooked.data(), cooked.size());
        NxTriangleMeshShapeDesc groundShape;
        groundShape.meshData = sdk->createTriangleMesh(stream);
        NxActorDesc groundActor;
        groundActor.shapes.push_back(&groundShape);
        scene->createActor(groundActor);
        NxBoxShapeDesc box;
        box.dimensions = {0.5f, 0.5f, 0.5f};
        NxActorDesc actor;
        actor.shapes.push_back(&box);
        for (const NxVec3& at : physics_bench_statics()) {
            actor.globalPose.t = at;
            scene->createActor(actor);
        }
        NxBodyDesc body;
        body.mass = 1;
        actor.body = &body;
        for (int i = 0; i < kDynamic; ++i) {
            actor.globalPose.t = physics_bench_dynamic_at(i);
            scene->createActor(actor);
        }
    }
    ~LayerScene() { NxReleasePhysicsSDK(sdk); }
};

struct RawScene {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
    std::vector<int> indices;
    std::unique_ptr<btTriangleIndexVertexArray> mesh;
    std::unique_ptr<btBvhTriangleMeshShape> groundShape;
    btBoxShape box{btVector3(0.5f, 0.5f, 0.5f)};
    std::vector<std::unique_ptr<btRigidBody>> bodies;

    RawScene() {
        world.setGravity(btVector3(0, 0, -9.81f));
        const Ground& ground = physics_bench_ground();
        indices.assign(ground.indices.begin(), ground.indices.end());
        mesh = std::make_unique<btTriangleIndexVertexArray>(
            static_cast<int>(indices.size() / 3), indices.data(), 3 * sizeof(int), static_cast<int>(ground.points.size()),
            const_cast<btScalar*>(&ground.points[0].x), sizeof(NxVec3));
        groundShape = std::make_unique<btBvhTriangleMeshShape>(mesh.get(), true);
        add(groundShape.get(), 0, btVector3(0, 0, 0));
        for (const NxVec3& at : physics_bench_statics())
            add(&box, 0, btVector3(at.x, at.y, at.z));
        for (int i = 0; i < kDynamic; ++i) {
            const NxVec3 at = physics_bench_dynamic_at(i);
            add(&box, 1, btVector3(at.x, at.y, at.z));
        }
    }
    ~RawScene() {
        for (auto& body : bodies)
            world.removeRigidBody(body.get());
    }
    void add(btCollisionShape* shape, btScalar mass, const btVector3& at) {
        btVector3 inertia(0, 0, 0);
        if (mass > 0)
            shape->calculateLocalInertia(mass, inertia);
        btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shape, inertia);
        info.m_startWorldTransform.setOrigin(at);
        bodies.push_back(std::make_unique<btRigidBody>(info));
        world.addRigidBody(bodies.back().get());
    }
};

void BM_LayerStep(benchmark::State& state) {
    LayerScene layer;
    state.counters["statics"] = double(physics_bench_statics().size());
    for (auto _ : state) {
        layer.scene->simulate(kStep);
        layer.scene->fetchResults(NX_RIGID_BODY_FINISHED, true);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LayerStep)->Unit(benchmark::kMillisecond);

void BM_RawStepSimulation(benchmark::State& state) {
    RawScene raw;
    for (auto _ : state)
        raw.world.stepSimulation(kStep, 0, kStep);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawStepSimulation)->Unit(benchmark::kMillisecond);

std::vector<std::pair<btVector3, btVector3>> physics_bench_rays() {
    std::mt19937 random(91);
    std::uniform_real_distribution<float> across(-98, 98);
    std::vector<std::pair<btVector3, btVector3>> rays;
    for (int i = 0; i < 1024; ++i) {
        const btVector3 from(across(random), across(random), 20);
        rays.push_back({from, from + btVector3(0, 0, -40)});
    }
    return rays;
}

struct CountHits : NxUserRaycastReport {
    bool onHit(const NxRaycastHit&) override {
        ++hits;
        return true;
    }
    long hits = 0;
};

void BM_LayerRaycastAllShapes(benchmark::State& state) {
    LayerScene layer;
    const auto rays = physics_bench_rays();
    CountHits report;
    size_t i = 0;
    for (auto _ : state) {
        const auto& r = rays[i++ % rays.size()];
        layer.scene->raycastAllShapes(NxRay({r.first.x(), r.first.y(), r.first.z()}, {0, 0, -1}), report, NX_ALL_SHAPES,
                                      0xFFFFFFFFu, 40);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["hits"] = double(report.hits) / double(state.iterations());
}
BENCHMARK(BM_LayerRaycastAllShapes);

void BM_RawRayTest(benchmark::State& state) {
    RawScene raw;
    const auto rays = physics_bench_rays();
    long hits = 0;
    size_t i = 0;
    for (auto _ : state) {
        const auto& r = rays[i++ % rays.size()];
        btCollisionWorld::AllHitsRayResultCallback callback(r.first, r.second);
        raw.world.rayTest(r.first, r.second, callback);
        hits += callback.m_collisionObjects.size();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["hits"] = double(hits) / double(state.iterations());
}
BENCHMARK(BM_RawRayTest);

} // namespace

BENCHMARK_MAIN();
