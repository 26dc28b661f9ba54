#pragma once
// Inside the layer: conversions to Bullet and the scene's private state.
#include "platform/physics/nx_broadphase_arena.h"
#include "platform/physics/nx_sdk.h"

#include <btBulletDynamicsCommon.h>
#include <BulletSoftBody/btSoftBodyRigidBodyCollisionConfiguration.h>
#include <BulletSoftBody/btSoftRigidDynamicsWorld.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <map>
#include <utility>
#include <vector>

namespace nxbt {

// Bullet shapes and objects of the layer carry these in their user index.
constexpr int kShapeTag = 0x4B564C53;
constexpr int kActorTag = 0x4B564C41;
constexpr int kClothTag = 0x4B564C43;

inline btVector3 to_bt(const NxVec3& v) { return {v.x, v.y, v.z}; }
inline NxVec3 to_nx(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
inline btMatrix3x3 to_bt(const NxMat33& m) {
    return {m.m[0][0], m.m[0][1], m.m[0][2], m.m[1][0], m.m[1][1], m.m[1][2], m.m[2][0], m.m[2][1], m.m[2][2]};
}
inline NxMat33 to_nx(const btMatrix3x3& b) {
    NxMat33 m;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m.m[i][j] = b[i][j];
    return m;
}
inline btTransform to_bt(const NxMat34& p) { return btTransform(to_bt(p.M), to_bt(p.t)); }
inline NxMat34 to_nx(const btTransform& t) { return NxMat34(to_nx(t.getBasis()), to_nx(t.getOrigin())); }

// The NxShape behind a Bullet shape of the layer, or null.
inline NxShape* shape_of(const btCollisionShape* shape) {
    return shape && shape->getUserIndex() == kShapeTag ? static_cast<NxShape*>(shape->getUserPointer()) : nullptr;
}
inline NxActor* actor_of(const btCollisionObject* object) {
    return object && object->getUserIndex() == kActorTag ? static_cast<NxActor*>(object->getUserPointer()) : nullptr;
}
inline NxCloth* cloth_of(const btCollisionObject* object) {
    return object && object->getUserIndex() == kClothTag ? static_cast<NxCloth*>(object->getUserPointer()) : nullptr;
}
// The layer's shape for a wrapper: the wrapper's own or one of its parents'
// (a triangle's parent is its mesh).
inline NxShape* shape_of(const btCollisionObjectWrapper* wrapper) {
    for (; wrapper; wrapper = wrapper->m_parent)
        if (NxShape* shape = shape_of(wrapper->getCollisionShape()))
            return shape;
    return nullptr;
}
// The Bullet shape for a query volume: box, sphere or capsule (an upright
// capsule along y, rotated onto the segment).
std::unique_ptr<btConvexShape> capsule_shape(const NxCapsule& capsule, btTransform& pose);

// A shape's Bullet shape carries in its second user index what the shape
// filter reads of the shape: its group, whether it is a wheel, whether its
// groups mask is all zero. The step's filter then reads no shape's memory
// but the Bullet shape's, which the collision reads anyway.
constexpr int kFilterGroupBits = 31;
constexpr int kFilterWheel = 1 << 5;
constexpr int kFilterNoMask = 1 << 6;

// Whether two of the layer's shapes may touch: the scene's shape filter;
// wheels touch nothing (they cast rays). Anything not a shape of the layer
// (a compound, a cloth) leaves it to its children.
bool shapes_meet(const NxScene& scene, const btCollisionShape* a, const btCollisionShape* b);
// The same for shapes of a scene not named: the shapes' own.
bool shapes_meet(const btCollisionShape* a, const btCollisionShape* b);

// The scene's dispatcher names its scene to the near callback.
struct SceneDispatcher : btCollisionDispatcher {
    SceneDispatcher(btCollisionConfiguration* config, const NxScene& owner)
        : btCollisionDispatcher(config), scene(owner) {}
    const NxScene& scene;
};

// Reports the layer through the SDK's output stream when there is one.
void report(NxErrorCode code, const char* message, const char* file, int line);

struct ScenePair {
    const void* a;
    const void* b;
    bool operator<(const ScenePair& o) const { return a != o.a ? a < o.a : b < o.b; }
    static ScenePair of(const void* x, const void* y) { return x < y ? ScenePair{x, y} : ScenePair{y, x}; }
};

// The step thread's hand-off. Shared with the thread, so the thread may touch
// it while the scene is already gone.
struct StepControl {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable done_signal;
    bool work = false;
    bool done = true;
    bool quit = false;
    bool exited = false;
    int steps = 0;
    NxReal stepLength = 0;
    NxScene::Impl* impl = nullptr;
};

} // namespace nxbt

struct NxScene::Impl {
    Impl(NxScene& owner, NxPhysicsSDK& sdk, const NxSceneDesc& desc);
    ~Impl();

    NxScene& owner;
    NxPhysicsSDK& sdk;
    NxSceneDesc desc;
    NxBounds3 bounds;
    bool hasBounds = false;

    // Before every Bullet object of the scene: they outlive their memory.
    // Each world has its own, so that a step walks none of the query
    // world's pieces between its own.
    nxbt::BroadphaseArena broadphaseArena;
    nxbt::BroadphaseArena queryBroadphaseArena;
    btSoftBodyRigidBodyCollisionConfiguration config;
    nxbt::SceneDispatcher dispatcher;
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btSoftRigidDynamicsWorld world;
    std::unique_ptr<btOverlapFilterCallback> filter;

    // The query world shares the actors' collision shapes at their fetched poses.
    btDefaultCollisionConfiguration queryConfig;
    btCollisionDispatcher queryDispatcher;
    btNullPairCache queryPairs;
    btDbvtBroadphase queryBroadphase;
    btCollisionWorld queryWorld;

    NxU32 groupCollision[32];
    std::map<std::pair<NxActorGroup, NxActorGroup>, NxU32> actorGroupPairFlags;
    std::map<nxbt::ScenePair, NxU32> actorPairFlags;
    NxFilterOp filterOps[3] = {NX_FILTEROP_AND, NX_FILTEROP_AND, NX_FILTEROP_AND};
    bool filterBool = false;
    NxGroupsMask filterConstants[2];

    std::vector<std::unique_ptr<NxMaterial>> materials; // by index; null: released
    std::vector<std::unique_ptr<NxCompartment>> compartments;
    // Every wheel shape of the scene's actors, in the order made: each takes
    // itself in and out, so the step never walks the actors' shapes.
    std::vector<NxWheelShape*> wheels;
    // Declared before the actors, which give their objects back at their end.
    nxbt::ObjectPool<btRigidBody> bodyPool;
    nxbt::ObjectPool<btCollisionObject> queryObjectPool;
    nxbt::ObjectPool<NxActor> actorPool;
    // Actors whose boxes left their query-tree leaves at a fetch: the leaves
    // move at the next query, so that steps without queries pay for none.
    std::vector<NxActor*> queryLeafMoves;
    std::vector<nxbt::PoolHandle<NxActor>> actors;
    std::vector<NxActor*> actorList;
    std::vector<NxActor*> dynamicActors;
    // Actors with forces, pushes or a kinematic target for the next
    // simulate: the steps apply them without walking every actor.
    std::vector<NxActor*> pendingActors;
    std::vector<std::unique_ptr<NxJoint>> joints;
    std::vector<std::unique_ptr<NxCloth>> cloths;
    std::vector<std::unique_ptr<NxFluid>> fluids;

    NxReal stepLength = 1.0f / 60.0f;
    NxU32 maxIter = 8;
    NxTimeStepMethod method = NX_TIMESTEP_FIXED;
    NxReal accumulator = 0;
    // The length of the inner step being run, for the contact callback.
    NxReal runningStep = 1.0f / 60.0f;

    // Set by simulate, cleared by fetchResults.
    bool running = false;
    bool gravityPending = false;
    std::shared_ptr<nxbt::StepControl> stepControl;

    // Filled on the stepping thread, handed out at fetch.
    std::vector<nxbt::ScenePair> touching; // sorted
    std::vector<nxbt::ScenePair> touchingNext;
    // The continuous-collision bodies of a step and where they started; how
    // many dynamic actors sweep a sphere (none: no step looks for them).
    std::vector<std::pair<NxActor*, btVector3>> sweptScratch;
    int sweepingActors = 0;
    std::vector<NxContactPair> startTouches;
    std::vector<NxJoint*> brokenJoints;

    NxU32 pairFlags(const NxActor& a, const NxActor& b) const;
    bool actorsMayCollide(const NxActor& a, const NxActor& b) const;
    void runSteps(int steps, NxReal stepLength);
    void afterInternalStep();
    void finishStepThread();
    void startStepThread();
    void waitForStep();
    void deliverFetched();
    void applyGravity();
    // The query world with every leaf around its actor's fetched box.
    btCollisionWorld& updatedQueryWorld();
    bool refuseWhileRunning(const char* what) const;
};

namespace nxbt {
// Whether a shape at its fetched pose meets a query volume.
bool shape_overlaps(const NxShape& shape, const btCollisionShape& volume, const btTransform& pose);
// The body frame of a shape's Bullet child: the actor's fetched pose with the
// centre-of-mass offset, times the child's transform.
btTransform shape_world_transform(const NxShape& shape);
btTransform box_pose(const NxBox& box);
// The child a ray or sweep hit: Bullet names convex children by index; a
// mesh child of a compound with several children is found by casting again.
NxShape* ray_hit_child(const btCollisionObject* object, const btCollisionWorld::LocalShapeInfo* info,
                       const btVector3& from, const btVector3& to, btScalar fraction);
} // namespace nxbt
