// The physics layer against raw Bullet on the same scene: 1,000 dynamic boxes
// dropped on a static triangle-mesh ground among 10,000 static boxes. Steps
// through the layer (simulate and fetch) beside stepSimulation, and all-hit
// rays through the layer beside rayTest. A fluid's step (half its particles
// resting on a floor, half falling) beside as many raw rayTest calls and a
// memcpy of its buffers.
#include "platform/physics/nx_physics.h"

#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include <cstdlib>
#include <cstring>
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

// The fluid: a full 32,767 particles, half resting on a static box, half
// falling high above it (they live half a second and are made again as fast).
const NxU32 kFluidParticles = physics_bench_smoke ? 2000 : 32767;

struct FluidScene {
    NxPhysicsSDK* sdk = nullptr;
    NxScene* scene = nullptr;
    NxFluid* fluid = nullptr;
    std::vector<NxF32> positions = std::vector<NxF32>(3 * kFluidParticles);
    std::vector<NxF32> velocities = std::vector<NxF32>(3 * kFluidParticles);
    std::vector<NxU32> ids = std::vector<NxU32>(kFluidParticles);
    std::vector<NxU32> created = std::vector<NxU32>(kFluidParticles);
    NxU32 count = 0, createdCount = 0;

    FluidScene() {
        sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION);
        NxSceneDesc sceneDesc;
        sceneDesc.gravity = {0, 0, -9.81f};
        sceneDesc.flags = 0;
        scene = sdk->createScene(sceneDesc);
        NxBoxShapeDesc box;
        box.dimensions = {20, 20, 0.5f};
        NxActorDesc floor;
        floor.shapes.push_back(&box);
        floor.globalPose.t = {0, 0, -0.5f};
        scene->createActor(floor);
        NxFluidDesc desc;
        desc.maxParticles = kFluidParticles;
        desc.restParticlesPerMeter = 5;
        desc.kernelRadiusMultiplier = 2.49f;
        desc.collisionDistanceMultiplier = 0.05f;
        desc.collisionGroup = 2;
        desc.particlesWriteData = {&count, positions.data(), 12, velocities.data(), 12, ids.data(), 4, nullptr};
        desc.particleCreationIdWriteData = {&createdCount, created.data(), 4, nullptr};
        fluid = scene->createFluid(desc);
        const NxU32 resting = kFluidParticles / 2;
        NxFluidEmitterDesc onFloor;
        onFloor.relPose.t = {0, 0, 0.02f};
        onFloor.dimensionX = onFloor.dimensionY = 15;
        onFloor.fluidVelocityMagnitude = 0;
        onFloor.rate = resting * 60.0f;
        onFloor.maxParticles = resting;
        fluid->createEmitter(onFloor);
        // Settled before the falling half comes.
        for (int i = 0; i < 30; ++i)
            step();
        NxFluidEmitterDesc falling = onFloor;
        falling.relPose.t = {0, 0, 500};
        falling.maxParticles = 0;
        falling.particleLifetime = 0.5f;
        falling.rate = (kFluidParticles - resting) * 2.0f;
        fluid->createEmitter(falling);
        for (int i = 0; i < 40; ++i)
            step();
    }
    ~FluidScene() { NxReleasePhysicsSDK(sdk); }
    void step() {
        scene->simulate(kStep);
        scene->fetchResults(NX_RIGID_BODY_FINISHED, true);
    }
};

void BM_LayerFluidStep(benchmark::State& state) {
    FluidScene fluid;
    for (auto _ : state)
        fluid.step();
    state.counters["particles"] = double(fluid.count);
    state.SetItemsProcessed(state.iterations() * fluid.count);
}
BENCHMARK(BM_LayerFluidStep)->Unit(benchmark::kMillisecond);

// The rays the fluid step casts: half from just above the floor into it,
// half in the air, each a few millimetres long.
void BM_RawFluidRays(benchmark::State& state) {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher(&config);
    btDbvtBroadphase broadphase;
    btCollisionWorld world(&dispatcher, &broadphase, &config);
    btBoxShape box(btVector3(20, 20, 0.5f));
    btCollisionObject floor;
    floor.setCollisionShape(&box);
    floor.getWorldTransform().setOrigin(btVector3(0, 0, -0.5f));
    world.addCollisionObject(&floor);
    world.updateAabbs();
    std::mt19937 random(180);
    std::uniform_real_distribution<float> across(-15, 15);
    std::vector<btVector3> starts;
    for (NxU32 i = 0; i < kFluidParticles; ++i)
        starts.emplace_back(across(random), across(random), i % 2 ? 0.01f : 400.0f);
    const btVector3 reach(0, 0, -0.0114f);
    long hits = 0;
    for (auto _ : state)
        for (const btVector3& from : starts) {
            btCollisionWorld::ClosestRayResultCallback callback(from, from + reach);
            // As the layer casts them: the default cast misses a surface so near.
            callback.m_flags |= btTriangleRaycastCallback::kF_UseGjkConvexCastRaytest;
            world.rayTest(from, from + reach, callback);
            hits += callback.hasHit();
        }
    world.removeCollisionObject(&floor);
    state.counters["hits"] = double(hits) / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * starts.size());
}
BENCHMARK(BM_RawFluidRays)->Unit(benchmark::kMillisecond);

// What the fetch writes at least: positions, velocities and ids.
void BM_MemcpyFluidBuffers(benchmark::State& state) {
    const size_t bytes = size_t(kFluidParticles) * (12 + 12 + 4);
    std::vector<char> from(bytes, 1), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_MemcpyFluidBuffers)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
