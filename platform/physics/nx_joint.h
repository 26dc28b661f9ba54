#pragma once
// Joints between two actors (or an actor and the world): D6 and distance.
#include "platform/physics/nx_foundation.h"

#include <memory>

class NxActor;
class NxScene;
class btGeneric6DofSpring2Constraint;
class btTypedConstraint;

enum NxJointType { NX_JOINT_DISTANCE = 6, NX_JOINT_D6 = 9 };
enum NxJointState { NX_JS_UNBOUND = 0, NX_JS_SIMULATING = 1, NX_JS_BROKEN = 2 };
enum NxD6JointMotion { NX_D6JOINT_MOTION_LOCKED = 0, NX_D6JOINT_MOTION_LIMITED = 1, NX_D6JOINT_MOTION_FREE = 2 };
enum NxJointFlag { NX_JF_COLLISION_ENABLED = 1 << 0 };
enum NxD6JointDriveType { NX_D6JOINT_DRIVE_POSITION = 1 << 0, NX_D6JOINT_DRIVE_VELOCITY = 1 << 1 };
enum NxDistanceJointFlag { NX_DJF_MAX_DISTANCE_ENABLED = 1 << 0, NX_DJF_MIN_DISTANCE_ENABLED = 1 << 1 };

struct NxJointLimitSoftDesc {
    NxReal value = 0;
    NxReal restitution = 0;
    NxReal spring = 0;
    NxReal damping = 0;
};

struct NxJointLimitSoftPairDesc {
    NxJointLimitSoftDesc low, high;
};

struct NxJointDriveDesc {
    NxU32 driveType = 0;
    NxReal spring = 0;
    NxReal damping = 0;
    NxReal forceLimit = NX_MAX_REAL;
};

// What every kind of joint has: the two sides and when it breaks.
struct NxJointDesc {
    virtual ~NxJointDesc() = default;
    NxJointType getType() const { return _type; }
    NxActor* actor[2] = {nullptr, nullptr}; // null: the world
    NxVec3 localNormal[2] = {{0, 1, 0}, {0, 1, 0}};
    NxVec3 localAxis[2] = {{0, 0, 1}, {0, 0, 1}};
    NxVec3 localAnchor[2];
    NxReal maxForce = NX_MAX_REAL;
    NxReal maxTorque = NX_MAX_REAL;
    void* userData = nullptr;
    const char* name = nullptr;
    NxU32 jointFlags = 0;
    // Sets the local frames from a world anchor and axis.
    void setGlobalAnchor(const NxVec3& anchor);
    void setGlobalAxis(const NxVec3& axis);
    // Two different actors, one of them dynamic, finite frames and breaking
    // limits above 0.
    virtual bool isValid() const;

    // Copies the sides only: the kind stays.
    NxJointDesc& operator=(const NxJointDesc& other) {
        copySides(other);
        return *this;
    }

protected:
    explicit NxJointDesc(NxJointType type) : _type(type) {}
    NxJointDesc(const NxJointDesc&) = default;

private:
    void copySides(const NxJointDesc& other) {
        for (int k = 0; k < 2; ++k) {
            actor[k] = other.actor[k];
            localNormal[k] = other.localNormal[k];
            localAxis[k] = other.localAxis[k];
            localAnchor[k] = other.localAnchor[k];
        }
        maxForce = other.maxForce;
        maxTorque = other.maxTorque;
        userData = other.userData;
        name = other.name;
        jointFlags = other.jointFlags;
    }
    NxJointType _type;
};

struct NxD6JointDesc : NxJointDesc {
    NxD6JointDesc() : NxJointDesc(NX_JOINT_D6) {}
    NxD6JointMotion xMotion = NX_D6JOINT_MOTION_FREE, yMotion = NX_D6JOINT_MOTION_FREE, zMotion = NX_D6JOINT_MOTION_FREE;
    NxD6JointMotion swing1Motion = NX_D6JOINT_MOTION_FREE, swing2Motion = NX_D6JOINT_MOTION_FREE,
                    twistMotion = NX_D6JOINT_MOTION_FREE;
    NxJointLimitSoftDesc linearLimit;
    NxJointLimitSoftDesc swing1Limit;
    NxJointLimitSoftDesc swing2Limit;
    NxJointLimitSoftPairDesc twistLimit;
    NxJointDriveDesc xDrive, yDrive, zDrive, swingDrive, twistDrive, slerpDrive;
    // Targets of the drives, in the first actor's joint frame: a position
    // drive pulls towards the position or orientation, a velocity drive
    // turns or slides at the velocity.
    NxVec3 drivePosition;
    NxQuat driveOrientation;
    NxVec3 driveLinearVelocity;
    NxVec3 driveAngularVelocity;
    NxU32 flags = 0;
};

// The two anchors kept no nearer than the minimum and no further than the
// maximum distance (metres), each when its flag is set; the bodies turn
// freely about their anchors.
struct NxDistanceJointDesc : NxJointDesc {
    NxDistanceJointDesc() : NxJointDesc(NX_JOINT_DISTANCE) {}
    NxReal maxDistance = 0;
    NxReal minDistance = 0;
    NxU32 flags = 0;
    // Also: distances of 0 or more, the minimum not above the maximum when
    // both are kept.
    bool isValid() const override;
};

class NxJoint {
public:
    NxJoint(NxScene& scene, const NxD6JointDesc& desc);
    NxJoint(NxScene& scene, const NxDistanceJointDesc& desc);
    ~NxJoint();
    NxJointType getType() const { return _type; }
    NxJointState getState() const { return _state; }
    void getActors(NxActor** actor1, NxActor** actor2) const;
    void setBreakable(NxReal maxForce, NxReal maxTorque);
    void getBreakable(NxReal& maxForce, NxReal& maxTorque) const;
    // Rebuilds the joint from a description of its kind; a broken joint
    // stays broken.
    void loadFromDesc(const NxD6JointDesc& desc);
    void loadFromDesc(const NxDistanceJointDesc& desc);
    // A D6 joint's description; another kind gives its sides alone.
    void saveToDesc(NxD6JointDesc& desc) const { desc = _desc; }
    void saveToDesc(NxDistanceJointDesc& desc) const;
    NxScene& getScene() const { return *_scene; }
    // The anchor and axis of the first side, in the world.
    NxVec3 getGlobalAnchor() const;
    NxVec3 getGlobalAxis() const;
    // Limit planes keep the limit point on their positive side. The layer
    // takes planes across a D6 joint's axis only (a slide's two ends); a
    // plane of another normal, or on another kind, is refused (false).
    void setLimitPoint(const NxVec3& point, bool pointIsOnActor2 = true);
    bool addLimitPlane(const NxVec3& normal, const NxVec3& pointInPlane, NxReal restitution = 0.0f);
    void purgeLimitPlanes();

    void* userData = nullptr;

    // The layer's own.
    btTypedConstraint* constraint() const { return _constraint.get(); }
    void setBroken() { _state = NX_JS_BROKEN; }
    bool breakReported() const { return _breakReported; }
    void setBreakReported() { _breakReported = true; }
    void refreshBreaking();
    // Before a step: a drive still turning or sliding its joint keeps both
    // actors awake, so that they settle on its target before they sleep.
    void keepDrivenAwake();

private:
    void build();
    // The scene is between steps and the description valid and of this kind.
    bool mayLoad(const NxJointDesc& desc) const;
    void buildD6();
    void buildDistance();
    // The slide's ends along the axis from the limit planes, in metres.
    void applyLimitPlanes();
    NxScene* _scene;
    NxReal _planeLow = -NX_MAX_REAL;
    NxReal _planeHigh = NX_MAX_REAL;
    NxVec3 _limitPoint;
    NxJointType _type;
    // The sides of every kind; the drives and motions of a D6 joint.
    NxD6JointDesc _desc;
    NxDistanceJointDesc _distance;
    NxJointState _state = NX_JS_SIMULATING;
    bool _breakReported = false;
    std::unique_ptr<btTypedConstraint> _constraint;
    btGeneric6DofSpring2Constraint* _d6 = nullptr; // the constraint of a D6 joint
};
