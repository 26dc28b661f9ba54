// 50 four-wheel vehicles driving over a flat static box: milliseconds per
// physics step through the physics layer (its wheel shapes with motor
// torque, simulate and fetch) beside Bullet's raycast vehicle on the same
// chassis, wheels, springs and drive (stepSimulation). Every 240 steps the
// cars go back to their start, outside the timing, so that they never
// leave the ground. The counter "speed" is the cars' mean forward speed
// (m/s) at the end: both sides drive.
#include "platform/physics/nx_physics.h"

#include <BulletDynamics/Vehicle/btRaycastVehicle.h>
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <memory>
#include <vector>

namespace {

constexpr int kCars = 50;
constexpr float kStep = 1.0f / 60.0f;
constexpr int kLap = 240;
// The chassis: a 1 x 2 x 0.2 m slab of 100 kg, 0.8 m up; wheels of 0.4 m
// at its lower corners, 0.8 m ahead and behind, on 0.35 m of travel.
constexpr float kMass = 100.0f;
const btVector3 kHalf(0.5f, 1.0f, 0.1f);
constexpr float kRide = 0.8f;
constexpr float kRadius = 0.4f;
constexpr float kTravel = 0.35f;
// The engine's springs: 2100 and 500 scaled by (travel + radius) / travel.
constexpr float kSpring = 2100.0f * (kTravel + kRadius) / kTravel;
constexpr float kDamper = 500.0f * (kTravel + kRadius) / kTravel;
// A quarter of 0.05 gas times the gear ratio 9 and 0.8 of 500 Nm.
constexpr float kTorque = 0.25f * 0.05f * 9.0f * 500.0f * 0.8f;
const float kCorners[4][2] = {{-0.5f, 0.8f}, {0.5f, 0.8f}, {-0.5f, -0.8f}, {0.5f, -0.8f}};

// Ten rows of five, 4 m apart across and 8 m along.
NxVec3 vehicle_bench_start(int i) { return {-8.0f + 4.0f * (i % 5), -40.0f + 8.0f * (i / 5), kRide}; }

struct LayerCars {
    NxPhysicsSDK* sdk = nullptr;
    NxScene* scene = nullptr;
    std::vector<NxActor*> cars;

    LayerCars() {
        sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION);
        NxSceneDesc desc;
        desc.gravity = {0, 0, -9.81f};
        desc.flags = 0;
        scene = sdk->createScene(desc);
        NxBoxShapeDesc ground;
        ground.dimensions = {100.0f, 200.0f, 1.0f};
        NxActorDesc groundActor;
        groundActor.shapes.push_back(&ground);
        groundActor.globalPose.t = {0, 0, -1.0f};
        scene->createActor(groundActor);

        NxBoxShapeDesc slab;
        slab.dimensions = {kHalf.x(), kHalf.y(), kHalf.z()};
        std::vector<NxWheelShapeDesc> wheels(4);
        NxActorDesc car;
        car.shapes.push_back(&slab);
        for (int w = 0; w < 4; ++w) {
            NxWheelShapeDesc& wheel = wheels[w];
            // The axle along -x, up along z: the wheels roll towards +y.
            wheel.localPose.M.setColumn(0, NxVec3(-1, 0, 0));
            wheel.localPose.M.setColumn(1, NxVec3(0, 0, 1));
            wheel.localPose.M.setColumn(2, NxVec3(0, 1, 0));
            wheel.localPose.t = {kCorners[w][0], kCorners[w][1], -kHalf.z()};
            wheel.radius = kRadius;
            wheel.suspensionTravel = kTravel;
            wheel.suspension.spring = kSpring;
            wheel.suspension.damper = kDamper;
            wheel.inverseWheelMass = 0.1f;
            wheel.wheelFlags = 5;
            wheel.motorTorque = kTorque;
            car.shapes.push_back(&wheel);
        }
        NxBodyDesc body;
        body.mass = kMass;
        car.body = &body;
        for (int i = 0; i < kCars; ++i) {
            car.globalPose.t = vehicle_bench_start(i);
            cars.push_back(scene->createActor(car));
        }
    }
    ~LayerCars() { NxReleasePhysicsSDK(sdk); }

    void restart() {
        for (int i = 0; i < kCars; ++i) {
            NxMat34 pose;
            pose.t = vehicle_bench_start(i);
            cars[i]->setGlobalPose(pose);
            cars[i]->setLinearVelocity(NxVec3(0, 0, 0));
            cars[i]->setAngularVelocity(NxVec3(0, 0, 0));
        }
    }
    float speed() const {
        float sum = 0;
        for (const NxActor* car : cars)
            sum += car->getLinearVelocity().y;
        return sum / kCars;
    }
};

struct RawCars {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
    btBoxShape groundShape{btVector3(100.0f, 200.0f, 1.0f)};
    btBoxShape slab{kHalf};
    std::unique_ptr<btRigidBody> ground;
    btDefaultVehicleRaycaster raycaster{&world};
    std::vector<std::unique_ptr<btRigidBody>> chassis;
    std::vector<std::unique_ptr<btRaycastVehicle>> cars;

    RawCars() {
        world.setGravity(btVector3(0, 0, -9.81f));
        btRigidBody::btRigidBodyConstructionInfo groundInfo(0, nullptr, &groundShape);
        groundInfo.m_startWorldTransform.setOrigin(btVector3(0, 0, -1.0f));
        ground = std::make_unique<btRigidBody>(groundInfo);
        world.addRigidBody(ground.get());

        btRaycastVehicle::btVehicleTuning tuning;
        // Per kilogram of chassis, as the raycast vehicle counts them.
        tuning.m_suspensionStiffness = kSpring / kMass;
        tuning.m_suspensionCompression = kDamper / kMass;
        tuning.m_suspensionDamping = kDamper / kMass;
        tuning.m_maxSuspensionTravelCm = kTravel * 100.0f;
        tuning.m_frictionSlip = 1.0f;
        btVector3 inertia;
        slab.calculateLocalInertia(kMass, inertia);
        for (int i = 0; i < kCars; ++i) {
            btRigidBody::btRigidBodyConstructionInfo info(kMass, nullptr, &slab, inertia);
            const NxVec3 at = vehicle_bench_start(i);
            info.m_startWorldTransform.setOrigin(btVector3(at.x, at.y, at.z));
            chassis.push_back(std::make_unique<btRigidBody>(info));
            btRigidBody& body = *chassis.back();
            body.setActivationState(DISABLE_DEACTIVATION);
            world.addRigidBody(&body);
            cars.push_back(std::make_unique<btRaycastVehicle>(tuning, &body, &raycaster));
            btRaycastVehicle& car = *cars.back();
            car.setCoordinateSystem(0, 2, 1);
            for (int w = 0; w < 4; ++w) {
                // Its axle counts the other way round: +x rolls it towards +y.
                car.addWheel(btVector3(kCorners[w][0], kCorners[w][1], -kHalf.z()), btVector3(0, 0, -1),
                             btVector3(1, 0, 0), kTravel, kRadius, tuning, w < 2);
                car.applyEngineForce(kTorque / kRadius, w);
            }
            world.addAction(&car);
        }
    }
    ~RawCars() {
        for (auto& car : cars)
            world.removeAction(car.get());
        for (auto& body : chassis)
            world.removeRigidBody(body.get());
        world.removeRigidBody(ground.get());
    }

    void restart() {
        for (int i = 0; i < kCars; ++i) {
            const NxVec3 at = vehicle_bench_start(i);
            btTransform start;
            start.setIdentity();
            start.setOrigin(btVector3(at.x, at.y, at.z));
            chassis[i]->setWorldTransform(start);
            chassis[i]->setLinearVelocity(btVector3(0, 0, 0));
            chassis[i]->setAngularVelocity(btVector3(0, 0, 0));
            cars[i]->resetSuspension();
        }
    }
    float speed() const {
        float sum = 0;
        for (const auto& body : chassis)
            sum += body->getLinearVelocity().y();
        return sum / kCars;
    }
};

void BM_LayerVehicles(benchmark::State& state) {
    LayerCars layer;
    int steps = 0;
    for (auto _ : state) {
        layer.scene->simulate(kStep);
        layer.scene->fetchResults(NX_RIGID_BODY_FINISHED, true);
        if (++steps % kLap == 0) {
            state.PauseTiming();
            state.counters["speed"] = layer.speed();
            layer.restart();
            state.ResumeTiming();
        }
    }
    if (steps < kLap)
        state.counters["speed"] = layer.speed();
    state.counters["cars"] = kCars;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LayerVehicles)->Unit(benchmark::kMillisecond);

void BM_RawRaycastVehicles(benchmark::State& state) {
    RawCars raw;
    int steps = 0;
    for (auto _ : state) {
        raw.world.stepSimulation(kStep, 0, kStep);
        if (++steps % kLap == 0) {
            state.PauseTiming();
            state.counters["speed"] = raw.speed();
            raw.restart();
            state.ResumeTiming();
        }
    }
    if (steps < kLap)
        state.counters["speed"] = raw.speed();
    state.counters["cars"] = kCars;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawRaycastVehicles)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
