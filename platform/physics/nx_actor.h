#pragma once
// Actors: a compound of shapes, static or dynamic. Getters read the state the
// last fetch copied; setters change the simulation and run between steps only.
// An actor of one convex shape at its centre of mass collides with that shape
// bare: Bullet then meets it as raw shapes meet, not through the compound.
#include "platform/physics/nx_object_pool.h"
#include "platform/physics/nx_shapes.h"

#include <memory>
#include <vector>

class NxScene;
class btRigidBody;
class btCollisionObject;
class btCompoundShape;

using NxActorGroup = NxU16;

enum NxActorFlag {
    NX_AF_DISABLE_COLLISION = 1 << 0,
    NX_AF_DISABLE_RESPONSE = 1 << 1,
    NX_AF_LOCK_COM = 1 << 2,
    NX_AF_FLUID_DISABLE_COLLISION = 1 << 3,
    NX_AF_CONTACT_MODIFICATION = 1 << 4,
};

enum NxBodyFlag {
    NX_BF_DISABLE_GRAVITY = 1 << 0,
    NX_BF_FROZEN_POS_X = 1 << 1,
    NX_BF_FROZEN_POS_Y = 1 << 2,
    NX_BF_FROZEN_POS_Z = 1 << 3,
    NX_BF_FROZEN_ROT_X = 1 << 4,
    NX_BF_FROZEN_ROT_Y = 1 << 5,
    NX_BF_FROZEN_ROT_Z = 1 << 6,
    NX_BF_KINEMATIC = 1 << 7,
};

struct NxBodyDesc {
    NxMat34 massLocalPose;   // the centre of mass and principal axes in the actor's frame
    NxVec3 massSpaceInertia; // zero: from the shapes
    NxReal mass = 0;         // 0: from the actor's density
    NxVec3 linearVelocity;
    NxVec3 angularVelocity;
    NxReal wakeUpCounter = NX_SLEEP_INTERVAL;
    NxReal linearDamping = 0;
    NxReal angularDamping = 0.05f;
    NxReal maxAngularVelocity = -1;
    NxReal CCDMotionThreshold = 0;
    NxU32 flags = 0;
    NxReal sleepLinearVelocity = -1;
    NxReal sleepAngularVelocity = -1;
    NxU32 solverIterationCount = 4;
};

struct NxActorDesc {
    std::vector<NxShapeDesc*> shapes;
    const NxBodyDesc* body = nullptr; // null: a static actor
    NxReal density = 0;
    NxMat34 globalPose;
    NxU32 flags = 0;
    NxActorGroup group = 0;
    void* userData = nullptr;
    const char* name = nullptr;
};

class NxActor {
public:
    NxActor(NxScene& scene, const NxActorDesc& desc);
    ~NxActor();
    NxActor(const NxActor&) = delete;
    NxActor& operator=(const NxActor&) = delete;

    NxScene& getScene() const { return *_scene; }
    bool isDynamic() const { return _dynamic; }
    const char* getName() const { return _name; }
    void setName(const char* name) { _name = name; }
    void setGroup(NxActorGroup group) { _group = group; }
    NxActorGroup getGroup() const { return _group; }

    // Poses and velocities as fetched.
    NxMat34 getGlobalPose() const { return _fetched.pose; }
    NxVec3 getGlobalPosition() const { return _fetched.pose.t; }
    NxMat33 getGlobalOrientation() const { return _fetched.pose.M; }
    NxQuat getGlobalOrientationQuat() const { return _fetched.pose.M.toQuat(); }
    NxVec3 getLinearVelocity() const { return _fetched.linear; }
    NxVec3 getAngularVelocity() const { return _fetched.angular; }
    NxVec3 getPointVelocity(const NxVec3& point) const;
    bool isSleeping() const { return _fetched.sleeping; }

    void setGlobalPose(const NxMat34& pose);
    void setGlobalPosition(const NxVec3& position);
    void setGlobalOrientation(const NxMat33& rotation);
    void setGlobalOrientationQuat(const NxQuat& rotation);
    // Kinematic targets, reached over the next simulate's steps.
    void moveGlobalPose(const NxMat34& pose);
    void moveGlobalPosition(const NxVec3& position);
    void moveGlobalOrientationQuat(const NxQuat& rotation);
    void setLinearVelocity(const NxVec3& velocity);
    void setAngularVelocity(const NxVec3& velocity);

    // Forces and accelerations act over every step of the next simulate;
    // impulses and velocity changes once, at its first step.
    void addForce(const NxVec3& force, NxForceMode mode = NX_FORCE, bool wakeup = true);
    void addForceAtPos(const NxVec3& force, const NxVec3& position, NxForceMode mode = NX_FORCE, bool wakeup = true);
    void addTorque(const NxVec3& torque, NxForceMode mode = NX_FORCE, bool wakeup = true);

    void wakeUp(NxReal wakeCounterValue = NX_SLEEP_INTERVAL);
    void putToSleep();

    void raiseActorFlag(NxActorFlag flag);
    void clearActorFlag(NxActorFlag flag);
    bool readActorFlag(NxActorFlag flag) const { return (_actorFlags & flag) != 0; }
    void raiseBodyFlag(NxBodyFlag flag);
    void clearBodyFlag(NxBodyFlag flag);
    bool readBodyFlag(NxBodyFlag flag) const { return (_bodyFlags & flag) != 0; }

    NxReal getMass() const { return _mass; }
    void setMass(NxReal mass);
    NxVec3 getMassSpaceInertiaTensor() const { return _inertia; }
    // The principal moments, kept from now on over the shapes' own.
    void setMassSpaceInertiaTensor(const NxVec3& inertia);
    NxMat34 getCMassLocalPose() const { return _massLocal; }
    NxVec3 getCMassGlobalPosition() const { return _fetched.pose * _massLocal.t; }
    void setCMassOffsetLocalPosition(const NxVec3& position);
    void setLinearDamping(NxReal damping);
    void setAngularDamping(NxReal damping);
    void setMaxAngularVelocity(NxReal velocity);
    void setSleepLinearVelocity(NxReal velocity);
    void setSleepAngularVelocity(NxReal velocity);

    NxShape* createShape(const NxShapeDesc& desc);
    void releaseShape(NxShape& shape);
    NxU32 getNbShapes() const { return static_cast<NxU32>(_shapeList.size()); }
    NxShape* const* getShapes() const { return _shapeList.data(); }

    void* userData = nullptr;

    // The layer's own.
    struct Fetched {
        NxMat34 pose;
        NxVec3 linear, angular;
        bool sleeping = false;
    };
    struct Pending {
        NxVec3 force, torque;           // each step
        NxVec3 linearImpulse, angularImpulse; // once
        NxVec3 linearVelocityChange, angularVelocityChange; // once
        bool any = false;
    };
    btRigidBody* body() const { return _body.get(); }
    btCollisionObject* queryObject() const { return _query.get(); }
    // The shapes' layout: every shape a child at its pose in the mass frame.
    btCompoundShape* compound() const { return _compound.get(); }
    // What the body and the query object collide with: the compound, or its
    // one child when that is convex, at the mass frame's origin and swept by
    // no sphere of the layer's (Bullet would sweep a bare convex itself).
    btCollisionShape* collisionShape() const { return _collision; }
    // Chooses the collision shape again after the shapes or the continuous
    // collision changed; a new choice takes the body out and back in.
    void refreshCollisionShape();
    // The child a contact or hit names; a bare shape answers any index.
    NxShape* shapeAtChild(int childIndex) const;
    void applyPendingAtStep(int stepIndex, int stepCount, NxReal stepLength);
    // After the steps: nothing pending, off the scene's list.
    void endSimulate();
    bool hasPending() const { return _pending.any || _kinematicTarget; }
    void copyFetched();
    // A fetch walks thousands of actors whose parts lie apart in memory: it
    // asks for an actor's own fields some actors ahead, then for its body's
    // and query object's, so that they arrive before their turn.
    void prefetchOwnFetchState() const;
    void prefetchBulletFetchState() const;
    bool notedSleeping() const { return _notedSleeping; }
    void setNotedSleeping(bool s) { _notedSleeping = s; }
    void syncQueryObject();
    // Moves the query-tree leaf that the last sync left behind the box; the
    // scene empties its list of such actors after.
    void moveQueryLeaf();
    void updateContinuousCollision();
    bool outOfBounds() const { return _outOfBounds; }
    void setOutOfBounds() { _outOfBounds = true; }

private:
    void addShapeInternal(const NxShapeDesc& desc);
    void refreshMassProperties();
    // The mass frame's origin in the actor's frame; the shapes follow.
    void placeMassFrame(const NxVec3& position);
    // The shapes' centre, each weighted by its share of the volume.
    NxVec3 shapesCentroid() const;
    void refreshCollisionFlags();
    btCollisionShape* chooseCollisionShape() const;
    void afterShapeChange();
    void queuePending();
    // On the scene's list of actors with something pending, once.
    void listPending();

    NxScene* _scene;
    bool _dynamic;
    const char* _name;
    NxActorGroup _group;
    NxU32 _actorFlags;
    NxU32 _bodyFlags;
    NxReal _mass = 0;
    NxReal _density = 0;
    NxVec3 _inertia;
    NxVec3 _givenInertia;
    NxMat34 _massLocal;
    std::unique_ptr<btCompoundShape> _compound;
    btCollisionShape* _collision = nullptr;
    // From the scene's pools: the bodies and query objects of actors made
    // one after another lie side by side, as the world's loops walk them.
    nxbt::PoolHandle<btRigidBody> _body;
    nxbt::PoolHandle<btCollisionObject> _query;
    // The query object's leaf in the query tree (its box grown ahead of the
    // motion) and its box at the last fetch, kept here so that a fetch whose
    // box stays inside the leaf touches no broadphase memory.
    struct QueryLeaf {
        NxVec3 leafMin, leafMax, boxMin, boxMax;
    } _queryLeaf;
    void rememberQueryLeaf();
    void dropQueryLeafMove();
    // The place in the scene's list of leaves to move; -1: none to move.
    int _queryLeafMove = -1;
    std::vector<std::unique_ptr<NxShape>> _shapes;
    std::vector<NxShape*> _shapeList;
    Fetched _fetched;
    Pending _pending;
    bool _pendingListed = false;
    std::unique_ptr<NxMat34> _kinematicTarget;
    NxMat34 _kinematicStart;
    bool _notedSleeping = false;
    bool _outOfBounds = false;
};
