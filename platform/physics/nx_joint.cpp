#include "platform/physics/nx_bullet.h"
#include "platform/physics/nx_distance_constraint.h"

#include <BulletDynamics/ConstraintSolver/btGeneric6DofSpring2Constraint.h>

namespace {

// The joint frame in an actor's body frame: x along the axis, y along the normal.
btTransform nx_joint_frame(const NxActor* actor, const NxVec3& anchor, const NxVec3& axis, const NxVec3& normal) {
    NxVec3 x = axis, y = normal;
    x.normalize();
    y = y - x * x.dot(y);
    if (y.normalize() == 0) {
        y = std::fabs(x.x) < 0.9f ? NxVec3(1, 0, 0).cross(x) : NxVec3(0, 1, 0).cross(x);
        y.normalize();
    }
    NxMat33 rot;
    rot.setColumn(0, x);
    rot.setColumn(1, y);
    rot.setColumn(2, x.cross(y));
    const NxMat34 frame(rot, anchor);
    return nxbt::to_bt(actor ? actor->getCMassLocalPose().inverseRT() * frame : frame);
}

void nx_joint_linear(btGeneric6DofSpring2Constraint& c, int axis, NxD6JointMotion motion, NxReal limit) {
    if (motion == NX_D6JOINT_MOTION_LOCKED)
        c.setLimit(axis, 0, 0);
    else if (motion == NX_D6JOINT_MOTION_LIMITED)
        c.setLimit(axis, -limit, limit);
    else
        c.setLimit(axis, 1, -1);
}

// Bullet measures a turn of the second frame against the first the other
// way round from the right hand about the axis (its Euler angles read the
// relative matrix transposed): every angle, limit and turning speed handed
// to it about the three angular axes changes sign.
constexpr NxReal kBulletTurn = -1.0f;

void nx_joint_angular(btGeneric6DofSpring2Constraint& c, int axis, NxD6JointMotion motion, NxReal low, NxReal high) {
    if (motion == NX_D6JOINT_MOTION_LOCKED)
        c.setLimit(axis + 3, 0, 0);
    else if (motion == NX_D6JOINT_MOTION_LIMITED)
        c.setLimit(axis + 3, kBulletTurn * high, kBulletTurn * low);
    else
        c.setLimit(axis + 3, 1, -1);
}

// A drive on one of the six axes (0 to 2 linear, 3 to 5 angular): a
// position drive is a spring towards the target, a velocity drive a motor
// whose force is limited.
void nx_joint_drive(btGeneric6DofSpring2Constraint& c, int index, const NxJointDriveDesc& drive, NxReal target,
                    NxReal velocity) {
    const NxReal sense = index >= 3 ? kBulletTurn : 1.0f;
    if (drive.driveType & NX_D6JOINT_DRIVE_POSITION) {
        c.enableSpring(index, true);
        c.setStiffness(index, drive.spring);
        c.setDamping(index, drive.damping);
        c.setEquilibriumPoint(index, sense * target);
    } else if (drive.driveType & NX_D6JOINT_DRIVE_VELOCITY) {
        c.enableMotor(index, true);
        c.setTargetVelocity(index, sense * velocity);
        c.setMaxMotorForce(index, std::min(drive.forceLimit, 1e30f));
    }
}

// The angle of a rotation about one of the frame's axes.
NxReal nx_joint_angle(NxReal component, NxReal w) { return 2.0f * std::atan2(component, w); }

NxVec3 nx_joint_world(const NxActor* actor, const NxVec3& local) {
    return actor ? actor->getGlobalPose() * local : local;
}

NxVec3 nx_joint_local(const NxActor* actor, const NxVec3& world) {
    return actor ? actor->getGlobalPose().inverseRT() * world : world;
}

} // namespace

void NxJointDesc::setGlobalAnchor(const NxVec3& anchor) {
    for (int i = 0; i < 2; ++i)
        localAnchor[i] = nx_joint_local(actor[i], anchor);
}

void NxJointDesc::setGlobalAxis(const NxVec3& axis) {
    NxVec3 normal = std::fabs(axis.x) < 0.9f ? NxVec3(1, 0, 0).cross(axis) : NxVec3(0, 1, 0).cross(axis);
    normal.normalize();
    for (int i = 0; i < 2; ++i) {
        const NxMat33 back = actor[i] ? actor[i]->getGlobalPose().M.transposed() : NxMat33();
        localAxis[i] = back * axis;
        localNormal[i] = back * normal;
    }
}

bool NxJointDesc::isValid() const {
    if (actor[0] == actor[1])
        return false;
    if (!(actor[0] && actor[0]->isDynamic()) && !(actor[1] && actor[1]->isDynamic()))
        return false;
    for (int i = 0; i < 2; ++i)
        if (localAxis[i].magnitude() < 1e-6f || localNormal[i].magnitude() < 1e-6f || !localAnchor[i].isFinite())
            return false;
    return maxForce > 0 && maxTorque > 0;
}

bool NxDistanceJointDesc::isValid() const {
    if (!NxJointDesc::isValid() || !(minDistance >= 0) || !(maxDistance >= 0))
        return false;
    const NxU32 both = NX_DJF_MIN_DISTANCE_ENABLED | NX_DJF_MAX_DISTANCE_ENABLED;
    return (flags & both) != both || minDistance <= maxDistance;
}

NxJoint::NxJoint(NxScene& scene, const NxD6JointDesc& desc) : _scene(&scene), _type(NX_JOINT_D6), _desc(desc) {
    userData = desc.userData;
    build();
}

NxJoint::NxJoint(NxScene& scene, const NxDistanceJointDesc& desc)
    : _scene(&scene), _type(NX_JOINT_DISTANCE), _distance(desc) {
    static_cast<NxJointDesc&>(_desc) = desc;
    userData = desc.userData;
    build();
}

NxJoint::~NxJoint() {
    if (_constraint)
        _scene->impl().world.removeConstraint(_constraint.get());
}

void NxJoint::build() {
    btDiscreteDynamicsWorld& world = _scene->impl().world;
    if (_constraint)
        world.removeConstraint(_constraint.get());
    _d6 = nullptr;
    if (_type == NX_JOINT_DISTANCE)
        buildDistance();
    else
        buildD6();
    const NxActor* a = _desc.actor[0];
    const NxActor* b = _desc.actor[1];
    _constraint->setUserConstraintPtr(this);
    refreshBreaking();
    if (_state == NX_JS_BROKEN)
        _constraint->setEnabled(false);
    // Bullet's shared fixed body stands for the world: it never collides, and
    // linking it would leave it a constraint list freed at exit.
    world.addConstraint(_constraint.get(), a && b && !(_desc.jointFlags & NX_JF_COLLISION_ENABLED));
    if (a)
        a->body()->activate(true);
    if (b)
        b->body()->activate(true);
}

void NxJoint::buildD6() {
    const NxActor* a = _desc.actor[0];
    const NxActor* b = _desc.actor[1];
    const btTransform frameA = nx_joint_frame(a, _desc.localAnchor[0], _desc.localAxis[0], _desc.localNormal[0]);
    const btTransform frameB = nx_joint_frame(b, _desc.localAnchor[1], _desc.localAxis[1], _desc.localNormal[1]);
    btRigidBody& bodyA = a ? *a->body() : btTypedConstraint::getFixedBody();
    btRigidBody& bodyB = b ? *b->body() : btTypedConstraint::getFixedBody();
    auto made = std::make_unique<btGeneric6DofSpring2Constraint>(bodyA, bodyB, frameA, frameB);
    _d6 = made.get();
    _constraint = std::move(made);
    btGeneric6DofSpring2Constraint& c = *_d6;
    nx_joint_linear(c, 0, _desc.xMotion, _desc.linearLimit.value);
    nx_joint_linear(c, 1, _desc.yMotion, _desc.linearLimit.value);
    nx_joint_linear(c, 2, _desc.zMotion, _desc.linearLimit.value);
    nx_joint_angular(c, 0, _desc.twistMotion, _desc.twistLimit.low.value, _desc.twistLimit.high.value);
    nx_joint_angular(c, 1, _desc.swing1Motion, -_desc.swing1Limit.value, _desc.swing1Limit.value);
    nx_joint_angular(c, 2, _desc.swing2Motion, -_desc.swing2Limit.value, _desc.swing2Limit.value);
    applyLimitPlanes();
    const NxQuat& q = _desc.driveOrientation;
    nx_joint_drive(c, 0, _desc.xDrive, _desc.drivePosition.x, _desc.driveLinearVelocity.x);
    nx_joint_drive(c, 1, _desc.yDrive, _desc.drivePosition.y, _desc.driveLinearVelocity.y);
    nx_joint_drive(c, 2, _desc.zDrive, _desc.drivePosition.z, _desc.driveLinearVelocity.z);
    nx_joint_drive(c, 3, _desc.twistDrive, nx_joint_angle(q.x, q.w), _desc.driveAngularVelocity.x);
    nx_joint_drive(c, 4, _desc.swingDrive, nx_joint_angle(q.y, q.w), _desc.driveAngularVelocity.y);
    nx_joint_drive(c, 5, _desc.swingDrive, nx_joint_angle(q.z, q.w), _desc.driveAngularVelocity.z);
}

// The anchors are taken into the bodies' centre-of-mass frames; a limit
// whose flag is off is none (below 0).
void NxJoint::buildDistance() {
    const NxActor* a = _desc.actor[0];
    const NxActor* b = _desc.actor[1];
    auto anchor = [](const NxActor* actor, const NxVec3& local) {
        return nxbt::to_bt(actor ? actor->getCMassLocalPose().inverseRT() * local : local);
    };
    btRigidBody& bodyA = a ? *a->body() : btTypedConstraint::getFixedBody();
    btRigidBody& bodyB = b ? *b->body() : btTypedConstraint::getFixedBody();
    const NxReal low = (_distance.flags & NX_DJF_MIN_DISTANCE_ENABLED) ? _distance.minDistance : -1.0f;
    const NxReal high = (_distance.flags & NX_DJF_MAX_DISTANCE_ENABLED) ? _distance.maxDistance : -1.0f;
    _constraint = std::make_unique<NxDistanceConstraint>(bodyA, bodyB, anchor(a, _desc.localAnchor[0]),
                                                         anchor(b, _desc.localAnchor[1]), low, high);
}

// Bullet puts a body to sleep below 1 rad/s, and a drive's last approach is
// slower than that: it would stop degrees short of its target. Along a
// driven axis the joint's own speed decides instead.
void NxJoint::keepDrivenAwake() {
    constexpr btScalar kSettled = 0.02f; // m/s or rad/s
    if (!_d6 || _state == NX_JS_BROKEN || !_d6->isEnabled())
        return;
    const NxJointDriveDesc* drives[6] = {&_desc.xDrive,     &_desc.yDrive,     &_desc.zDrive,
                                         &_desc.twistDrive, &_desc.swingDrive, &_desc.swingDrive};
    const NxVec3& velocity = _desc.driveLinearVelocity;
    const NxVec3& turning = _desc.driveAngularVelocity;
    const NxReal velocities[6] = {velocity.x, velocity.y, velocity.z, turning.x, turning.y, turning.z};
    btRigidBody& a = _d6->getRigidBodyA();
    btRigidBody& b = _d6->getRigidBodyB();
    if (!a.isActive() && !b.isActive())
        return;
    bool moving = false;
    _d6->calculateTransforms();
    for (int i = 0; i < 6 && !moving; ++i) {
        const NxJointDriveDesc& drive = *drives[i];
        const bool pulls = (drive.driveType & NX_D6JOINT_DRIVE_POSITION) && drive.spring > 0;
        const bool turns = !(drive.driveType & NX_D6JOINT_DRIVE_POSITION) &&
                           (drive.driveType & NX_D6JOINT_DRIVE_VELOCITY) && velocities[i] != 0;
        if (!pulls && !turns)
            continue;
        const btScalar speed =
            i < 3 ? (b.getLinearVelocity() - a.getLinearVelocity()).dot(_d6->getCalculatedTransformA().getBasis().getColumn(i))
                  : (b.getAngularVelocity() - a.getAngularVelocity()).dot(_d6->getAxis(i - 3));
        moving = std::fabs(speed) > kSettled;
    }
    if (!moving)
        return;
    for (btRigidBody* body : {&a, &b})
        if (body->getInvMass() > 0)
            body->activate(true);
}

// Bullet breaks on impulse: the force limit over one step.
void NxJoint::refreshBreaking() {
    NxReal stepLength;
    NxU32 maxIter;
    NxTimeStepMethod method;
    _scene->getTiming(stepLength, maxIter, method);
    const NxReal limit = std::min(_desc.maxForce, _desc.maxTorque);
    _constraint->setBreakingImpulseThreshold(limit >= NX_MAX_REAL ? SIMD_INFINITY : limit * stepLength);
}

void NxJoint::getActors(NxActor** actor1, NxActor** actor2) const {
    *actor1 = _desc.actor[0];
    *actor2 = _desc.actor[1];
}

void NxJoint::setBreakable(NxReal maxForce, NxReal maxTorque) {
    if (_scene->impl().refuseWhileRunning("NxJoint::setBreakable"))
        return;
    _desc.maxForce = maxForce;
    _desc.maxTorque = maxTorque;
    refreshBreaking();
}

void NxJoint::getBreakable(NxReal& maxForce, NxReal& maxTorque) const {
    maxForce = _desc.maxForce;
    maxTorque = _desc.maxTorque;
}

bool NxJoint::mayLoad(const NxJointDesc& desc) const {
    if (_scene->impl().refuseWhileRunning("NxJoint::loadFromDesc"))
        return false;
    const char* refusal = desc.getType() != _type ? "NxJoint::loadFromDesc: description of another kind"
                          : !desc.isValid()       ? "NxJoint::loadFromDesc: description not valid"
                                                  : nullptr;
    if (refusal)
        _scene->getPhysicsSDK().report(NXE_INVALID_PARAMETER, refusal, __FILE__, __LINE__);
    return !refusal;
}

void NxJoint::loadFromDesc(const NxD6JointDesc& desc) {
    if (!mayLoad(desc))
        return;
    _desc = desc;
    userData = desc.userData;
    build();
}

void NxJoint::loadFromDesc(const NxDistanceJointDesc& desc) {
    if (!mayLoad(desc))
        return;
    _distance = desc;
    static_cast<NxJointDesc&>(_desc) = desc;
    userData = desc.userData;
    build();
}

void NxJoint::saveToDesc(NxDistanceJointDesc& desc) const {
    desc = _distance;
    static_cast<NxJointDesc&>(desc) = _desc;
}

NxVec3 NxJoint::getGlobalAnchor() const { return nx_joint_world(_desc.actor[0], _desc.localAnchor[0]); }

NxVec3 NxJoint::getGlobalAxis() const {
    NxVec3 axis = _desc.actor[0] ? _desc.actor[0]->getGlobalPose().M * _desc.localAxis[0] : _desc.localAxis[0];
    axis.normalize();
    return axis;
}

void NxJoint::setLimitPoint(const NxVec3& point, bool) { _limitPoint = point; }

// The slide is measured from the first side's anchor to the second's, along
// the axis; the limit point rides on the second actor at its own offset.
bool NxJoint::addLimitPlane(const NxVec3& normal, const NxVec3& pointInPlane, NxReal) {
    if (_scene->impl().refuseWhileRunning("NxJoint::addLimitPlane"))
        return false;
    if (!_d6) {
        _scene->getPhysicsSDK().report(NXE_INVALID_PARAMETER, "NxJoint::addLimitPlane: only D6 joints take limit planes",
                                       __FILE__, __LINE__);
        return false;
    }
    const NxVec3 axis = getGlobalAxis();
    NxVec3 n = normal;
    n.normalize();
    const NxReal along = n.dot(axis);
    if (std::fabs(along) < 0.999f) {
        _scene->getPhysicsSDK().report(NXE_INVALID_PARAMETER,
                                       "NxJoint::addLimitPlane: only planes across the joint's axis are supported",
                                       __FILE__, __LINE__);
        return false;
    }
    const NxVec3 anchor = getGlobalAnchor();
    const NxVec3 anchorB = nx_joint_world(_desc.actor[1], _desc.localAnchor[1]);
    const NxReal end = axis.dot(pointInPlane - anchor) - axis.dot(_limitPoint - anchorB);
    if (along > 0)
        _planeLow = std::max(_planeLow, end);
    else
        _planeHigh = std::min(_planeHigh, end);
    applyLimitPlanes();
    return true;
}

void NxJoint::purgeLimitPlanes() {
    _planeLow = -NX_MAX_REAL;
    _planeHigh = NX_MAX_REAL;
    applyLimitPlanes();
}

void NxJoint::applyLimitPlanes() {
    if (!_d6 || _desc.xMotion != NX_D6JOINT_MOTION_FREE)
        return;
    const bool any = _planeLow > -NX_MAX_REAL || _planeHigh < NX_MAX_REAL;
    if (!any) {
        _d6->setLimit(0, 1, -1);
        return;
    }
    // Bullet reads a low above its high as a free axis: one open end stays
    // far but finite.
    _d6->setLimit(0, std::max(_planeLow, -1e18f), std::min(_planeHigh, 1e18f));
    for (NxActor* actor : _desc.actor)
        if (actor)
            actor->body()->activate(true);
}
