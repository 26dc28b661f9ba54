#pragma once
// A scene: a Bullet soft-rigid world stepped with fixed timing, the filters
// and reports of the scene, and queries that see the last fetched state.
#include "platform/physics/nx_actor.h"
#include "platform/physics/nx_cloth.h"
#include "platform/physics/nx_fluid.h"
#include "platform/physics/nx_joint.h"

#include <memory>

class NxPhysicsSDK;

enum NxSceneFlags {
    NX_SF_DISABLE_SSE = 1 << 0,
    NX_SF_DISABLE_COLLISIONS = 1 << 1,
    // simulate hands the steps to the step thread; fetchResults waits for it
    NX_SF_SIMULATE_SEPARATE_THREAD = 1 << 2,
    NX_SF_ENABLE_MULTITHREAD = 1 << 3,
    NX_SF_ENABLE_ACTIVETRANSFORMS = 1 << 4,
    NX_SF_RESTRICTED_SCENE = 1 << 5,
    NX_SF_DISABLE_SCENE_MUTEX = 1 << 6,
};

enum NxTimeStepMethod { NX_TIMESTEP_FIXED = 0, NX_TIMESTEP_VARIABLE = 1 };
enum NxSimulationType { NX_SIMULATION_SW = 0, NX_SIMULATION_HW = 1 };
enum NxSimulationStatus { NX_RIGID_BODY_FINISHED = 1 << 0, NX_ALL_FINISHED = 1 << 1, NX_PRIMARY_FINISHED = 1 << 2 };
enum NxThreadPriority { NX_TP_HIGH = 0, NX_TP_ABOVE_NORMAL = 1, NX_TP_NORMAL = 2, NX_TP_BELOW_NORMAL = 3, NX_TP_LOW = 4 };

enum NxContactPairFlag {
    NX_IGNORE_PAIR = 1 << 0,
    NX_NOTIFY_ON_START_TOUCH = 1 << 1,
    NX_NOTIFY_ON_END_TOUCH = 1 << 2,
    NX_NOTIFY_ON_TOUCH = 1 << 3,
};

enum NxMaterialFlag { NX_MF_ANISOTROPIC = 1 << 0, NX_MF_DISABLE_FRICTION = 1 << 4, NX_MF_DISABLE_STRONG_FRICTION = 1 << 5 };
enum NxCombineMode { NX_CM_AVERAGE = 0, NX_CM_MIN = 1, NX_CM_MULTIPLY = 2, NX_CM_MAX = 3 };

// Sweep flags: which shapes a sweep meets, and whether all hits are kept.
enum NxSweepFlags { NX_SF_STATICS = 1 << 0, NX_SF_DYNAMICS = 1 << 1, NX_SF_ASYNC = 1 << 2, NX_SF_ALL_HITS = 1 << 3 };

struct NxMaterialDesc {
    NxReal dynamicFriction = 0;
    NxReal staticFriction = 0;
    NxReal restitution = 0;
    NxReal dynamicFrictionV = 0;
    NxReal staticFrictionV = 0;
    NxVec3 dirOfAnisotropy{1, 0, 0};
    NxU32 flags = 0;
    NxCombineMode frictionCombineMode = NX_CM_AVERAGE;
    NxCombineMode restitutionCombineMode = NX_CM_AVERAGE;
};

class NxMaterial {
public:
    NxMaterial(NxMaterialIndex index, const NxMaterialDesc& desc) : _index(index), _desc(desc) {}
    NxMaterialIndex getMaterialIndex() const { return _index; }
    void loadFromDesc(const NxMaterialDesc& desc) { _desc = desc; }
    void saveToDesc(NxMaterialDesc& desc) const { desc = _desc; }
    const NxMaterialDesc& desc() const { return _desc; }

private:
    NxMaterialIndex _index;
    NxMaterialDesc _desc;
};

// The first touch of a pair: its actors, the first shape pair, that pair's
// first contact point and the normal of its contact patch.
struct NxContactPair {
    NxActor* actors[2] = {nullptr, nullptr};
    NxShape* shapes[2] = {nullptr, nullptr};
    bool hasPoint = false;
    NxVec3 point;  // world, metres
    NxVec3 normal; // unit, pointing from actors[1] towards actors[0]
    NxReal separation = 0;
};

class NxUserContactReport {
public:
    virtual void onContactNotify(NxContactPair& pair, NxU32 events) = 0;
    virtual ~NxUserContactReport() = default;
};

class NxUserNotify {
public:
    // Answer true to let the scene release the broken joint.
    virtual bool onJointBreak(NxReal breakingImpulse, NxJoint& brokenJoint) = 0;
    virtual void onWake(NxActor** actors, NxU32 count) = 0;
    virtual void onSleep(NxActor** actors, NxU32 count) = 0;
    virtual ~NxUserNotify() = default;
};

struct NxRaycastHit {
    NxShape* shape = nullptr;
    NxVec3 worldImpact;
    NxVec3 worldNormal;
    NxU32 faceID = 0;
    NxU32 internalFaceID = 0;
    NxReal distance = 0;
    NxReal u = 0, v = 0;
    NxMaterialIndex materialIndex = 0;
    NxU32 flags = 0;
};

class NxUserRaycastReport {
public:
    // Answer false to stop the ray.
    virtual bool onHit(const NxRaycastHit& hit) = 0;
    virtual ~NxUserRaycastReport() = default;
};

struct NxSweepQueryHit {
    NxReal t = 0; // fraction of the motion
    NxShape* hitShape = nullptr;
    NxShape* sweepShape = nullptr;
    void* userData = nullptr;
    NxU32 internalFaceID = 0;
    NxU32 faceID = 0;
    NxVec3 point;
    NxVec3 normal;
};

struct NxSceneDesc {
    NxVec3 gravity;
    NxUserNotify* userNotify = nullptr;
    NxUserContactReport* userContactReport = nullptr;
    NxReal maxTimestep = 1.0f / 60.0f;
    NxU32 maxIter = 8;
    NxTimeStepMethod timeStepMethod = NX_TIMESTEP_FIXED;
    const NxBounds3* maxBounds = nullptr; // actors that leave it stop simulating
    NxSimulationType simType = NX_SIMULATION_SW;
    NxU32 flags = NX_SF_SIMULATE_SEPARATE_THREAD | NX_SF_DISABLE_SCENE_MUTEX;
    // Threads and structure hints: kept, Bullet steps on one thread.
    NxU32 simThreadStackSize = 0;
    NxThreadPriority simThreadPriority = NX_TP_NORMAL;
    NxU32 simThreadMask = 0;
    NxU32 internalThreadCount = 0;
    NxU32 workerThreadStackSize = 0;
    NxThreadPriority workerThreadPriority = NX_TP_NORMAL;
    NxU32 threadMask = 0;
    NxU32 backgroundThreadCount = 0;
    NxThreadPriority backgroundThreadPriority = NX_TP_NORMAL;
    NxU32 backgroundThreadMask = 0;
    NxU32 upAxis = 0;
    NxU32 subdivisionLevel = 5;
    NxU32 staticStructure = 0;
    NxU32 dynamicStructure = 0;
    NxU32 dynamicTreeRebuildRateHint = 100;
    NxU32 solverBatchSize = 32;
    void* userData = nullptr;
};

// Compartments have no counterpart: kept so callers can make and name them.
struct NxCompartmentDesc {
    NxU32 type = 0;
    NxU32 deviceCode = 0xFFFF0000u;
    NxReal gridHashCellSize = 100.0f;
    NxU32 gridHashTablePower = 8;
    NxU32 flags = 0;
    NxU32 threadMask = 0;
    NxReal timeScale = 1.0f;
};

class NxCompartment {
public:
    explicit NxCompartment(const NxCompartmentDesc& desc) : _desc(desc) {}
    void setTiming(NxReal maxTimestep, NxU32 maxIter, NxTimeStepMethod method) {
        _maxTimestep = maxTimestep, _maxIter = maxIter, _method = method;
    }
    NxU32 getType() const { return _desc.type; }

private:
    NxCompartmentDesc _desc;
    NxReal _maxTimestep = 1.0f / 60.0f;
    NxU32 _maxIter = 8;
    NxTimeStepMethod _method = NX_TIMESTEP_FIXED;
};

class NxScene {
public:
    NxScene(NxPhysicsSDK& sdk, const NxSceneDesc& desc);
    ~NxScene();
    NxScene(const NxScene&) = delete;
    NxScene& operator=(const NxScene&) = delete;

    NxPhysicsSDK& getPhysicsSDK() const;
    void setGravity(const NxVec3& gravity);
    void getGravity(NxVec3& gravity) const;
    void setTiming(NxReal maxTimestep = 1.0f / 60.0f, NxU32 maxIter = 8, NxTimeStepMethod method = NX_TIMESTEP_FIXED);
    void getTiming(NxReal& maxTimestep, NxU32& maxIter, NxTimeStepMethod& method) const;
    NxU32 getFlags() const;
    bool getBounds(NxBounds3& bounds) const;

    // Whole steps of the fixed length out of elapsed (plus what the last call
    // left), at most maxIter of them.
    void simulate(NxReal elapsedTime);
    bool checkResults(NxSimulationStatus status, bool block = false);
    bool fetchResults(NxSimulationStatus status, bool block = false, NxU32* errorState = nullptr);
    void flushStream() {}
    bool isSimulating() const;

    void setGroupCollisionFlag(NxCollisionGroup group1, NxCollisionGroup group2, bool enable);
    bool getGroupCollisionFlag(NxCollisionGroup group1, NxCollisionGroup group2) const;
    void setActorGroupPairFlags(NxActorGroup group1, NxActorGroup group2, NxU32 flags);
    NxU32 getActorGroupPairFlags(NxActorGroup group1, NxActorGroup group2) const;
    void setActorPairFlags(NxActor& actor1, NxActor& actor2, NxU32 flags);
    NxU32 getActorPairFlags(NxActor& actor1, NxActor& actor2) const;
    void setFilterOps(NxFilterOp op0, NxFilterOp op1, NxFilterOp op2);
    void setFilterBool(bool flag);
    void setFilterConstant0(const NxGroupsMask& mask);
    void setFilterConstant1(const NxGroupsMask& mask);
    // The scene's shape filter: the group table, then the mask equation.
    bool shapesCollide(const NxShape& a, const NxShape& b) const;
    bool maskFilter(const NxGroupsMask& a, const NxGroupsMask& b) const;

    NxMaterial* createMaterial(const NxMaterialDesc& desc);
    void releaseMaterial(NxMaterial& material);
    NxMaterial* getMaterialFromIndex(NxMaterialIndex index) const;
    NxU32 getNbMaterials() const;

    NxCompartment* createCompartment(const NxCompartmentDesc& desc);

    NxActor* createActor(const NxActorDesc& desc);
    void releaseActor(NxActor& actor);
    NxU32 getNbActors() const;
    NxActor** getActors();

    // A D6 or a distance joint, by the description's kind.
    NxJoint* createJoint(const NxJointDesc& desc);
    void releaseJoint(NxJoint& joint);
    NxU32 getNbJoints() const;
    // The layer's own: whether the joint is still the scene's (a released
    // actor takes its joints with it).
    bool hasJoint(const NxJoint* joint) const;

    NxCloth* createCloth(const NxClothDesc& desc);
    void releaseCloth(NxCloth& cloth);
    NxU32 getNbCloths() const;

    // Null (and a message) for an invalid description or while the scene steps.
    NxFluid* createFluid(const NxFluidDesc& desc);
    void releaseFluid(NxFluid& fluid);
    NxU32 getNbFluids() const;

    // Queries on the fetched state: safe between simulate and fetchResults.
    NxU32 raycastAllShapes(const NxRay& worldRay, NxUserRaycastReport& report, NxShapesType shapesType,
                           NxU32 groups = 0xFFFFFFFFu, NxReal maxDist = NX_MAX_REAL, NxU32 hintFlags = 0xFFFFFFFFu,
                           const NxGroupsMask* groupsMask = nullptr) const;
    NxU32 linearCapsuleSweep(const NxCapsule& worldCapsule, const NxVec3& motion, NxU32 flags, void* userData,
                             NxU32 nbShapes, NxSweepQueryHit* shapes, NxUserEntityReport<NxSweepQueryHit>* callback,
                             NxU32 activeGroups = 0xFFFFFFFFu, const NxGroupsMask* groupsMask = nullptr) const;
    NxU32 overlapSphereShapes(const NxSphere& worldSphere, NxShapesType shapeType, NxU32 nbShapes, NxShape** shapes,
                              NxUserEntityReport<NxShape*>* callback, NxU32 activeGroups = 0xFFFFFFFFu,
                              const NxGroupsMask* groupsMask = nullptr, bool accurateCollision = false) const;
    NxU32 overlapAABBShapes(const NxBounds3& worldBounds, NxShapesType shapeType, NxU32 nbShapes, NxShape** shapes,
                            NxUserEntityReport<NxShape*>* callback, NxU32 activeGroups = 0xFFFFFFFFu,
                            const NxGroupsMask* groupsMask = nullptr, bool accurateCollision = false) const;
    NxU32 overlapOBBShapes(const NxBox& worldBox, NxShapesType shapeType, NxU32 nbShapes, NxShape** shapes,
                           NxUserEntityReport<NxShape*>* callback, NxU32 activeGroups = 0xFFFFFFFFu,
                           const NxGroupsMask* groupsMask = nullptr, bool accurateCollision = false) const;
    NxU32 overlapCapsuleShapes(const NxCapsule& worldCapsule, NxShapesType shapeType, NxU32 nbShapes, NxShape** shapes,
                               NxUserEntityReport<NxShape*>* callback, NxU32 activeGroups = 0xFFFFFFFFu,
                               const NxGroupsMask* groupsMask = nullptr, bool accurateCollision = false) const;
    bool checkOverlapCapsule(const NxCapsule& worldCapsule, NxShapesType shapeType = NX_ALL_SHAPES,
                             NxU32 activeGroups = 0xFFFFFFFFu, const NxGroupsMask* groupsMask = nullptr) const;

    void* userData = nullptr;

    struct Impl;
    Impl& impl() const { return *_impl; }

private:
    std::unique_ptr<Impl> _impl;
};
