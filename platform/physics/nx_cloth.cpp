#include "platform/physics/nx_bullet.h"

#include <BulletCollision/NarrowPhaseCollision/btGjkEpa2.h>
#include <BulletSoftBody/btSoftBodyHelpers.h>

#include <cstring>

namespace {

enum NxClothDirty { NX_CLOTH_DIRTY_POSITIONS = 1, NX_CLOTH_DIRTY_NORMALS = 2, NX_CLOTH_DIRTY_INDICES = 4, NX_CLOTH_DIRTY_PARENTS = 8 };

void nx_cloth_push(btSoftBody::Node& node, const btVector3& value, NxForceMode mode) {
    if (node.m_im <= 0)
        return;
    switch (mode) {
    case NX_FORCE: node.m_f += value; break;
    case NX_ACCELERATION: node.m_f += value / node.m_im; break;
    case NX_IMPULSE:
    case NX_SMOOTH_IMPULSE: node.m_v += value * node.m_im; break;
    default: node.m_v += value; break;
    }
}

template <class Drop>
void nx_cloth_drop_anchors(btSoftBody& soft, Drop drop) {
    for (int i = soft.m_anchors.size() - 1; i >= 0; --i)
        if (drop(soft.m_anchors[i])) {
            soft.m_anchors.swap(i, soft.m_anchors.size() - 1);
            soft.m_anchors.pop_back();
        }
}

} // namespace

NxCloth::NxCloth(NxScene& scene, const NxClothDesc& desc) : _scene(&scene), _desc(desc) {
    userData = desc.userData;
    const NxClothMesh& mesh = *desc.clothMesh;
    std::vector<btScalar> points;
    points.reserve(mesh.vertices().size() * 3);
    for (const NxVec3& v : mesh.vertices()) {
        const NxVec3 w = desc.globalPose * v;
        points.insert(points.end(), {w.x, w.y, w.z});
    }
    std::vector<int> triangles(mesh.indices().begin(), mesh.indices().end());
    btSoftBodyWorldInfo& info = scene.impl().world.getWorldInfo();
    _soft.reset(btSoftBodyHelpers::CreateFromTriMesh(info, points.data(), triangles.data(),
                                                     static_cast<int>(triangles.size() / 3), false));
    btSoftBody& soft = *_soft;
    soft.setUserIndex(nxbt::kClothTag);
    soft.setUserPointer(this);
    soft.getCollisionShape()->setMargin(std::max(desc.thickness, 0.001f));
    soft.m_materials[0]->m_kLST = btClamped(desc.stretchingStiffness, btScalar(0), btScalar(1));
    if (desc.flags & NX_CLF_BENDING) {
        btSoftBody::Material* bending = soft.appendMaterial();
        bending->m_kLST = btClamped(desc.bendingStiffness, btScalar(0), btScalar(1));
        soft.generateBendingConstraints(2, bending);
    }
    soft.m_cfg.kDP = (desc.flags & NX_CLF_DAMPING) ? btClamped(desc.dampingCoefficient, btScalar(0), btScalar(1)) : 0;
    soft.m_cfg.kDF = btClamped(desc.friction, btScalar(0), btScalar(1));
    soft.m_cfg.kCHR = btClamped(desc.collisionResponseCoefficient, btScalar(0), btScalar(1));
    soft.m_cfg.kAHR = btClamped(desc.attachmentResponseCoefficient, btScalar(0), btScalar(1));
    soft.m_cfg.piterations = static_cast<int>(std::max<NxU32>(1, desc.solverIterations));
    // Mass by area: the density is kilograms per square metre.
    btScalar area = 0;
    for (int f = 0; f < soft.m_faces.size(); ++f) {
        const btSoftBody::Face& face = soft.m_faces[f];
        area += ((face.m_n[1]->m_x - face.m_n[0]->m_x).cross(face.m_n[2]->m_x - face.m_n[0]->m_x)).length() / 2;
    }
    soft.setTotalMass(std::max(btScalar(1e-4), area * desc.density), true);
    _nodeMass.resize(soft.m_nodes.size());
    for (int n = 0; n < soft.m_nodes.size(); ++n)
        _nodeMass[n] = soft.getMass(n);
    if (!(desc.flags & NX_CLF_STATIC)) {
        scene.impl().world.addSoftBody(_soft.get());
        _inWorld = true;
    }
    if (desc.flags & NX_CLF_TEARABLE)
        scene.getPhysicsSDK().report(NXE_DB_WARNING, "Cloth tearing is not simulated: the cloth stays whole", __FILE__,
                                     __LINE__);
    if (desc.wakeUpCounter <= 0)
        soft.setActivationState(ISLAND_SLEEPING);
    copyFetched();
    writeReceiveBuffers();
}

NxCloth::~NxCloth() {
    if (_inWorld)
        _scene->impl().world.removeSoftBody(_soft.get());
}

void NxCloth::setFlags(NxU32 flags) {
    if (_scene->impl().refuseWhileRunning("NxCloth::setFlags"))
        return;
    if (flags & NX_CLF_TEARABLE && !(_desc.flags & NX_CLF_TEARABLE))
        _scene->getPhysicsSDK().report(NXE_DB_WARNING, "Cloth tearing is not simulated: the cloth stays whole",
                                       __FILE__, __LINE__);
    _desc.flags = flags;
    // A static cloth keeps its shape out of the world's steps.
    const bool simulate = !(flags & NX_CLF_STATIC);
    if (simulate && !_inWorld)
        _scene->impl().world.addSoftBody(_soft.get());
    else if (!simulate && _inWorld)
        _scene->impl().world.removeSoftBody(_soft.get());
    _inWorld = simulate;
    _soft->getCollisionShape()->setMargin(std::max(_desc.thickness, 0.001f));
}

void NxCloth::setExternalAcceleration(NxVec3 acceleration) {
    // The step reads it.
    if (!_scene->impl().refuseWhileRunning("NxCloth::setExternalAcceleration"))
        _desc.externalAcceleration = acceleration;
}

void NxCloth::setSolverIterations(NxU32 iterations) {
    if (_scene->impl().refuseWhileRunning("NxCloth::setSolverIterations"))
        return;
    _desc.solverIterations = std::max<NxU32>(1, iterations);
    _soft->m_cfg.piterations = static_cast<int>(_desc.solverIterations);
}

void NxCloth::getPositions(void* buffer, NxU32 byteStride) const {
    for (size_t i = 0; i < _fetched.size(); ++i)
        std::memcpy(static_cast<NxU8*>(buffer) + i * byteStride, &_fetched[i], sizeof(NxVec3));
}

void NxCloth::getWorldBounds(NxBounds3& bounds) const {
    bounds.setEmpty();
    for (const NxVec3& p : _fetched)
        bounds.include(p);
}

void NxCloth::wakeUp(NxReal) {
    if (_scene->impl().refuseWhileRunning("NxCloth::wakeUp"))
        return;
    _soft->activate(true);
    _fetchedSleeping = false;
}

void NxCloth::putToSleep() {
    if (_scene->impl().refuseWhileRunning("NxCloth::putToSleep"))
        return;
    _soft->setActivationState(ISLAND_SLEEPING);
    _fetchedSleeping = true;
}

void NxCloth::attachVertexToGlobalPosition(NxU32 vertex, const NxVec3& position) {
    if (vertex >= _nodeMass.size() || _scene->impl().refuseWhileRunning("NxCloth::attachVertexToGlobalPosition"))
        return;
    btSoftBody::Node& node = _soft->m_nodes[static_cast<int>(vertex)];
    node.m_x = node.m_q = nxbt::to_bt(position);
    node.m_v = btVector3(0, 0, 0);
    _soft->setMass(static_cast<int>(vertex), 0);
    _fetched[vertex] = position;
}

void NxCloth::freeVertex(NxU32 vertex) {
    if (vertex >= _nodeMass.size() || _scene->impl().refuseWhileRunning("NxCloth::freeVertex"))
        return;
    btSoftBody::Node* node = &_soft->m_nodes[static_cast<int>(vertex)];
    nx_cloth_drop_anchors(*_soft, [&](const btSoftBody::Anchor& a) { return a.m_node == node; });
    _soft->setMass(static_cast<int>(vertex), _nodeMass[vertex]);
    // A cloth at rest that lets go of a vertex moves again.
    _soft->activate(true);
}

// Bullet's anchors always work both ways (the body takes the opposite
// impulse), so the two-way flag changes nothing.
void NxCloth::anchorNode(int node, const NxShape& shape, const NxVec3&, NxU32) {
    _soft->appendAnchor(node, shape.getActor().body(), true, 1.0f);
}

bool NxCloth::attachVertexIfInside(int node, const NxShape& shape, NxU32 flags) {
    const auto* convex = dynamic_cast<const btConvexShape*>(shape.bulletShape());
    if (!convex)
        return false;
    btGjkEpaSolver2::sResults result;
    const btScalar distance = btGjkEpaSolver2::SignedDistance(_soft->m_nodes[node].m_x, 0, convex,
                                                              nxbt::shape_world_transform(shape), result);
    if (distance > 0)
        return false;
    anchorNode(node, shape, NxVec3(), flags);
    return true;
}

void NxCloth::attachToShape(const NxShape* shape, NxU32 attachmentFlags) {
    if (!shape || _scene->impl().refuseWhileRunning("NxCloth::attachToShape"))
        return;
    for (int n = 0; n < _soft->m_nodes.size(); ++n)
        attachVertexIfInside(n, *shape, attachmentFlags);
}

void NxCloth::attachToCollidingShapes(NxU32 attachmentFlags) {
    if (_scene->impl().refuseWhileRunning("NxCloth::attachToCollidingShapes"))
        return;
    for (NxActor* actor : _scene->impl().actorList)
        for (NxU32 s = 0; s < actor->getNbShapes(); ++s)
            for (int n = 0; n < _soft->m_nodes.size(); ++n)
                attachVertexIfInside(n, *actor->getShapes()[s], attachmentFlags);
}

void NxCloth::attachVertexToShape(NxU32 vertex, const NxShape* shape, const NxVec3& localPosition,
                                  NxU32 attachmentFlags) {
    if (!shape || vertex >= _nodeMass.size() || _scene->impl().refuseWhileRunning("NxCloth::attachVertexToShape"))
        return;
    btSoftBody::Node& node = _soft->m_nodes[static_cast<int>(vertex)];
    node.m_x = node.m_q = nxbt::shape_world_transform(*shape) * nxbt::to_bt(localPosition);
    anchorNode(static_cast<int>(vertex), *shape, localPosition, attachmentFlags);
}

void NxCloth::detachFromShape(const NxShape* shape) {
    if (!shape)
        return;
    const btRigidBody* body = shape->getActor().body();
    nx_cloth_drop_anchors(*_soft, [&](const btSoftBody::Anchor& a) { return a.m_body == body; });
    _soft->activate(true);
}

void NxCloth::addForceAtVertex(const NxVec3& force, NxU32 vertex, NxForceMode mode) {
    if (vertex >= _nodeMass.size() || _scene->impl().refuseWhileRunning("NxCloth::addForceAtVertex"))
        return;
    nx_cloth_push(_soft->m_nodes[static_cast<int>(vertex)], nxbt::to_bt(force), mode);
    _soft->activate(true);
}

// Every vertex within the radius is pushed straight away from the position.
void NxCloth::addForceAtPos(const NxVec3& position, NxReal magnitude, NxReal radius, NxForceMode mode) {
    if (_scene->impl().refuseWhileRunning("NxCloth::addForceAtPos"))
        return;
    const btVector3 centre = nxbt::to_bt(position);
    for (int n = 0; n < _soft->m_nodes.size(); ++n) {
        btSoftBody::Node& node = _soft->m_nodes[n];
        const btVector3 away = node.m_x - centre;
        const btScalar d = away.length();
        if (d > radius || d < 1e-6f)
            continue;
        nx_cloth_push(node, away / d * magnitude, mode);
    }
    _soft->activate(true);
}

bool NxCloth::tearVertex(NxU32, const NxVec3&) {
    _scene->getPhysicsSDK().report(NXE_DB_WARNING, "Cloth tearing is not simulated: the vertex stays joined",
                                   __FILE__, __LINE__);
    return false;
}

bool NxCloth::raycast(const NxRay& worldRay, NxVec3& hit, NxU32& vertexId) const {
    const btVector3 origin = nxbt::to_bt(worldRay.orig);
    const btVector3 dir = nxbt::to_bt(worldRay.dir);
    if (dir.length2() == 0)
        return false;
    const std::vector<NxU16>& indices = _desc.clothMesh->indices();
    btScalar nearest = BT_LARGE_FLOAT;
    bool found = false;
    for (size_t t = 0; t + 2 < indices.size(); t += 3) {
        if (indices[t] >= _fetched.size() || indices[t + 1] >= _fetched.size() || indices[t + 2] >= _fetched.size())
            continue;
        const btVector3 a = nxbt::to_bt(_fetched[indices[t]]);
        const btVector3 e1 = nxbt::to_bt(_fetched[indices[t + 1]]) - a;
        const btVector3 e2 = nxbt::to_bt(_fetched[indices[t + 2]]) - a;
        // Both faces count: a cloth has no inside.
        const btVector3 p = dir.cross(e2);
        const btScalar det = e1.dot(p);
        if (btFabs(det) < 1e-12f)
            continue;
        const btVector3 s = origin - a;
        const btScalar u = s.dot(p) / det;
        if (u < 0 || u > 1)
            continue;
        const btVector3 q = s.cross(e1);
        const btScalar v = dir.dot(q) / det;
        if (v < 0 || u + v > 1)
            continue;
        const btScalar along = e2.dot(q) / det;
        if (along < 0 || along >= nearest)
            continue;
        nearest = along;
        found = true;
        const btVector3 at = origin + dir * along;
        hit = nxbt::to_nx(at);
        NxU32 best = indices[t];
        for (int k = 1; k < 3; ++k)
            if ((nxbt::to_bt(_fetched[indices[t + k]]) - at).length2() < (nxbt::to_bt(_fetched[best]) - at).length2())
                best = indices[t + k];
        vertexId = best;
    }
    return found;
}

void NxCloth::beforeStep(NxReal stepLength) {
    if (!_inWorld)
        return;
    // Valid bounds: a node outside the box stays where it is this step.
    _held.clear();
    if (_desc.flags & NX_CLF_VALIDBOUNDS)
        for (int n = 0; n < _soft->m_nodes.size(); ++n) {
            const NxVec3 p = nxbt::to_nx(_soft->m_nodes[n].m_x);
            if (!_desc.validBounds.contain(p))
                _held.push_back({n, p});
        }
    btVector3 dv = nxbt::to_bt(_desc.externalAcceleration) * stepLength;
    // Bullet gives every soft body the world's gravity: a cloth without it takes it back.
    if (!(_desc.flags & NX_CLF_GRAVITY))
        dv -= _scene->impl().world.getWorldInfo().m_gravity * stepLength;
    if (!dv.isZero())
        _soft->addVelocity(dv);
}

void NxCloth::afterStep() {
    for (const auto& [n, p] : _held) {
        btSoftBody::Node& node = _soft->m_nodes[n];
        node.m_x = node.m_q = nxbt::to_bt(p);
        node.m_v = btVector3(0, 0, 0);
    }
    _held.clear();
}

void NxCloth::copyFetched() {
    const int count = _soft->m_nodes.size();
    _fetched.resize(static_cast<size_t>(count));
    _fetchedNormals.resize(static_cast<size_t>(count));
    for (int n = 0; n < count; ++n) {
        _fetched[n] = nxbt::to_nx(_soft->m_nodes[n].m_x);
        _fetchedNormals[n] = nxbt::to_nx(_soft->m_nodes[n].m_n);
    }
    _fetchedSleeping = !_inWorld || !_soft->isActive();
}

void NxCloth::writeReceiveBuffers() {
    const NxMeshData& data = _desc.meshData;
    const NxU32 vertices = std::min<NxU32>(static_cast<NxU32>(_fetched.size()), data.maxVertices);
    for (NxU32 i = 0; i < vertices; ++i) {
        if (data.verticesPosBegin)
            std::memcpy(static_cast<NxU8*>(data.verticesPosBegin) + size_t(i) * data.verticesPosByteStride,
                        &_fetched[i], sizeof(NxVec3));
        if (data.verticesNormalBegin)
            std::memcpy(static_cast<NxU8*>(data.verticesNormalBegin) + size_t(i) * data.verticesNormalByteStride,
                        &_fetchedNormals[i], sizeof(NxVec3));
    }
    if (data.numVerticesPtr)
        *data.numVerticesPtr = vertices;
    const std::vector<NxU16>& indices = _desc.clothMesh->indices();
    const NxU32 indexCount = std::min<NxU32>(static_cast<NxU32>(indices.size()), data.maxIndices);
    const bool sixteen = (data.flags & NX_MDF_16_BIT_INDICES) != 0;
    for (NxU32 i = 0; i < indexCount && data.indicesBegin; ++i) {
        NxU8* at = static_cast<NxU8*>(data.indicesBegin) + size_t(i) * data.indicesByteStride;
        if (sixteen) {
            std::memcpy(at, &indices[i], 2);
        } else {
            const NxU32 wide = indices[i];
            std::memcpy(at, &wide, 4);
        }
    }
    if (data.numIndicesPtr)
        *data.numIndicesPtr = indexCount;
    // Nothing tears, so each vertex is its own parent.
    const NxU32 parents = std::min(vertices, data.maxParentIndices);
    for (NxU32 i = 0; i < parents && data.parentIndicesBegin; ++i) {
        NxU8* at = static_cast<NxU8*>(data.parentIndicesBegin) + size_t(i) * data.parentIndicesByteStride;
        if (sixteen) {
            const NxU16 narrow = static_cast<NxU16>(i);
            std::memcpy(at, &narrow, 2);
        } else {
            std::memcpy(at, &i, 4);
        }
    }
    if (data.numParentIndicesPtr)
        *data.numParentIndicesPtr = parents;
    if (data.dirtyBufferFlagsPtr)
        *data.dirtyBufferFlagsPtr =
            NX_CLOTH_DIRTY_POSITIONS | NX_CLOTH_DIRTY_NORMALS | NX_CLOTH_DIRTY_INDICES | NX_CLOTH_DIRTY_PARENTS;
}
