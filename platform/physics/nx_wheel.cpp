// The wheel model: a ray down the suspension, a spring and damper push, and
// the tire's grip at the touching point, all as impulses on the actor's
// Bullet body within the step.
#include "platform/physics/nx_bullet.h"

#include <algorithm>
#include <cmath>

namespace {

// The nearest body under the wheel that is not its own actor's.
struct NxWheelRay : btCollisionWorld::ClosestRayResultCallback {
    NxWheelRay(const btVector3& from, const btVector3& to, const btCollisionObject* own)
        : ClosestRayResultCallback(from, to), own(own) {}
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        const auto* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        return object != own && object->hasContactResponse() && ClosestRayResultCallback::needsCollision(proxy);
    }
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& result, bool normalInWorldSpace) override {
        child = result.m_localShapeInfo ? result.m_localShapeInfo->m_triangleIndex : -1;
        return ClosestRayResultCallback::addSingleResult(result, normalInWorldSpace);
    }
    const btCollisionObject* own;
    int child = -1;
};

// The SDK's default tire function grips with 0.02 times 1000000: that is a
// friction coefficient of 1, the load times the function's own share.
constexpr NxReal kDefaultGrip = 0.02f * 1000000.0f;

NxReal nx_wheel_grip(const NxTireFunctionDesc& f) {
    return std::max(0.0f, f.extremumValue * f.stiffnessFactor / kDefaultGrip);
}

// The impulse along the direction at the point that stops the body's
// motion there, within the limit. The step that follows adds gravity and
// the body's forces: a stop that left them would let a held body creep.
btScalar nx_wheel_stop(const btRigidBody& body, const btVector3& arm, const btVector3& direction, btScalar limit,
                       btScalar length) {
    const btVector3 pull = (body.getGravity() + body.getTotalForce() * body.getInvMass()) * length;
    const btVector3 speed = body.getLinearVelocity() + body.getAngularVelocity().cross(arm) + pull;
    const btVector3 turn = arm.cross(direction);
    const btScalar inverse = body.getInvMass() + turn.dot(body.getInvInertiaTensorWorld() * turn);
    if (inverse <= 0)
        return 0;
    return std::clamp(-speed.dot(direction) / inverse, -limit, limit);
}

} // namespace

void NxWheelShape::simulateWheels(const std::vector<NxWheelShape*>& wheels, NxReal length) {
    for (NxWheelShape* wheel : wheels) {
        const NxActor& actor = wheel->getActor();
        if (actor.isDynamic() && actor.body()->isActive())
            wheel->simulate(length);
    }
    // The wheels roll as their bodies move once every wheel has pushed: a
    // wheel's own stop, read before the next wheel's spring, would spin it
    // on a car that stands.
    for (NxWheelShape* wheel : wheels)
        if (wheel->_rolling)
            wheel->roll();
}

void NxWheelShape::roll() {
    _rolling = false;
    const btRigidBody& body = *getActor().body();
    const btVector3 arm = nxbt::to_bt(_contact.contactPoint) - body.getCenterOfMassPosition();
    _axleSpeed = (body.getLinearVelocity() + body.getAngularVelocity().cross(arm) - nxbt::to_bt(_groundSpeed))
                     .dot(nxbt::to_bt(_rollDirection)) /
                 _desc.radius;
}

NxShape* NxWheelShape::getContact(NxWheelContactData& data) const {
    if (_contactShape)
        data = _contact;
    return _contactShape;
}

void NxWheelShape::simulate(NxReal length) {
    _contactShape = nullptr;
    _rolling = false;
    NxActor& actor = getActor();
    btRigidBody& body = *actor.body();
    const btTransform pose =
        body.getWorldTransform() * nxbt::to_bt(actor.getCMassLocalPose().inverseRT() * getLocalPose());
    const btVector3 up = pose.getBasis().getColumn(1).normalized();
    const btQuaternion steer(up, _desc.steerAngle);
    const btVector3 axle = quatRotate(steer, pose.getBasis().getColumn(0)).normalized();
    const btVector3 top = pose.getOrigin();
    const NxReal reach = _desc.suspensionTravel + _desc.radius;
    btDiscreteDynamicsWorld& world = actor.getScene().impl().world;
    NxWheelRay ray(top, top - up * reach, &body);
    world.rayTest(top, top - up * reach, ray);
    if (!ray.hasHit()) {
        // In the air the motor spins the wheel and the brake stops it.
        _axleSpeed += _desc.motorTorque * _desc.inverseWheelMass / (_desc.radius * _desc.radius) * length;
        if (_desc.brakeTorque > 0)
            _axleSpeed = 0;
        return;
    }
    const btVector3 point = ray.m_hitPointWorld;
    const btVector3 normal = ray.m_hitNormalWorld.normalized();
    const btVector3 arm = point - body.getCenterOfMassPosition();
    auto* ground = const_cast<btRigidBody*>(btRigidBody::upcast(ray.m_collisionObject));
    const btVector3 groundArm = ground ? point - ground->getCenterOfMassPosition() : btVector3(0, 0, 0);
    const btVector3 groundSpeed =
        ground ? ground->getLinearVelocity() + ground->getAngularVelocity().cross(groundArm) : btVector3(0, 0, 0);
    const btVector3 relative = body.getLinearVelocity() + body.getAngularVelocity().cross(arm) - groundSpeed;

    // The spring pushes by how far the wheel is pressed up, the damper by how
    // fast; the target is the rest share of the travel.
    const NxReal pressed = std::clamp(reach - ray.m_closestHitFraction * reach, 0.0f, _desc.suspensionTravel);
    const NxReal rest = _desc.suspension.targetValue * _desc.suspensionTravel;
    const NxReal closing = -relative.dot(up);
    const NxReal push =
        std::max(0.0f, _desc.suspension.spring * (pressed - rest) + _desc.suspension.damper * closing);
    // Along the ground's normal: a leaning chassis does not push itself along.
    body.applyImpulse(normal * (push * length), arm);
    if (ground && ground->getInvMass() > 0)
        ground->applyImpulse(-normal * (push * length), groundArm);

    // The tire: forward along the ground, across it the axle.
    btVector3 forward = axle.cross(normal);
    btVector3 across = normal.cross(forward);
    if (forward.length2() < 1e-8f || across.length2() < 1e-8f)
        return;
    forward.normalize();
    across.normalize();
    const NxReal load = push * length;
    const NxReal side =
        nx_wheel_stop(body, arm, across, nx_wheel_grip(_desc.lateralTireForceFunction) * load, length);
    NxReal along = _desc.motorTorque / _desc.radius * length;
    if (_desc.brakeTorque > 0)
        along += nx_wheel_stop(body, arm, forward, _desc.brakeTorque / _desc.radius * length, length);
    const NxReal grip = nx_wheel_grip(_desc.longitudalTireForceFunction) * load;
    along = std::clamp(along, -grip, grip);
    body.applyImpulse(across * side + forward * along, arm);
    // A tire whose force peaks before 1 m/s of slip grips before the wheel
    // rolls: by the share its extremum slip falls short of 1, and within
    // the grip the rest of the tire leaves, it stops the chassis along the
    // wheel's rolling direction. It does so at the centre of mass: stopped
    // at the touching point far below it, the chassis would pitch and
    // creep on. The SDK's default (1) rolls freely; a function made rigid
    // (slip near 0) parks the car.
    const NxReal hold = 1.0f - std::clamp(_desc.longitudalTireForceFunction.extremumSlip, 0.0f, 1.0f);
    const NxReal left = hold * grip - std::fabs(along);
    if (left > 0)
        body.applyCentralImpulse(forward * nx_wheel_stop(body, btVector3(0, 0, 0), forward, left, length));
    // A wheel that rolls freely keeps its actor awake; a held one lets it
    // sleep once it rests. Kept awake, a parked car turned slowly on the
    // spot: one wheel's stop after another leaves a little turn to the next
    // while the springs rock the chassis.
    if (hold <= 0)
        body.activate(true);
    // The wheel rolls with the ground, once every wheel has pushed.
    _rolling = true;
    _groundSpeed = nxbt::to_nx(groundSpeed);
    _rollDirection = nxbt::to_nx(forward);
    // A ray into a mesh names its triangle, not the child: such a ground
    // answers with its first shape.
    if (const NxActor* touched = nxbt::actor_of(ray.m_collisionObject)) {
        _contactShape = touched->shapeAtChild(ray.child);
        if (!_contactShape && touched->getNbShapes() > 0)
            _contactShape = touched->getShapes()[0];
    }
    _contact.contactPoint = nxbt::to_nx(point);
    _contact.contactNormal = nxbt::to_nx(normal);
    _contact.contactForce = push;
}
