// Bullet's memory from the engine's own heap, taken from the step thread and
// the caller's thread alike.
#include "physics_test_support.h"

#include "korvelx/utility/memory/dynamicheap.h"
#include "platform/threads/critical_section.h"

#include <atomic>
#include <vector>

namespace {

// The engine's allocator shape: a named heap, category 1, one element of the size.
class EngineHeapAllocator : public NxUserAllocator {
public:
    EngineHeapAllocator() : heap("PhysicsHeap", 256u * 1024 * 1024, 16, &lock) {}
    void* mallocDEBUG(size_t size, const char*, int, const char*, NxMemoryType) override { return malloc(size); }
    void* mallocDEBUG(size_t size, const char*, int) override { return malloc(size); }
    void* malloc(size_t size, NxMemoryType) override { return malloc(size); }
    void* malloc(size_t size) override {
        void* block = heap.allocate(1, nullptr, size, 1, 0, 0, 0);
        note(block);
        live.fetch_add(1);
        return block;
    }
    void* realloc(void* memory, size_t size) override {
        void* block = heap.allocate(3, memory, size, 1, 0, 0, 0);
        note(block);
        return block;
    }
    void free(void* memory) override {
        if (!memory)
            return;
        live.fetch_sub(1);
        heap.deallocate(1, memory);
    }
    void note(void* block) {
        const char* at = static_cast<const char*>(block);
        if (at < heap.reserved_base() || at >= heap.reserved_base() + heap.reserved_size())
            outside.fetch_add(1);
    }

    platform::CriticalSection lock;
    kvl::DynamicHeap<0> heap;
    std::atomic<long> live{0};
    std::atomic<long> outside{0};
};

// A scene stepped on its own thread, with a 40 m floor (its top at 0.5) and
// the description of a 50 cm box of 1 kg for the test to place.
struct FloorScene {
    explicit FloorScene(NxPhysicsSDK& sdk) {
        NxSceneDesc desc;
        desc.gravity = {0, 0, -9.81f};
        desc.flags = NX_SF_SIMULATE_SEPARATE_THREAD;
        scene = sdk.createScene(desc);
        floorShape.dimensions = {20, 20, 0.5f};
        boxShape.dimensions = {0.25f, 0.25f, 0.25f};
        NxActorDesc floor;
        floor.shapes.push_back(&floorShape);
        scene->createActor(floor);
        body.mass = 1;
        box.shapes.push_back(&boxShape);
        box.body = &body;
    }
    // The box's description points at the members.
    FloorScene(const FloorScene&) = delete;
    FloorScene& operator=(const FloorScene&) = delete;

    NxScene* scene = nullptr;
    NxBoxShapeDesc floorShape, boxShape;
    NxBodyDesc body;
    NxActorDesc box;
};

struct HitCount : NxUserRaycastReport {
    bool onHit(const NxRaycastHit&) override { return true; }
};

// The SDK on the engine's heap; each test releases it and counts the blocks.
class PhysicsStepThreadOnEngineHeap : public testing::Test {
protected:
    EngineHeapAllocator allocator;
    NxPhysicsSDK* sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION, &allocator, nullptr);
};

TEST_F(PhysicsStepThreadOnEngineHeap, EveryBulletBlockComesFromTheHeapAndGoesBack) {
    ASSERT_NE(sdk, nullptr);
    FloorScene floor(*sdk);
    NxScene* scene = floor.scene;
    NxActorDesc& box = floor.box;
    for (int i = 0; i < 50; ++i) {
        box.globalPose.t = {float(i % 10) - 5, float(i / 10) - 2, 1.0f + (i % 3) * 0.6f};
        scene->createActor(box);
    }
    for (int frame = 0; frame < 60; ++frame) {
        scene->simulate(1.0f / 60.0f);
        HitCount count;
        // Queries allocate on this thread while the step allocates on its own.
        scene->raycastAllShapes(NxRay({0, 0, 10}, {0, 0, -1}), count, NX_ALL_SHAPES);
        scene->fetchResults(NX_RIGID_BODY_FINISHED, true);
    }
    EXPECT_GT(allocator.live.load(), 100);
    NxReleasePhysicsSDK(sdk);
    EXPECT_EQ(allocator.outside.load(), 0);
    EXPECT_EQ(allocator.live.load(), 0);
}

// Boxes made and released in rounds on the engine's heap: the pieces the
// broadphase gave back take the next round's proxies and tree nodes. Every
// round's boxes land on the floor (its top at 0.5, the boxes' half size
// 0.25), rays find them, and every block goes back at the end.
TEST_F(PhysicsStepThreadOnEngineHeap, BoxesMadeAgainInRoundsLandAndTheHeapEmpties) {
    ASSERT_NE(sdk, nullptr);
    FloorScene floor(*sdk);
    NxScene* scene = floor.scene;
    NxActorDesc& box = floor.box;
    // Rounds of fewer, then more boxes than the last.
    for (const int count : {64, 16, 100, 64}) {
        std::vector<NxActor*> boxes;
        for (int i = 0; i < count; ++i) {
            box.globalPose.t = {float(i % 10) - 5, float(i / 10) - 5, 1.0f + (i % 3) * 0.5f};
            boxes.push_back(scene->createActor(box));
        }
        for (int frame = 0; frame < 90; ++frame) {
            scene->simulate(1.0f / 60.0f);
            scene->fetchResults(NX_RIGID_BODY_FINISHED, true);
        }
        for (int i = 0; i < count; ++i) {
            const NxVec3 at = boxes[static_cast<size_t>(i)]->getGlobalPosition();
            EXPECT_NEAR(at.z, 0.75f, 0.02f) << count << " boxes, box " << i;
            HitCount hits;
            // The box and the floor beneath it.
            EXPECT_EQ(scene->raycastAllShapes(NxRay({at.x, at.y, 10}, {0, 0, -1}), hits, NX_ALL_SHAPES), 2u)
                << count << " boxes, box " << i;
        }
        for (NxActor* made : boxes)
            scene->releaseActor(*made);
    }
    NxReleasePhysicsSDK(sdk);
    EXPECT_EQ(allocator.outside.load(), 0);
    EXPECT_EQ(allocator.live.load(), 0);
}

} // namespace
