#pragma once
// What the physics tests share: an allocator that counts, an output stream
// that keeps its lines, and an SDK with one scene.
#include "platform/physics/nx_physics.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace physics_test {

// Thread-safe: the step thread allocates too.
class CountingAllocator : public NxUserAllocator {
public:
    void* mallocDEBUG(size_t size, const char*, int, const char*, NxMemoryType) override { return malloc(size); }
    void* mallocDEBUG(size_t size, const char*, int) override { return malloc(size); }
    void* malloc(size_t size, NxMemoryType) override { return malloc(size); }
    void* malloc(size_t size) override {
        std::lock_guard lock(_mutex);
        ++allocations;
        ++live;
        return std::malloc(size);
    }
    void* realloc(void* memory, size_t size) override {
        std::lock_guard lock(_mutex);
        if (!memory) {
            ++allocations;
            ++live;
        }
        return std::realloc(memory, size);
    }
    void free(void* memory) override {
        if (!memory)
            return;
        std::lock_guard lock(_mutex);
        --live;
        std::free(memory);
    }
    long allocations = 0;
    long live = 0;

private:
    std::mutex _mutex;
};

class RecordingOutput : public NxUserOutputStream {
public:
    void reportError(NxErrorCode code, const char* message, const char*, int) override {
        std::lock_guard lock(_mutex);
        errors.push_back({code, message});
    }
    NxAssertResponse reportAssertViolation(const char* message, const char*, int) override {
        std::lock_guard lock(_mutex);
        errors.push_back({NXE_ASSERTION, message});
        return NX_AR_CONTINUE;
    }
    void print(const char* message) override {
        std::lock_guard lock(_mutex);
        prints.push_back(message);
    }
    bool saw(const std::string& part) const {
        for (const auto& e : errors)
            if (e.second.find(part) != std::string::npos)
                return true;
        return false;
    }
    std::vector<std::pair<NxErrorCode, std::string>> errors;
    std::vector<std::string> prints;

private:
    std::mutex _mutex;
};

// An SDK, and a scene stepping inline (no flag 4) with gravity along -z.
class PhysicsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION, &allocator, &output);
        ASSERT_NE(sdk, nullptr);
        scene = sdk->createScene(sceneDesc(0));
        ASSERT_NE(scene, nullptr);
    }
    void TearDown() override {
        if (sdk)
            NxReleasePhysicsSDK(sdk);
    }

    static NxSceneDesc sceneDesc(NxU32 flags, NxVec3 gravity = {0, 0, -9.81f}) {
        NxSceneDesc desc;
        desc.gravity = gravity;
        desc.flags = flags;
        desc.maxTimestep = 1.0f / 60.0f;
        desc.maxIter = 8;
        return desc;
    }

    NxActor* box(const NxVec3& at, const NxVec3& half, NxReal mass, NxCollisionGroup group = 0) {
        NxBoxShapeDesc shape;
        shape.dimensions = half;
        shape.group = group;
        return actor(at, shape, mass);
    }
    NxActor* sphere(const NxVec3& at, NxReal radius, NxReal mass) {
        NxSphereShapeDesc shape;
        shape.radius = radius;
        return actor(at, shape, mass);
    }
    // Static when mass is 0.
    NxActor* actor(const NxVec3& at, NxShapeDesc& shape, NxReal mass) {
        NxActorDesc desc;
        desc.shapes.push_back(&shape);
        desc.globalPose.t = at;
        NxBodyDesc body;
        body.mass = mass;
        if (mass > 0)
            desc.body = &body;
        return scene->createActor(desc);
    }
    // One frame: simulate then fetch, as the engine steps.
    void step(int steps = 1) {
        for (int i = 0; i < steps; ++i) {
            scene->simulate(1.0f / 60.0f);
            scene->flushStream();
            ASSERT_TRUE(scene->fetchResults(NX_RIGID_BODY_FINISHED, true));
        }
    }

    CountingAllocator allocator;
    RecordingOutput output;
    NxPhysicsSDK* sdk = nullptr;
    NxScene* scene = nullptr;
};

} // namespace physics_test
