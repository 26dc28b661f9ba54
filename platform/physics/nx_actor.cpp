#include "platform/physics/nx_bullet.h"

#include <algorithm>
#include <cmath>

namespace {

btTransform nx_actor_child_pose(const NxMat34& massLocal, const NxMat34& shapeLocal) {
    return nxbt::to_bt(massLocal.inverseRT() * shapeLocal);
}

bool is_identity(const NxMat34& pose) {
    const NxMat34 identity;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (pose.M.m[r][c] != identity.M.m[r][c])
                return false;
    return pose.t == identity.t;
}

} // namespace

NxActor::NxActor(NxScene& scene, const NxActorDesc& desc)
    : _scene(&scene), _dynamic(desc.body != nullptr), _name(desc.name), _group(desc.group), _actorFlags(desc.flags),
      _bodyFlags(desc.body ? desc.body->flags : 0), _density(desc.density) {
    userData = desc.userData;
    if (desc.body)
        _massLocal = desc.body->massLocalPose;
    _compound = std::make_unique<btCompoundShape>(true, static_cast<int>(desc.shapes.size()));
    for (const NxShapeDesc* shape : desc.shapes)
        if (shape)
            addShapeInternal(*shape);

    if (_dynamic) {
        const NxBodyDesc& body = *desc.body;
        if (body.mass > 0) {
            _mass = body.mass;
        } else {
            // A shape's own mass counts as given; otherwise its density
            // times the actor's weighs its volume.
            for (const auto& shape : _shapes)
                _mass += shape->givenMass() > 0 ? shape->givenMass()
                                                : (_density > 0 ? _density : 1.0f) * shape->givenDensity() *
                                                      shape->volume();
        }
        if (!(_mass > 0)) {
            nxbt::report(NXE_INVALID_PARAMETER, "Dynamic actor without mass: given 1 kg", __FILE__, __LINE__);
            _mass = 1;
        }
        _givenInertia = body.massSpaceInertia;
        // Nothing given of the mass frame: the shapes place it, at their
        // centroid weighted as their inertia shares are. A body then turns
        // about its real centre, wherever its shapes sit on the actor.
        if (_givenInertia == NxVec3() && is_identity(body.massLocalPose) && !_shapes.empty())
            placeMassFrame(shapesCentroid());
    }
    btRigidBody::btRigidBodyConstructionInfo info(0, nullptr, _compound.get());
    NxScene::Impl& impl = _scene->impl();
    _body = impl.bodyPool.make(info);
    _body->setUserIndex(nxbt::kActorTag);
    _body->setUserPointer(this);
    _body->setWorldTransform(nxbt::to_bt(desc.globalPose * _massLocal));
    _body->setInterpolationWorldTransform(_body->getWorldTransform());
    if (_dynamic) {
        const NxBodyDesc& body = *desc.body;
        _body->setDamping(body.linearDamping, body.angularDamping);
        _body->setLinearVelocity(nxbt::to_bt(body.linearVelocity));
        _body->setAngularVelocity(nxbt::to_bt(body.angularVelocity));
        // Only a body at rest sleeps: below the given velocities or else the
        // SDK's defaults (squared, as Bullet compares them too). Bullet's own
        // 0.8 m/s would stop a slow slide or roll for good.
        const NxPhysicsSDK& sdk = scene.getPhysicsSDK();
        _body->setSleepingThresholds(
            body.sleepLinearVelocity >= 0 ? body.sleepLinearVelocity
                                          : std::sqrt(std::max(sdk.getParameter(NX_DEFAULT_SLEEP_LIN_VEL_SQUARED), 0.0f)),
            body.sleepAngularVelocity >= 0 ? body.sleepAngularVelocity
                                           : std::sqrt(std::max(sdk.getParameter(NX_DEFAULT_SLEEP_ANG_VEL_SQUARED), 0.0f)));
    }
    refreshMassProperties();
    refreshCollisionFlags();
    updateContinuousCollision();
    _collision = chooseCollisionShape();
    _body->setCollisionShape(_collision);
    {
        const nxbt::BroadphaseArena::Scope placed(impl.broadphaseArena);
        impl.world.addRigidBody(_body.get());
    }
    if (_dynamic && desc.body->wakeUpCounter > 0) {
        _body->activate(true);
        _body->setDeactivationTime(gDeactivationTime - desc.body->wakeUpCounter);
    } else if (_dynamic) {
        _body->setActivationState(ISLAND_SLEEPING);
    }

    _query = impl.queryObjectPool.make();
    _query->setCollisionShape(_collision);
    _query->setUserIndex(nxbt::kActorTag);
    _query->setUserPointer(this);
    _query->setWorldTransform(_body->getWorldTransform());
    {
        const nxbt::BroadphaseArena::Scope placed(impl.queryBroadphaseArena);
        impl.queryWorld.addCollisionObject(_query.get());
    }
    rememberQueryLeaf();
    copyFetched();
    _notedSleeping = _fetched.sleeping;
}

NxActor::~NxActor() {
    NxScene::Impl& impl = _scene->impl();
    if (_body->getCcdMotionThreshold() > 0)
        --impl.sweepingActors;
    impl.world.removeRigidBody(_body.get());
    dropQueryLeafMove();
    if (_pendingListed)
        std::erase(impl.pendingActors, this);
    impl.queryWorld.removeCollisionObject(_query.get());
    while (_compound->getNumChildShapes() > 0)
        _compound->removeChildShapeByIndex(_compound->getNumChildShapes() - 1);
}

void NxActor::addShapeInternal(const NxShapeDesc& desc) {
    std::unique_ptr<NxShape> shape;
    switch (desc.type) {
    case NX_SHAPE_BOX: shape = std::make_unique<NxBoxShape>(*this, static_cast<const NxBoxShapeDesc&>(desc)); break;
    case NX_SHAPE_SPHERE:
        shape = std::make_unique<NxSphereShape>(*this, static_cast<const NxSphereShapeDesc&>(desc));
        break;
    case NX_SHAPE_CAPSULE:
        shape = std::make_unique<NxCapsuleShape>(*this, static_cast<const NxCapsuleShapeDesc&>(desc));
        break;
    case NX_SHAPE_CONVEX:
        if (!static_cast<const NxConvexShapeDesc&>(desc).meshData)
            break;
        shape = std::make_unique<NxConvexShape>(*this, static_cast<const NxConvexShapeDesc&>(desc));
        break;
    case NX_SHAPE_MESH:
        if (!static_cast<const NxTriangleMeshShapeDesc&>(desc).meshData)
            break;
        shape = std::make_unique<NxTriangleMeshShape>(*this, static_cast<const NxTriangleMeshShapeDesc&>(desc));
        break;
    case NX_SHAPE_WHEEL: shape = std::make_unique<NxWheelShape>(*this, static_cast<const NxWheelShapeDesc&>(desc)); break;
    default: break;
    }
    if (!shape) {
        nxbt::report(NXE_INVALID_PARAMETER, "Shape description not valid: no shape made", __FILE__, __LINE__);
        return;
    }
    _compound->addChildShape(nx_actor_child_pose(_massLocal, desc.localPose), shape->bulletShape());
    _shapeList.push_back(shape.get());
    _shapes.push_back(std::move(shape));
}

NxShape* NxActor::shapeAtChild(int childIndex) const {
    if (_collision && _collision != _compound.get())
        return nxbt::shape_of(_collision);
    if (childIndex < 0 || childIndex >= _compound->getNumChildShapes())
        return nullptr;
    return nxbt::shape_of(_compound->getChildShape(childIndex));
}

void NxActor::placeMassFrame(const NxVec3& position) {
    _massLocal.t = position;
    for (int i = 0; i < _compound->getNumChildShapes(); ++i)
        _compound->updateChildTransform(i, nx_actor_child_pose(_massLocal, shapeAtChild(i)->getLocalPose()), false);
    _compound->recalculateLocalAabb();
}

NxVec3 NxActor::shapesCentroid() const {
    NxReal total = 0;
    for (const auto& shape : _shapes)
        total += shape->volume();
    NxVec3 sum(0, 0, 0);
    for (const auto& shape : _shapes) {
        const NxReal share = total > 0 ? shape->volume() / total : 1.0f / static_cast<NxReal>(_shapes.size());
        sum += shape->getLocalPose().t * share;
    }
    return sum;
}

void NxActor::refreshMassProperties() {
    if (!_dynamic || (_bodyFlags & NX_BF_KINEMATIC)) {
        _body->setMassProps(0, btVector3(0, 0, 0));
        _body->updateInertiaTensor();
        return;
    }
    btVector3 inertia = nxbt::to_bt(_givenInertia);
    if (inertia.isZero()) {
        // Each child's own inertia for its share of the mass (by volume), moved to
        // the centre of mass; the principal axes are the mass frame's.
        NxReal total = 0;
        for (const auto& shape : _shapes)
            total += shape->volume();
        btMatrix3x3 sum(0, 0, 0, 0, 0, 0, 0, 0, 0);
        for (int i = 0; i < _compound->getNumChildShapes(); ++i) {
            const NxShape* shape = shapeAtChild(i);
            const NxReal share = total > 0 ? shape->volume() / total : 1.0f / _compound->getNumChildShapes();
            const btScalar m = _mass * share;
            btVector3 local(0, 0, 0);
            if (m > 0 && shape->getType() != NX_SHAPE_WHEEL && shape->getType() != NX_SHAPE_MESH)
                _compound->getChildShape(i)->calculateLocalInertia(m, local);
            const btTransform& t = _compound->getChildTransform(i);
            const btMatrix3x3 rot = t.getBasis();
            const btMatrix3x3 diag(local.x(), 0, 0, 0, local.y(), 0, 0, 0, local.z());
            btMatrix3x3 child = rot * diag * rot.transpose();
            const btVector3 d = t.getOrigin();
            const btScalar d2 = d.length2();
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c)
                    child[r][c] += m * ((r == c ? d2 : 0) - d[r] * d[c]);
            sum = btMatrix3x3(sum[0] + child[0], sum[1] + child[1], sum[2] + child[2]);
        }
        inertia = btVector3(sum[0][0], sum[1][1], sum[2][2]);
        if (inertia.isZero())
            inertia = btVector3(_mass, _mass, _mass) * btScalar(0.4);
    }
    _inertia = nxbt::to_nx(inertia);
    _body->setMassProps(_mass, inertia);
    _body->updateInertiaTensor();
}

void NxActor::refreshCollisionFlags() {
    int flags = _body->getCollisionFlags() | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK;
    flags &= ~(btCollisionObject::CF_NO_CONTACT_RESPONSE | btCollisionObject::CF_KINEMATIC_OBJECT);
    if (_actorFlags & NX_AF_DISABLE_RESPONSE)
        flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
    if (_dynamic && (_bodyFlags & NX_BF_KINEMATIC))
        flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
    if (!_dynamic)
        flags |= btCollisionObject::CF_STATIC_OBJECT;
    _body->setCollisionFlags(flags);
    if (_dynamic && (_bodyFlags & NX_BF_KINEMATIC))
        _body->setActivationState(DISABLE_DEACTIVATION);
    else if (_dynamic && _body->getActivationState() == DISABLE_DEACTIVATION)
        _body->forceActivationState(ACTIVE_TAG);
    if (_dynamic && (_bodyFlags & NX_BF_DISABLE_GRAVITY)) {
        _body->setFlags(_body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
        _body->setGravity(btVector3(0, 0, 0));
    } else if (_dynamic) {
        _body->setFlags(_body->getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
    }
}

btCollisionShape* NxActor::chooseCollisionShape() const {
    if (_compound->getNumChildShapes() != 1 || _body->getCcdMotionThreshold() > 0)
        return _compound.get();
    const NxShape* only = nxbt::shape_of(_compound->getChildShape(0));
    if (!only || !_compound->getChildShape(0)->isConvex() || only->getType() == NX_SHAPE_WHEEL)
        return _compound.get();
    // The engine's shapes reach the actor through a matrix and its inverse,
    // which leave rounding of a few float steps of the body's coordinates: a
    // child within 10 micrometres (and its axes within 1e-5) of the mass
    // frame stands at it.
    constexpr btScalar kNear = 1e-5f;
    const btTransform& pose = _compound->getChildTransform(0);
    const btMatrix3x3& m = pose.getBasis();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (std::fabs(m[r][c] - (r == c ? 1 : 0)) > kNear)
                return _compound.get();
    return pose.getOrigin().length2() <= kNear * kNear ? _compound->getChildShape(0) : _compound.get();
}

void NxActor::refreshCollisionShape() {
    if (!_query || chooseCollisionShape() == _collision)
        return;
    // A pair's collision algorithm is made for its shapes' kinds: the pairs go.
    afterShapeChange();
}

// Taking the body out and back in makes the broadphase filter its pairs anew
// and drops the collision algorithms made for the old shapes.
void NxActor::afterShapeChange() {
    NxScene::Impl& impl = _scene->impl();
    _compound->recalculateLocalAabb();
    impl.world.removeRigidBody(_body.get());
    _collision = chooseCollisionShape();
    _body->setCollisionShape(_collision);
    _query->setCollisionShape(_collision);
    {
        const nxbt::BroadphaseArena::Scope placed(impl.broadphaseArena);
        impl.world.addRigidBody(_body.get());
    }
    syncQueryObject();
}

void NxActor::copyFetched() {
    const btTransform& t = _body->getWorldTransform();
    // Most actors turn about their frame's origin: the body's pose is theirs.
    _fetched.pose = is_identity(_massLocal) ? nxbt::to_nx(t) : nxbt::to_nx(t) * _massLocal.inverseRT();
    _fetched.linear = nxbt::to_nx(_body->getLinearVelocity());
    _fetched.angular = nxbt::to_nx(_body->getAngularVelocity());
    _fetched.sleeping = _dynamic && _body->getActivationState() == ISLAND_SLEEPING;
}

void NxActor::prefetchOwnFetchState() const {
    __builtin_prefetch(&_massLocal);
    __builtin_prefetch(&_queryLeaf);
    __builtin_prefetch(&_fetched);
    __builtin_prefetch(&_fetched.sleeping);
    __builtin_prefetch(&_notedSleeping);
}

void NxActor::prefetchBulletFetchState() const {
    // The pose and activation of both objects, the body's velocities, and
    // the shape whose box the query object takes.
    const btCollisionObject* const objects[] = {_body.get(), _query.get()};
    for (const btCollisionObject* object : objects) {
        const char* at = reinterpret_cast<const char*>(object);
        for (size_t line = 0; line < sizeof(btCollisionObject); line += 64)
            __builtin_prefetch(at + line);
    }
    __builtin_prefetch(&_body->getLinearVelocity());
    __builtin_prefetch(&_body->getAngularVelocity());
    __builtin_prefetch(_collision);
}

void NxActor::syncQueryObject() {
    _query->setWorldTransform(_body->getWorldTransform());
    btVector3 lo, hi;
    _query->getCollisionShape()->getAabb(_query->getWorldTransform(), lo, hi);
    const btVector3 threshold(gContactBreakingThreshold, gContactBreakingThreshold, gContactBreakingThreshold);
    const NxVec3 boxMin = nxbt::to_nx(lo - threshold);
    const NxVec3 boxMax = nxbt::to_nx(hi + threshold);
    QueryLeaf& leaf = _queryLeaf;
    // Inside its leaf the box leaves the tree as it is, as the broadphase
    // itself would; only when it leaves does the world move the leaf.
    if (leaf.leafMin.x <= boxMin.x && leaf.leafMin.y <= boxMin.y && leaf.leafMin.z <= boxMin.z &&
        boxMax.x <= leaf.leafMax.x && boxMax.y <= leaf.leafMax.y && boxMax.z <= leaf.leafMax.z) {
        leaf.boxMin = boxMin;
        leaf.boxMax = boxMax;
        return;
    }
    // The leaf moves when a query next needs the tree; until then the box
    // it last held stays, to tell the tree which way the actor went.
    if (_queryLeafMove >= 0)
        return;
    std::vector<NxActor*>& moves = _scene->impl().queryLeafMoves;
    _queryLeafMove = static_cast<int>(moves.size());
    moves.push_back(this);
}

void NxActor::moveQueryLeaf() {
    _queryLeafMove = -1;
    // The broadphase grows the new leaf along the motion since the box the
    // leaf last held: it finds that box in the proxy.
    btBroadphaseProxy* proxy = _query->getBroadphaseHandle();
    proxy->m_aabbMin = nxbt::to_bt(_queryLeaf.boxMin);
    proxy->m_aabbMax = nxbt::to_bt(_queryLeaf.boxMax);
    _scene->impl().queryWorld.updateSingleAabb(_query.get());
    rememberQueryLeaf();
}

void NxActor::dropQueryLeafMove() {
    if (_queryLeafMove < 0)
        return;
    std::vector<NxActor*>& moves = _scene->impl().queryLeafMoves;
    NxActor* last = moves.back();
    moves[static_cast<size_t>(_queryLeafMove)] = last;
    last->_queryLeafMove = _queryLeafMove;
    moves.pop_back();
    _queryLeafMove = -1;
}

void NxActor::rememberQueryLeaf() {
    const auto* proxy = static_cast<const btDbvtProxy*>(_query->getBroadphaseHandle());
    _queryLeaf.boxMin = nxbt::to_nx(proxy->m_aabbMin);
    _queryLeaf.boxMax = nxbt::to_nx(proxy->m_aabbMax);
    if (proxy->stage == btDbvtBroadphase::STAGECOUNT) {
        // A leaf of the fixed set is moved by the broadphase each time.
        _queryLeaf.leafMin = NxVec3(1, 1, 1);
        _queryLeaf.leafMax = NxVec3(-1, -1, -1);
        return;
    }
    _queryLeaf.leafMin = nxbt::to_nx(proxy->leaf->volume.Mins());
    _queryLeaf.leafMax = nxbt::to_nx(proxy->leaf->volume.Maxs());
}

NxVec3 NxActor::getPointVelocity(const NxVec3& point) const {
    return _fetched.linear + _fetched.angular.cross(point - getCMassGlobalPosition());
}

void NxActor::setGlobalPose(const NxMat34& pose) {
    if (_scene->impl().refuseWhileRunning("NxActor::setGlobalPose"))
        return;
    if (!_dynamic)
        nxbt::report(NXE_INVALID_OPERATION, "Static actor moved", __FILE__, __LINE__);
    const btTransform t = nxbt::to_bt(pose * _massLocal);
    _body->setWorldTransform(t);
    _body->setInterpolationWorldTransform(t);
    _scene->impl().world.updateSingleAabb(_body.get());
    if (_dynamic)
        _body->activate(true);
    copyFetched();
    syncQueryObject();
}

void NxActor::setGlobalPosition(const NxVec3& position) { setGlobalPose(NxMat34(_fetched.pose.M, position)); }
void NxActor::setGlobalOrientation(const NxMat33& rotation) { setGlobalPose(NxMat34(rotation, _fetched.pose.t)); }
void NxActor::setGlobalOrientationQuat(const NxQuat& rotation) {
    NxMat33 m;
    m.fromQuat(rotation);
    setGlobalOrientation(m);
}

void NxActor::moveGlobalPose(const NxMat34& pose) {
    if (_scene->impl().refuseWhileRunning("NxActor::moveGlobalPose"))
        return;
    if (!_dynamic || !(_bodyFlags & NX_BF_KINEMATIC)) {
        nxbt::report(NXE_INVALID_OPERATION, "moveGlobalPose: the actor is not kinematic", __FILE__, __LINE__);
        return;
    }
    if (!_kinematicTarget)
        _kinematicStart = _fetched.pose;
    _kinematicTarget = std::make_unique<NxMat34>(pose);
    listPending();
}
void NxActor::moveGlobalPosition(const NxVec3& position) {
    moveGlobalPose(NxMat34(_kinematicTarget ? _kinematicTarget->M : _fetched.pose.M, position));
}
void NxActor::moveGlobalOrientationQuat(const NxQuat& rotation) {
    NxMat33 m;
    m.fromQuat(rotation);
    moveGlobalPose(NxMat34(m, _kinematicTarget ? _kinematicTarget->t : _fetched.pose.t));
}

void NxActor::setLinearVelocity(const NxVec3& velocity) {
    if (!_dynamic || _scene->impl().refuseWhileRunning("NxActor::setLinearVelocity"))
        return;
    _body->setLinearVelocity(nxbt::to_bt(velocity));
    _body->activate(true);
    copyFetched();
}

void NxActor::setAngularVelocity(const NxVec3& velocity) {
    if (!_dynamic || _scene->impl().refuseWhileRunning("NxActor::setAngularVelocity"))
        return;
    _body->setAngularVelocity(nxbt::to_bt(velocity));
    _body->activate(true);
    copyFetched();
}

void NxActor::addForce(const NxVec3& force, NxForceMode mode, bool wakeup) {
    addForceAtPos(force, getCMassGlobalPosition(), mode, wakeup);
}

void NxActor::addForceAtPos(const NxVec3& force, const NxVec3& position, NxForceMode mode, bool wakeup) {
    if (!_dynamic || (_bodyFlags & NX_BF_KINEMATIC) || _scene->impl().refuseWhileRunning("NxActor::addForce"))
        return;
    if (_fetched.sleeping && !wakeup)
        return;
    const NxVec3 arm = position - getCMassGlobalPosition();
    switch (mode) {
    case NX_FORCE:
        _pending.force += force;
        _pending.torque += arm.cross(force);
        break;
    case NX_ACCELERATION:
        _pending.force += force * _mass;
        _pending.torque += arm.cross(force * _mass);
        break;
    case NX_IMPULSE:
    case NX_SMOOTH_IMPULSE:
        _pending.linearImpulse += force;
        _pending.angularImpulse += arm.cross(force);
        break;
    case NX_VELOCITY_CHANGE:
    case NX_SMOOTH_VELOCITY_CHANGE:
        _pending.linearVelocityChange += force;
        _pending.angularImpulse += arm.cross(force * _mass);
        break;
    }
    queuePending();
    if (wakeup)
        wakeUp();
}

void NxActor::addTorque(const NxVec3& torque, NxForceMode mode, bool wakeup) {
    if (!_dynamic || (_bodyFlags & NX_BF_KINEMATIC) || _scene->impl().refuseWhileRunning("NxActor::addTorque"))
        return;
    if (_fetched.sleeping && !wakeup)
        return;
    switch (mode) {
    case NX_FORCE: _pending.torque += torque; break;
    case NX_ACCELERATION: {
        const btVector3 t = _body->getInvInertiaTensorWorld().inverse() * nxbt::to_bt(torque);
        _pending.torque += nxbt::to_nx(t);
        break;
    }
    case NX_IMPULSE:
    case NX_SMOOTH_IMPULSE: _pending.angularImpulse += torque; break;
    case NX_VELOCITY_CHANGE:
    case NX_SMOOTH_VELOCITY_CHANGE: _pending.angularVelocityChange += torque; break;
    }
    queuePending();
    if (wakeup)
        wakeUp();
}

void NxActor::queuePending() {
    _pending.any = true;
    listPending();
}

void NxActor::listPending() {
    if (_pendingListed)
        return;
    _pendingListed = true;
    _scene->impl().pendingActors.push_back(this);
}

void NxActor::applyPendingAtStep(int stepIndex, int stepCount, NxReal) {
    if (_kinematicTarget) {
        // The target is reached at the last step, in equal parts.
        const btTransform from = nxbt::to_bt(_kinematicStart * _massLocal);
        const btTransform to = nxbt::to_bt(*_kinematicTarget * _massLocal);
        const btScalar f = btScalar(stepIndex + 1) / btScalar(stepCount);
        btTransform t;
        t.setOrigin(from.getOrigin().lerp(to.getOrigin(), f));
        t.setRotation(from.getRotation().slerp(to.getRotation(), f));
        _body->setWorldTransform(t);
    }
    if (!_pending.any)
        return;
    if (stepIndex == 0) {
        _body->applyCentralImpulse(nxbt::to_bt(_pending.linearImpulse));
        _body->applyTorqueImpulse(nxbt::to_bt(_pending.angularImpulse));
        _body->setLinearVelocity(_body->getLinearVelocity() + nxbt::to_bt(_pending.linearVelocityChange));
        _body->setAngularVelocity(_body->getAngularVelocity() + nxbt::to_bt(_pending.angularVelocityChange));
    }
    _body->applyCentralForce(nxbt::to_bt(_pending.force));
    _body->applyTorque(nxbt::to_bt(_pending.torque));
}

void NxActor::endSimulate() {
    _pending = Pending();
    _kinematicTarget.reset();
    _pendingListed = false;
}

void NxActor::wakeUp(NxReal wakeCounterValue) {
    if (!_dynamic || _scene->impl().refuseWhileRunning("NxActor::wakeUp"))
        return;
    if (_bodyFlags & NX_BF_KINEMATIC)
        return;
    _body->activate(true);
    // Bullet counts time at rest up to the SDK's sleep interval; starting it
    // below zero keeps the actor awake for the whole counter.
    _body->setDeactivationTime(gDeactivationTime - wakeCounterValue);
    _fetched.sleeping = false;
}

void NxActor::putToSleep() {
    if (!_dynamic || _scene->impl().refuseWhileRunning("NxActor::putToSleep"))
        return;
    _body->setLinearVelocity(btVector3(0, 0, 0));
    _body->setAngularVelocity(btVector3(0, 0, 0));
    _body->setActivationState(ISLAND_SLEEPING);
    _pending = Pending();
    copyFetched();
}

void NxActor::raiseActorFlag(NxActorFlag flag) {
    if (_scene->impl().refuseWhileRunning("NxActor::raiseActorFlag"))
        return;
    _actorFlags |= flag;
    refreshCollisionFlags();
    afterShapeChange();
}

void NxActor::clearActorFlag(NxActorFlag flag) {
    if (_scene->impl().refuseWhileRunning("NxActor::clearActorFlag"))
        return;
    _actorFlags &= ~NxU32(flag);
    refreshCollisionFlags();
    afterShapeChange();
}

void NxActor::raiseBodyFlag(NxBodyFlag flag) {
    if (!_dynamic || _scene->impl().refuseWhileRunning("NxActor::raiseBodyFlag"))
        return;
    _bodyFlags |= flag;
    if (flag == NX_BF_KINEMATIC) {
        _body->setLinearVelocity(btVector3(0, 0, 0));
        _body->setAngularVelocity(btVector3(0, 0, 0));
        _pending = Pending();
    }
    refreshMassProperties();
    refreshCollisionFlags();
    afterShapeChange();
    copyFetched();
}

void NxActor::clearBodyFlag(NxBodyFlag flag) {
    if (!_dynamic || _scene->impl().refuseWhileRunning("NxActor::clearBodyFlag"))
        return;
    _bodyFlags &= ~NxU32(flag);
    _kinematicTarget.reset();
    refreshMassProperties();
    refreshCollisionFlags();
    afterShapeChange();
    if (flag == NX_BF_KINEMATIC)
        _body->activate(true);
    copyFetched();
}

void NxActor::setMass(NxReal mass) {
    if (!_dynamic || !(mass > 0) || _scene->impl().refuseWhileRunning("NxActor::setMass"))
        return;
    _mass = mass;
    refreshMassProperties();
}

void NxActor::setMassSpaceInertiaTensor(const NxVec3& inertia) {
    if (!_dynamic || _scene->impl().refuseWhileRunning("NxActor::setMassSpaceInertiaTensor"))
        return;
    _givenInertia = inertia;
    refreshMassProperties();
}

void NxActor::setCMassOffsetLocalPosition(const NxVec3& position) {
    if (!_dynamic || _scene->impl().refuseWhileRunning("NxActor::setCMassOffsetLocalPosition"))
        return;
    const NxMat34 pose = _fetched.pose;
    placeMassFrame(position);
    refreshMassProperties();
    const btTransform t = nxbt::to_bt(pose * _massLocal);
    _body->setWorldTransform(t);
    _body->setInterpolationWorldTransform(t);
    afterShapeChange();
    copyFetched();
}

void NxActor::setLinearDamping(NxReal damping) {
    if (!_scene->impl().refuseWhileRunning("NxActor::setLinearDamping"))
        _body->setDamping(damping, _body->getAngularDamping());
}
void NxActor::setAngularDamping(NxReal damping) {
    if (!_scene->impl().refuseWhileRunning("NxActor::setAngularDamping"))
        _body->setDamping(_body->getLinearDamping(), damping);
}
// Bullet has no per-body limit on angular velocity.
void NxActor::setMaxAngularVelocity(NxReal) {}
void NxActor::setSleepLinearVelocity(NxReal velocity) {
    if (!_scene->impl().refuseWhileRunning("NxActor::setSleepLinearVelocity"))
        _body->setSleepingThresholds(velocity, _body->getAngularSleepingThreshold());
}
void NxActor::setSleepAngularVelocity(NxReal velocity) {
    if (!_scene->impl().refuseWhileRunning("NxActor::setSleepAngularVelocity"))
        _body->setSleepingThresholds(_body->getLinearSleepingThreshold(), velocity);
}

NxShape* NxActor::createShape(const NxShapeDesc& desc) {
    if (_scene->impl().refuseWhileRunning("NxActor::createShape"))
        return nullptr;
    const size_t before = _shapes.size();
    addShapeInternal(desc);
    if (_shapes.size() == before)
        return nullptr;
    updateContinuousCollision();
    afterShapeChange();
    return _shapes.back().get();
}

void NxActor::releaseShape(NxShape& shape) {
    if (_scene->impl().refuseWhileRunning("NxActor::releaseShape"))
        return;
    for (size_t i = 0; i < _shapes.size(); ++i)
        if (_shapes[i].get() == &shape) {
            // The shape goes once the body no longer collides with it.
            const std::unique_ptr<NxShape> gone = std::move(_shapes[i]);
            _compound->removeChildShape(shape.bulletShape());
            _shapeList.erase(_shapeList.begin() + static_cast<std::ptrdiff_t>(i));
            _shapes.erase(_shapes.begin() + static_cast<std::ptrdiff_t>(i));
            afterShapeChange();
            return;
        }
}

void NxActor::updateContinuousCollision() {
    if (!_dynamic || !_body)
        return;
    bool skeleton = false;
    for (const auto& shape : _shapes)
        skeleton = skeleton || shape->getCCDSkeleton();
    if (_body->getCcdMotionThreshold() > 0)
        --_scene->impl().sweepingActors;
    if (!skeleton || _scene->getPhysicsSDK().getParameter(NX_CONTINUOUS_CD) == 0 || _compound->getNumChildShapes() == 0) {
        _body->setCcdMotionThreshold(0);
        _body->setCcdSweptSphereRadius(0);
        refreshCollisionShape();
        return;
    }
    // A sphere inside the actor sweeps along its motion within each step.
    btVector3 lo, hi;
    _compound->getAabb(btTransform::getIdentity(), lo, hi);
    const btVector3 size = hi - lo;
    const btScalar r = 0.5f * std::min(size.x(), std::min(size.y(), size.z()));
    _body->setCcdMotionThreshold(r);
    _body->setCcdSweptSphereRadius(r * 0.8f);
    if (r > 0)
        ++_scene->impl().sweepingActors;
    refreshCollisionShape();
}
