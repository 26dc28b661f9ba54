// Queries run on the query world: the actors' collision shapes at their fetched
// poses. Each hit names the shape (the compound child) it met.
#include "platform/physics/nx_bullet.h"

#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include <algorithm>

namespace {

struct NxQueryFilter {
    const NxScene& scene;
    NxU32 shapesType;
    NxU32 groups;
    const NxGroupsMask* mask;

    bool actorPasses(const NxActor& actor) const {
        const NxU32 kind = actor.isDynamic() ? NX_DYNAMIC_SHAPES : NX_STATIC_SHAPES;
        return (shapesType & kind) != 0;
    }
    bool shapePasses(const NxShape& shape) const {
        if (shape.getType() == NX_SHAPE_WHEEL || !actorPasses(shape.getActor()))
            return false;
        if (!((groups >> shape.getGroup()) & 1))
            return false;
        return !mask || scene.maskFilter(*mask, shape.getGroupsMask());
    }
};

struct NxRayHits : btCollisionWorld::RayResultCallback {
    NxRayHits(const NxQueryFilter& f, const btVector3& a, const btVector3& b) : filter(f), from(a), to(b) {
        m_flags |= btTriangleRaycastCallback::kF_KeepUnflippedNormal;
    }
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        const NxActor* actor = nxbt::actor_of(static_cast<const btCollisionObject*>(proxy->m_clientObject));
        return actor && filter.actorPasses(*actor);
    }
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& result, bool normalInWorldSpace) override {
        NxShape* shape = nxbt::ray_hit_child(result.m_collisionObject, result.m_localShapeInfo, from, to, result.m_hitFraction);
        if (!shape || !filter.shapePasses(*shape))
            return m_closestHitFraction;
        const btVector3 normal = normalInWorldSpace
                                     ? result.m_hitNormalLocal
                                     : result.m_collisionObject->getWorldTransform().getBasis() * result.m_hitNormalLocal;
        // One hit a shape: its nearest.
        auto it = std::find_if(hits.begin(), hits.end(), [&](const auto& h) { return h.first.shape == shape; });
        if (it != hits.end() && it->second <= result.m_hitFraction)
            return m_closestHitFraction;
        NxRaycastHit hit;
        hit.shape = shape;
        hit.worldImpact = nxbt::to_nx(from.lerp(to, result.m_hitFraction));
        hit.worldNormal = nxbt::to_nx(normal.normalized());
        // Bullet's convex cast leaves the normal of a round surface a little
        // off: it is the direction from the sphere's centre (or the capsule's
        // axis) to the impact.
        if (shape->getType() == NX_SHAPE_SPHERE || shape->getType() == NX_SHAPE_CAPSULE) {
            const btTransform pose = nxbt::shape_world_transform(*shape);
            btVector3 centre = pose.getOrigin();
            if (const NxCapsuleShape* capsule = shape->isCapsule()) {
                const btVector3 axis = pose.getBasis().getColumn(1);
                const btScalar half = capsule->getHeight() / 2;
                centre += axis * btClamped((nxbt::to_bt(hit.worldImpact) - centre).dot(axis), -half, half);
            }
            const btVector3 outward = nxbt::to_bt(hit.worldImpact) - centre;
            if (outward.length2() > 1e-12f)
                hit.worldNormal = nxbt::to_nx(outward.normalized());
        }
        hit.distance = (to - from).length() * result.m_hitFraction;
        hit.materialIndex = shape->getMaterial();
        if (shape->getType() == NX_SHAPE_MESH && result.m_localShapeInfo && result.m_localShapeInfo->m_shapePart != -1)
            hit.faceID = hit.internalFaceID = static_cast<NxU32>(result.m_localShapeInfo->m_triangleIndex);
        if (it != hits.end())
            *it = {hit, result.m_hitFraction};
        else
            hits.push_back({hit, result.m_hitFraction});
        // Keep the fraction: every shape along the ray is wanted.
        return m_closestHitFraction;
    }
    const NxQueryFilter& filter;
    btVector3 from, to;
    std::vector<std::pair<NxRaycastHit, btScalar>> hits;
};

struct NxSweepHits : btCollisionWorld::ConvexResultCallback {
    NxSweepHits(const NxQueryFilter& f, const btVector3& a, const btVector3& b) : filter(f), from(a), to(b) {}
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        const NxActor* actor = nxbt::actor_of(static_cast<const btCollisionObject*>(proxy->m_clientObject));
        return actor && filter.actorPasses(*actor);
    }
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& result, bool normalInWorldSpace) override {
        NxShape* shape =
            nxbt::ray_hit_child(result.m_hitCollisionObject, result.m_localShapeInfo, from, to, result.m_hitFraction);
        if (!shape || !filter.shapePasses(*shape))
            return m_closestHitFraction;
        const btVector3 normal =
            normalInWorldSpace ? result.m_hitNormalLocal
                               : result.m_hitCollisionObject->getWorldTransform().getBasis() * result.m_hitNormalLocal;
        auto it = std::find_if(hits.begin(), hits.end(), [&](const auto& h) { return h.hitShape == shape; });
        if (it != hits.end() && it->t <= result.m_hitFraction)
            return m_closestHitFraction;
        NxSweepQueryHit hit;
        hit.t = result.m_hitFraction;
        hit.hitShape = shape;
        hit.point = nxbt::to_nx(result.m_hitPointLocal);
        hit.normal = nxbt::to_nx(normal.normalized());
        if (it != hits.end())
            *it = hit;
        else
            hits.push_back(hit);
        return m_closestHitFraction;
    }
    const NxQueryFilter& filter;
    btVector3 from, to;
    std::vector<NxSweepQueryHit> hits;
};

struct NxOverlapHits : btCollisionWorld::ContactResultCallback {
    NxOverlapHits(const NxQueryFilter& f, const btCollisionObject* v) : filter(f), volume(v) {}
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        const NxActor* actor = nxbt::actor_of(static_cast<const btCollisionObject*>(proxy->m_clientObject));
        return actor && filter.actorPasses(*actor);
    }
    btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper* w0, int, int,
                             const btCollisionObjectWrapper* w1, int, int) override {
        if (point.getDistance() > 1e-5f)
            return 0;
        const btCollisionObjectWrapper* other = w0->getCollisionObject() == volume ? w1 : w0;
        NxShape* shape = nxbt::shape_of(other);
        if (shape && filter.shapePasses(*shape) && std::find(shapes.begin(), shapes.end(), shape) == shapes.end())
            shapes.push_back(shape);
        return 0;
    }
    const NxQueryFilter& filter;
    const btCollisionObject* volume;
    std::vector<NxShape*> shapes;
};

struct NxPairOverlap : btCollisionWorld::ContactResultCallback {
    btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper*, int, int,
                             const btCollisionObjectWrapper*, int, int) override {
        if (point.getDistance() <= 1e-5f)
            overlap = true;
        return 0;
    }
    bool overlap = false;
};

// How far along origin + dir * t, up to `length`, a ray may meet anything of
// the query world; negative when it passes the world's bounds by. Bullet's
// convex ray test loses its precision on a segment of tens of kilometres and
// then reports shapes the ray passes beside, so an unlimited ray ends where
// the world does. Every shape lies inside the bounds: the shorter ray meets
// what the whole one meets, and a ray that ends inside is cast as it is.
// The start stays where it is (the cast's answers depend on it).
btScalar ray_length_in_world(const btDbvtBroadphase& broadphase, const btVector3& origin, const btVector3& dir,
                             btScalar length) {
    btVector3 lo, hi;
    broadphase.getBroadphaseAabb(lo, hi);
    // Room for the rounding of the cut: a hit on the bounds' face stays in.
    const btVector3 pad(0.05f, 0.05f, 0.05f);
    lo -= pad;
    hi += pad;
    btScalar enter = 0, leave = length;
    for (int axis = 0; axis < 3; ++axis) {
        if (dir[axis] == 0) {
            if (origin[axis] < lo[axis] || origin[axis] > hi[axis])
                return -1;
            continue;
        }
        btScalar a = (lo[axis] - origin[axis]) / dir[axis];
        btScalar b = (hi[axis] - origin[axis]) / dir[axis];
        if (a > b)
            std::swap(a, b);
        enter = std::max(enter, a);
        leave = std::min(leave, b);
    }
    return enter <= leave ? leave : -1;
}

NxU32 nx_query_overlap(const NxScene& scene, const btCollisionShape& volume, const btTransform& pose,
                       NxShapesType shapeType, NxU32 nbShapes, NxShape** shapes, NxUserEntityReport<NxShape*>* callback,
                       NxU32 activeGroups, const NxGroupsMask* groupsMask) {
    btCollisionObject object;
    object.setCollisionShape(const_cast<btCollisionShape*>(&volume));
    object.setWorldTransform(pose);
    const NxQueryFilter filter{scene, static_cast<NxU32>(shapeType), activeGroups, groupsMask};
    NxOverlapHits hits(filter, &object);
    scene.impl().updatedQueryWorld().contactTest(&object, hits);
    // Shapes in the order of the actors, then of their children.
    std::sort(hits.shapes.begin(), hits.shapes.end(), [](const NxShape* a, const NxShape* b) {
        if (&a->getActor() != &b->getActor())
            return a->getActor().queryObject()->getWorldArrayIndex() < b->getActor().queryObject()->getWorldArrayIndex();
        const btCompoundShape* c = a->getActor().compound();
        int ia = 0, ib = 0;
        for (int i = 0; i < c->getNumChildShapes(); ++i) {
            if (c->getChildShape(i) == a->bulletShape())
                ia = i;
            if (c->getChildShape(i) == b->bulletShape())
                ib = i;
        }
        return ia < ib;
    });
    const NxU32 count = static_cast<NxU32>(hits.shapes.size());
    if (shapes)
        std::copy_n(hits.shapes.begin(), std::min(count, nbShapes), shapes);
    if (callback && count)
        callback->onEvent(count, hits.shapes.data());
    return count;
}

} // namespace

namespace nxbt {

NxShape* ray_hit_child(const btCollisionObject* object, const btCollisionWorld::LocalShapeInfo* info,
                       const btVector3& from, const btVector3& to, btScalar fraction) {
    const NxActor* actor = nxbt::actor_of(object);
    if (!actor)
        return nullptr;
    const btCompoundShape* compound = actor->compound();
    if (compound->getNumChildShapes() == 1)
        return actor->shapeAtChild(0);
    if (info && info->m_shapePart == -1)
        return actor->shapeAtChild(info->m_triangleIndex);
    NxShape* best = nullptr;
    btScalar bestError = BT_LARGE_FLOAT;
    for (int i = 0; i < compound->getNumChildShapes(); ++i) {
        NxShape* shape = actor->shapeAtChild(i);
        if (!shape || shape->getType() != NX_SHAPE_MESH)
            continue;
        btCollisionWorld::ClosestRayResultCallback closest(from, to);
        const btTransform pose = object->getWorldTransform() * compound->getChildTransform(i);
        btCollisionWorld::rayTestSingle(btTransform(btQuaternion::getIdentity(), from),
                                        btTransform(btQuaternion::getIdentity(), to), const_cast<btCollisionObject*>(object),
                                        shape->bulletShape(), pose, closest);
        if (closest.hasHit() && std::fabs(closest.m_closestHitFraction - fraction) < bestError) {
            bestError = std::fabs(closest.m_closestHitFraction - fraction);
            best = shape;
        }
    }
    return best;
}


std::unique_ptr<btConvexShape> capsule_shape(const NxCapsule& capsule, btTransform& pose) {
    const NxVec3 axis = capsule.p1 - capsule.p0;
    const NxReal height = axis.magnitude();
    pose.setIdentity();
    pose.setOrigin(to_bt((capsule.p0 + capsule.p1) * 0.5f));
    if (height < 1e-6f)
        return std::make_unique<btSphereShape>(capsule.radius);
    // Bullet's capsule runs along y: turn y onto the segment.
    const btVector3 y(0, 1, 0);
    const btVector3 d = to_bt(axis) / height;
    const btVector3 c = y.cross(d);
    if (c.length2() > 1e-12f)
        pose.setRotation(btQuaternion(c.normalized(), btAcos(btClamped(y.dot(d), btScalar(-1), btScalar(1)))));
    else if (y.dot(d) < 0)
        pose.setRotation(btQuaternion(btVector3(1, 0, 0), SIMD_PI));
    return std::make_unique<btCapsuleShape>(capsule.radius, height);
}

btTransform box_pose(const NxBox& box) { return btTransform(to_bt(box.rot), to_bt(box.center)); }

btTransform shape_world_transform(const NxShape& shape) {
    const btCompoundShape* compound = shape.getActor().compound();
    const btTransform& body = shape.getActor().queryObject()->getWorldTransform();
    for (int i = 0; i < compound->getNumChildShapes(); ++i)
        if (compound->getChildShape(i) == shape.bulletShape())
            return body * compound->getChildTransform(i);
    return body;
}

bool shape_overlaps(const NxShape& shape, const btCollisionShape& volume, const btTransform& pose) {
    btCollisionObject a, b;
    a.setCollisionShape(shape.bulletShape());
    a.setWorldTransform(shape_world_transform(shape));
    b.setCollisionShape(const_cast<btCollisionShape*>(&volume));
    b.setWorldTransform(pose);
    NxPairOverlap result;
    shape.getActor().getScene().impl().queryWorld.contactPairTest(&a, &b, result);
    return result.overlap;
}

} // namespace nxbt

btCollisionWorld& NxScene::Impl::updatedQueryWorld() {
    for (NxActor* actor : queryLeafMoves)
        actor->moveQueryLeaf();
    queryLeafMoves.clear();
    return queryWorld;
}

NxU32 NxScene::raycastAllShapes(const NxRay& worldRay, NxUserRaycastReport& report, NxShapesType shapesType,
                                NxU32 groups, NxReal maxDist, NxU32, const NxGroupsMask* groupsMask) const {
    // Bullet needs a finite segment.
    const btVector3 from = nxbt::to_bt(worldRay.orig);
    const btVector3 dir = nxbt::to_bt(worldRay.dir);
    btCollisionWorld& world = _impl->updatedQueryWorld();
    const btScalar length = ray_length_in_world(_impl->queryBroadphase, from, dir, std::min(maxDist, 1.0e5f));
    if (length < 0)
        return 0;
    const btVector3 to = from + dir * length;
    const NxQueryFilter filter{*this, static_cast<NxU32>(shapesType), groups, groupsMask};
    NxRayHits hits(filter, from, to);
    world.rayTest(from, to, hits);
    std::sort(hits.hits.begin(), hits.hits.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    NxU32 count = 0;
    for (const auto& hit : hits.hits) {
        ++count;
        if (!report.onHit(hit.first))
            break;
    }
    return count;
}

NxU32 NxScene::linearCapsuleSweep(const NxCapsule& worldCapsule, const NxVec3& motion, NxU32 flags, void* userData,
                                  NxU32 nbShapes, NxSweepQueryHit* shapes, NxUserEntityReport<NxSweepQueryHit>* callback,
                                  NxU32 activeGroups, const NxGroupsMask* groupsMask) const {
    btTransform start;
    const std::unique_ptr<btConvexShape> capsule = nxbt::capsule_shape(worldCapsule, start);
    btTransform end = start;
    end.setOrigin(start.getOrigin() + nxbt::to_bt(motion));
    NxU32 types = 0;
    if (flags & NX_SF_STATICS)
        types |= NX_STATIC_SHAPES;
    if (flags & NX_SF_DYNAMICS)
        types |= NX_DYNAMIC_SHAPES;
    const NxQueryFilter filter{*this, types, activeGroups, groupsMask};
    NxSweepHits hits(filter, start.getOrigin(), end.getOrigin());
    if (motion.magnitude() > 0)
        _impl->updatedQueryWorld().convexSweepTest(capsule.get(), start, end, hits);
    std::sort(hits.hits.begin(), hits.hits.end(), [](const auto& a, const auto& b) { return a.t < b.t; });
    if (!(flags & NX_SF_ALL_HITS) && hits.hits.size() > 1)
        hits.hits.resize(1);
    for (NxSweepQueryHit& hit : hits.hits)
        hit.userData = userData;
    const NxU32 count = std::min(static_cast<NxU32>(hits.hits.size()), nbShapes);
    if (shapes)
        std::copy_n(hits.hits.begin(), count, shapes);
    if (callback && count)
        callback->onEvent(count, hits.hits.data());
    return count;
}

NxU32 NxScene::overlapSphereShapes(const NxSphere& worldSphere, NxShapesType shapeType, NxU32 nbShapes,
                                   NxShape** shapes, NxUserEntityReport<NxShape*>* callback, NxU32 activeGroups,
                                   const NxGroupsMask* groupsMask, bool) const {
    btSphereShape volume(worldSphere.radius);
    return nx_query_overlap(*this, volume, btTransform(btMatrix3x3::getIdentity(), nxbt::to_bt(worldSphere.center)),
                            shapeType, nbShapes, shapes, callback, activeGroups, groupsMask);
}

NxU32 NxScene::overlapAABBShapes(const NxBounds3& worldBounds, NxShapesType shapeType, NxU32 nbShapes,
                                 NxShape** shapes, NxUserEntityReport<NxShape*>* callback, NxU32 activeGroups,
                                 const NxGroupsMask* groupsMask, bool accurate) const {
    const NxBox box((worldBounds.min + worldBounds.max) * 0.5f, (worldBounds.max - worldBounds.min) * 0.5f, NxMat33());
    return overlapOBBShapes(box, shapeType, nbShapes, shapes, callback, activeGroups, groupsMask, accurate);
}

NxU32 NxScene::overlapOBBShapes(const NxBox& worldBox, NxShapesType shapeType, NxU32 nbShapes, NxShape** shapes,
                                NxUserEntityReport<NxShape*>* callback, NxU32 activeGroups,
                                const NxGroupsMask* groupsMask, bool) const {
    btBoxShape volume(nxbt::to_bt(worldBox.extents));
    volume.setMargin(0);
    return nx_query_overlap(*this, volume, nxbt::box_pose(worldBox), shapeType, nbShapes, shapes, callback,
                            activeGroups, groupsMask);
}

NxU32 NxScene::overlapCapsuleShapes(const NxCapsule& worldCapsule, NxShapesType shapeType, NxU32 nbShapes,
                                    NxShape** shapes, NxUserEntityReport<NxShape*>* callback, NxU32 activeGroups,
                                    const NxGroupsMask* groupsMask, bool) const {
    btTransform pose;
    const std::unique_ptr<btConvexShape> volume = nxbt::capsule_shape(worldCapsule, pose);
    return nx_query_overlap(*this, *volume, pose, shapeType, nbShapes, shapes, callback, activeGroups, groupsMask);
}

bool NxScene::checkOverlapCapsule(const NxCapsule& worldCapsule, NxShapesType shapeType, NxU32 activeGroups,
                                  const NxGroupsMask* groupsMask) const {
    return overlapCapsuleShapes(worldCapsule, shapeType, 0, nullptr, nullptr, activeGroups, groupsMask) > 0;
}
