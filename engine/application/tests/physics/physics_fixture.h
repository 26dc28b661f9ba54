#pragma once
// Settings, the physics singleton and a scene as the application makes
// them, on the real library.
#include "physics/physics.h"
#include "physics/physics_queue.h"
#include "physics/physicssettings.h"
#include "physics/scene.h"

#include <gtest/gtest.h>

#include <memory>

namespace physics_test {

inline const kvl::Vector3 box_max{100000.0f, 100000.0f, 100000.0f};
inline const kvl::Vector3 box_min{-100000.0f, -100000.0f, -100000.0f};

struct PhysicsStack {
    PhysicsStack() : settings(std::make_unique<PhysicsSettings>()) {}
    ~PhysicsStack() {
        scene.reset();
        physics.reset();
        settings.reset();
    }
    void start(bool with_scene = true) {
        physics = std::make_unique<Physics>();
        if (with_scene)
            scene = std::make_unique<PhysicsScene>(box_max, box_min);
    }
    // A dynamic sphere (radius and position in metres) or a static box.
    NxActor* sphere(const NxVec3& at, float radius, float mass) {
        NxSphereShapeDesc shape;
        shape.radius = radius;
        return actor(at, shape, mass);
    }
    NxActor* box(const NxVec3& at, const NxVec3& half) {
        NxBoxShapeDesc shape;
        shape.dimensions = half;
        return actor(at, shape, 0.0f);
    }
    // Every shape in mask group 0 and meeting it, as plain bodies are.
    NxActor* actor(const NxVec3& at, NxShapeDesc& shape, float mass) {
        shape.groupsMask.bits0 = 1;
        shape.groupsMask.bits2 = 1;
        NxActorDesc desc;
        desc.shapes.push_back(&shape);
        desc.globalPose.t = at;
        NxBodyDesc body;
        body.mass = mass;
        if (mass > 0)
            desc.body = &body;
        return scene->scene()->createActor(desc);
    }

    std::unique_ptr<PhysicsSettings> settings;
    std::unique_ptr<Physics> physics;
    std::unique_ptr<PhysicsScene> scene;
};

} // namespace physics_test
