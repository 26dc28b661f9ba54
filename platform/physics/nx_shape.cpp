#include "platform/physics/nx_bullet.h"

#include <LinearMath/btConvexHullComputer.h>

namespace {

NxReal nx_shape_skin(NxActor& actor, const NxShapeDesc& desc) {
    return desc.skinWidth >= 0 ? desc.skinWidth : actor.getScene().getPhysicsSDK().getParameter(NX_SKIN_WIDTH);
}

btCollisionShape* nx_shape_box(NxActor& actor, const NxBoxShapeDesc& desc) {
    auto* box = new btBoxShape(nxbt::to_bt(desc.dimensions));
    const NxVec3& d = desc.dimensions;
    // The box's margin lies inside its faces: no larger than half its thinnest side.
    box->setMargin(std::min(nx_shape_skin(actor, desc), 0.5f * std::min(d.x, std::min(d.y, d.z))));
    return box;
}

btCollisionShape* nx_shape_convex(NxActor& actor, const NxConvexShapeDesc& desc) {
    const NxConvexMesh& mesh = *desc.meshData;
    const auto* points = static_cast<const btScalar*>(mesh.getBase(0, NX_ARRAY_VERTICES));
    const int count = static_cast<int>(mesh.getCount(0, NX_ARRAY_VERTICES));
    // Bullet's margin wraps a hull from outside: the hull shrinks by it
    // first (at most to half its inner radius), so that, as a box's, the
    // margin lies inside the described surface and the corners round off.
    btConvexHullComputer shrunk;
    const btScalar skin = nx_shape_skin(actor, desc);
    const btScalar moved = skin > 0 ? shrunk.compute(points, sizeof(NxVec3), count, skin, 0.5f) : 0;
    btConvexHullShape* hull = nullptr;
    if (moved > 0 && shrunk.vertices.size() > 0) {
        hull = new btConvexHullShape(&shrunk.vertices[0].getX(), shrunk.vertices.size(), sizeof(btVector3));
        hull->setMargin(moved);
    } else {
        hull = new btConvexHullShape(points, count, sizeof(NxVec3));
        hull->setMargin(0);
    }
    return hull;
}

} // namespace

NxShape::NxShape(NxActor& actor, const NxShapeDesc& desc, btCollisionShape* bullet)
    : _type(desc.type), _actor(&actor), _bullet(bullet), _localPose(desc.localPose), _group(desc.group),
      _groupsMask(desc.groupsMask), _material(desc.materialIndex), _ccdSkeleton(desc.ccdSkeleton),
      _skinWidth(desc.skinWidth), _flags(desc.shapeFlags), _name(desc.name) {
    userData = desc.userData;
    _givenMass = desc.mass;
    _givenDensity = desc.density;
    _bullet->setUserIndex(nxbt::kShapeTag);
    _bullet->setUserPointer(this);
    keepFilterKey();
}

void NxShape::keepFilterKey() {
    const bool noMask = (_groupsMask.bits0 | _groupsMask.bits1 | _groupsMask.bits2 | _groupsMask.bits3) == 0;
    _bullet->setUserIndex2((_group & nxbt::kFilterGroupBits) | (_type == NX_SHAPE_WHEEL ? nxbt::kFilterWheel : 0) |
                           (noMask ? nxbt::kFilterNoMask : 0));
}

NxShape::~NxShape() { delete _bullet; }

void NxShape::replaceBulletShape(btCollisionShape* bullet) {
    bullet->setUserIndex(nxbt::kShapeTag);
    bullet->setUserPointer(this);
    delete _bullet;
    _bullet = bullet;
    keepFilterKey();
}

NxMat34 NxShape::getGlobalPose() const { return _actor->getGlobalPose() * _localPose; }

void NxShape::getWorldBounds(NxBounds3& bounds) const {
    btVector3 lo, hi;
    _bullet->getAabb(nxbt::shape_world_transform(*this), lo, hi);
    bounds.set(nxbt::to_nx(lo), nxbt::to_nx(hi));
}

namespace {

// Contacts made under the old filter go; the next step filters the children anew.
void nx_shape_refilter(NxActor& actor) {
    NxScene::Impl& impl = actor.getScene().impl();
    if (actor.body()->getBroadphaseHandle() && !impl.refuseWhileRunning("NxShape filter change"))
        impl.broadphase.getOverlappingPairCache()->cleanProxyFromPairs(actor.body()->getBroadphaseHandle(),
                                                                       &impl.dispatcher);
}

} // namespace

void NxShape::setGroup(NxCollisionGroup group) {
    _group = group & 31;
    keepFilterKey();
    nx_shape_refilter(*_actor);
}

void NxShape::setGroupsMask(const NxGroupsMask& mask) {
    _groupsMask = mask;
    keepFilterKey();
    nx_shape_refilter(*_actor);
}

void NxShape::setCCDSkeleton(NxCCDSkeleton* skeleton) {
    _ccdSkeleton = skeleton;
    _actor->updateContinuousCollision();
}

NxReal NxShape::getSkinWidth() const {
    return _skinWidth >= 0 ? _skinWidth : _actor->getScene().getPhysicsSDK().getParameter(NX_SKIN_WIDTH);
}

bool NxShape::checkOverlapSphere(const NxSphere& sphere) const {
    btSphereShape volume(sphere.radius);
    return nxbt::shape_overlaps(*this, volume, btTransform(btMatrix3x3::getIdentity(), nxbt::to_bt(sphere.center)));
}

bool NxShape::checkOverlapOBB(const NxBox& box) const {
    btBoxShape volume(nxbt::to_bt(box.extents));
    volume.setMargin(0);
    return nxbt::shape_overlaps(*this, volume, nxbt::box_pose(box));
}

bool NxShape::checkOverlapAABB(const NxBounds3& bounds) const {
    NxBox box((bounds.min + bounds.max) * 0.5f, (bounds.max - bounds.min) * 0.5f, NxMat33());
    return checkOverlapOBB(box);
}

bool NxShape::checkOverlapCapsule(const NxCapsule& capsule) const {
    btTransform pose;
    const std::unique_ptr<btConvexShape> volume = nxbt::capsule_shape(capsule, pose);
    return nxbt::shape_overlaps(*this, *volume, pose);
}

NxBoxShape::NxBoxShape(NxActor& actor, const NxBoxShapeDesc& desc)
    : NxShape(actor, desc, nx_shape_box(actor, desc)), _dimensions(desc.dimensions) {}

void NxBoxShape::getWorldOBB(NxBox& box) const {
    const NxMat34 pose = getGlobalPose();
    box = NxBox(pose.t, _dimensions, pose.M);
}

NxSphereShape::NxSphereShape(NxActor& actor, const NxSphereShapeDesc& desc)
    : NxShape(actor, desc, new btSphereShape(desc.radius)), _radius(desc.radius) {}

void NxSphereShape::setRadius(NxReal radius) {
    _radius = radius;
    static_cast<btSphereShape*>(bulletShape())->setUnscaledRadius(radius);
    getActor().compound()->recalculateLocalAabb();
    getActor().syncQueryObject();
}

void NxSphereShape::getWorldSphere(NxSphere& sphere) const { sphere = NxSphere(getGlobalPose().t, _radius); }

NxReal NxSphereShape::volume() const { return 4.0f / 3.0f * float(M_PI) * _radius * _radius * _radius; }

NxCapsuleShape::NxCapsuleShape(NxActor& actor, const NxCapsuleShapeDesc& desc)
    : NxShape(actor, desc, new btCapsuleShape(desc.radius, desc.height)), _radius(desc.radius), _height(desc.height) {}

void NxCapsuleShape::setRadius(NxReal radius) {
    _radius = radius;
    // Bullet's capsule keeps its radius in its dimensions: a new shape takes the old one's place.
    btCompoundShape* compound = getActor().compound();
    for (int i = 0; i < compound->getNumChildShapes(); ++i)
        if (compound->getChildShape(i) == bulletShape()) {
            const btTransform local = compound->getChildTransform(i);
            compound->removeChildShapeByIndex(i);
            replaceBulletShape(new btCapsuleShape(_radius, _height));
            compound->addChildShape(local, bulletShape());
            break;
        }
    // A bare capsule's body still holds the old one.
    getActor().refreshCollisionShape();
    getActor().syncQueryObject();
}

void NxCapsuleShape::getWorldCapsule(NxCapsule& capsule) const {
    const NxMat34 pose = getGlobalPose();
    const NxVec3 half = pose.M.getColumn(1) * (_height / 2);
    capsule = NxCapsule(pose.t - half, pose.t + half, _radius);
}

NxReal NxCapsuleShape::volume() const {
    return float(M_PI) * _radius * _radius * (_height + 4.0f / 3.0f * _radius);
}

NxConvexShape::NxConvexShape(NxActor& actor, const NxConvexShapeDesc& desc)
    : NxShape(actor, desc, nx_shape_convex(actor, desc)), _mesh(desc.meshData) {}

// A shape of its own over the mesh's shared tree, so the shape can be told apart.
NxTriangleMeshShape::NxTriangleMeshShape(NxActor& actor, const NxTriangleMeshShapeDesc& desc)
    : NxShape(actor, desc, new btScaledBvhTriangleMeshShape(desc.meshData->bulletMesh(), btVector3(1, 1, 1))),
      _mesh(desc.meshData) {}

NxU32 NxTriangleMeshShape::overlapAABBTriangles(const NxBounds3& worldBounds, std::vector<NxU32>& triangles) const {
    triangles.clear();
    const NxMat34 pose = getGlobalPose();
    const auto* vertices = static_cast<const NxVec3*>(_mesh->getBase(0, NX_ARRAY_VERTICES));
    const auto* indices = static_cast<const NxU16*>(_mesh->getBase(0, NX_ARRAY_TRIANGLES));
    for (NxU32 t = 0; t < _mesh->getCount(0, NX_ARRAY_TRIANGLES); ++t) {
        NxBounds3 b;
        for (int k = 0; k < 3; ++k)
            b.include(pose * vertices[indices[t * 3 + k]]);
        if (b.min.x <= worldBounds.max.x && b.max.x >= worldBounds.min.x && b.min.y <= worldBounds.max.y &&
            b.max.y >= worldBounds.min.y && b.min.z <= worldBounds.max.z && b.max.z >= worldBounds.min.z)
            triangles.push_back(t);
    }
    return static_cast<NxU32>(triangles.size());
}

NxWheelShape::NxWheelShape(NxActor& actor, const NxWheelShapeDesc& desc)
    : NxShape(actor, desc, new btEmptyShape()), _scene(&actor.getScene()), _desc(desc) {
    _scene->impl().wheels.push_back(this);
}

// The scene, not the actor: an actor being released takes its shapes last.
NxWheelShape::~NxWheelShape() { std::erase(_scene->impl().wheels, this); }

void NxShape::setMaterial(NxMaterialIndex index) {
    // New contacts read it during the step.
    if (!_actor->getScene().impl().refuseWhileRunning("NxShape::setMaterial"))
        _material = index;
}
