#pragma once
// Bodies straight in Bullet, in metres, for the benchmarks that step raw
// Bullet beside the engine: a world, the bodies made in it, and each step's
// poses copied into matrices as the engine's objects take them.
#include "korvelx/utility/maths/vector3.h"

#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <memory>
#include <vector>

namespace bench_bullet {

// What a body is made with beyond Bullet's defaults.
struct BodySurface {
    btScalar friction = 0.5f;
    btScalar linear_sleep = 0.8f;
    btScalar angular_sleep = 1.0f;
};

struct RawBodies {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::vector<btRigidBody*> dynamics;
    std::vector<btScalar> objects;

    RawBodies() { world.setGravity(btVector3(0, 0, -9.81f)); }
    ~RawBodies() { clear(); }
    RawBodies(const RawBodies&) = delete;
    RawBodies& operator=(const RawBodies&) = delete;

    // A body at `at` in centimetres; with a mass it is one of the dynamics.
    btRigidBody* add(btCollisionShape* shape, btScalar mass, const kvl::Vector3& at, const BodySurface& surface = {}) {
        btVector3 inertia(0, 0, 0);
        if (mass > 0)
            shape->calculateLocalInertia(mass, inertia);
        btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shape, inertia);
        info.m_startWorldTransform.setOrigin(btVector3(at.x * 0.01f, at.y * 0.01f, at.z * 0.01f));
        info.m_friction = surface.friction;
        info.m_linearSleepingThreshold = surface.linear_sleep;
        info.m_angularSleepingThreshold = surface.angular_sleep;
        bodies.push_back(std::make_unique<btRigidBody>(info));
        world.addRigidBody(bodies.back().get());
        if (mass > 0) {
            dynamics.push_back(bodies.back().get());
            objects.resize(dynamics.size() * 16);
        }
        return bodies.back().get();
    }
    // One fixed step, then the dynamics' poses into their matrices.
    void step(btScalar dt) {
        world.stepSimulation(dt, 0, dt);
        for (size_t i = 0; i < dynamics.size(); ++i)
            dynamics[i]->getWorldTransform().getOpenGLMatrix(&objects[i * 16]);
        benchmark::DoNotOptimize(objects.data());
    }
    // Takes every body out; a derived world whose members hold the shapes
    // calls it first, as bodies must go before their shapes.
    void clear() {
        for (auto& body : bodies)
            world.removeRigidBody(body.get());
        bodies.clear();
        dynamics.clear();
    }
    int awake() const {
        int n = 0;
        for (const btRigidBody* body : dynamics)
            n += body->isActive();
        return n;
    }
};

} // namespace bench_bullet
