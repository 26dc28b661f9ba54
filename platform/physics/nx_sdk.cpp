#include "platform/physics/nx_bullet.h"
#include "platform/physics/nx_broadphase_arena.h"

#include <BulletCollision/CollisionDispatch/btCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCompoundCompoundCollisionAlgorithm.h>
#include <LinearMath/btAlignedAllocator.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

NxPhysicsSDK* nx_sdk_instance = nullptr;
int nx_sdk_references = 0;
NxUserAllocator* nx_sdk_allocator = nullptr;
btScalar nx_sdk_saved_deactivation_time = 2.0f;

void* nx_sdk_bullet_alloc(size_t size) {
    if (void* piece = nxbt::BroadphaseArena::take(size))
        return piece;
    return nx_sdk_allocator->malloc(size, NX_MEMORY_PERSISTENT);
}
void nx_sdk_bullet_free(void* memory) {
    if (memory && nxbt::BroadphaseArena::give(memory))
        return;
    nx_sdk_allocator->free(memory);
}

// Children of compounds meet only when the scene's shape filter lets them.
bool nx_sdk_child_pair_filter(const btCollisionShape* a, const btCollisionShape* b) { return nxbt::shapes_meet(a, b); }

NxReal nx_sdk_combine(NxCombineMode mode, NxReal a, NxReal b) {
    switch (mode) {
    case NX_CM_MIN: return std::min(a, b);
    case NX_CM_MULTIPLY: return a * b;
    case NX_CM_MAX: return std::max(a, b);
    default: return (a + b) / 2;
    }
}

// Bullet gives back e of the closing speed at the moment it finds a contact,
// wherever the pair then is: still apart (its speculative contacts) or
// already inside each other; the split impulse then lifts them out without
// speed. Either way the pair would part with another energy than a bounce
// at the surface gives. The speed the pair meets the surface with follows
// from the closing speed at mid-step, the distance and the closing
// acceleration; the speed it leaves with is chosen so that the steps' own
// flight from where Bullet puts the pair rises as a continuous flight at e
// of that speed would. The restitution is rescaled to give that speed.
void nx_sdk_bounce_from_the_surface(btManifoldPoint& point, const btCollisionObjectWrapper* w0,
                                    const btCollisionObjectWrapper* w1, const btContactSolverInfo& solver,
                                    btScalar step) {
    const btRigidBody* b0 = btRigidBody::upcast(w0->getCollisionObject());
    const btRigidBody* b1 = btRigidBody::upcast(w1->getCollisionObject());
    const auto velocity = [](const btRigidBody* body, const btVector3& at) {
        return body ? body->getVelocityInLocalPoint(at - body->getCenterOfMassPosition()) : btVector3(0, 0, 0);
    };
    const auto acceleration = [](const btRigidBody* body) {
        return body ? body->getTotalForce() * body->getInvMass() : btVector3(0, 0, 0);
    };
    const btVector3& n = point.m_normalWorldOnB;
    const btScalar closing =
        -(velocity(b0, point.getPositionWorldOnA()) - velocity(b1, point.getPositionWorldOnB())).dot(n);
    if (!(closing > 0) || !(step > 0))
        return;
    const btScalar e = point.m_combinedRestitution;
    const btScalar pull = -(acceleration(b0) - acceleration(b1)).dot(n);
    const btScalar distance = point.getDistance();
    const btScalar apart = std::max(distance, btScalar(0));
    // Where the pair parts from: the gap, or what of an overlap the split
    // impulse leaves after this step (the pair is apart before the next).
    const btScalar from = distance > 0 ? distance : (1 - solver.m_erp2) * distance;
    const btScalar middle = closing + pull * step / 2;
    const btScalar met2 = std::max(middle * middle + 2 * pull * distance, btScalar(0));
    // Parting from there with this speed rises as high as parting from the
    // surface at e times the meeting speed.
    const btScalar leave = std::sqrt(std::max(e * e * met2 - 2 * pull * from, btScalar(0)));
    // Bullet takes a gap off the speed it gives back.
    const btScalar target = leave - pull * step / 2 + apart / step;
    point.m_combinedRestitution = std::max(target, btScalar(0)) / closing;
}

// Materials meet here: friction and restitution averaged, no friction when
// either material disables it. The contact also keeps which children met.
bool nx_sdk_contact_added(btManifoldPoint& point, const btCollisionObjectWrapper* w0, int, int,
                          const btCollisionObjectWrapper* w1, int, int) {
    NxShape* s0 = nxbt::shape_of(w0);
    NxShape* s1 = nxbt::shape_of(w1);
    if (!s0 || !s1)
        return false;
    for (const btCollisionObjectWrapper* w = w0; w; w = w->m_parent)
        if (nxbt::shape_of(w->getCollisionShape()) == s0)
            point.m_index0 = w->m_index;
    for (const btCollisionObjectWrapper* w = w1; w; w = w->m_parent)
        if (nxbt::shape_of(w->getCollisionShape()) == s1)
            point.m_index1 = w->m_index;
    const NxScene& scene = s0->getActor().getScene();
    const NxMaterial* m0 = scene.getMaterialFromIndex(s0->getMaterial());
    const NxMaterial* m1 = scene.getMaterialFromIndex(s1->getMaterial());
    if (!m0)
        m0 = scene.getMaterialFromIndex(0);
    if (!m1)
        m1 = scene.getMaterialFromIndex(0);
    const NxMaterialDesc& d0 = m0->desc();
    const NxMaterialDesc& d1 = m1->desc();
    const NxCombineMode fmode = std::max(d0.frictionCombineMode, d1.frictionCombineMode);
    const NxCombineMode rmode = std::max(d0.restitutionCombineMode, d1.restitutionCombineMode);
    const bool frictionless = ((d0.flags | d1.flags) & NX_MF_DISABLE_FRICTION) != 0;
    point.m_combinedFriction = frictionless ? 0 : nx_sdk_combine(fmode, d0.dynamicFriction, d1.dynamicFriction);
    point.m_combinedRestitution = nx_sdk_combine(rmode, d0.restitution, d1.restitution);
    if (point.m_combinedRestitution > 0)
    {
        NxScene::Impl& impl = s0->getActor().getScene().impl();
        nx_sdk_bounce_from_the_surface(point, w0, w1, impl.world.getSolverInfo(), impl.runningStep);
    }
    return true;
}

} // namespace

namespace nxbt {

bool shapes_meet(const NxScene& scene, const btCollisionShape* a, const btCollisionShape* b) {
    if (!a || !b || a->getUserIndex() != kShapeTag || b->getUserIndex() != kShapeTag)
        return true;
    const int ka = a->getUserIndex2();
    const int kb = b->getUserIndex2();
    if ((ka | kb) & kFilterWheel)
        return false;
    if (!scene.getGroupCollisionFlag(static_cast<NxCollisionGroup>(ka & kFilterGroupBits),
                                     static_cast<NxCollisionGroup>(kb & kFilterGroupBits)))
        return false;
    if (ka & kb & kFilterNoMask)
        return scene.maskFilter(NxGroupsMask(), NxGroupsMask());
    return scene.maskFilter(shape_of(a)->getGroupsMask(), shape_of(b)->getGroupsMask());
}

bool shapes_meet(const btCollisionShape* a, const btCollisionShape* b) {
    const NxShape* sa = nxbt::shape_of(a);
    if (!sa || !nxbt::shape_of(b))
        return true;
    return shapes_meet(sa->getActor().getScene(), a, b);
}

void report(NxErrorCode code, const char* message, const char* file, int line) {
    if (nx_sdk_instance)
        nx_sdk_instance->report(code, message, file, line);
}

} // namespace nxbt

bool NxRemoteDebugger::connect(const char* host, unsigned port, NxU32) {
    if (_output) {
        const std::string line = std::string("Remote debugger not available: not connecting to ") + (host ? host : "") +
                                 ":" + std::to_string(port);
        _output->print(line.c_str());
    }
    return false;
}

NxPhysicsSDK::NxPhysicsSDK(NxUserAllocator* allocator, NxUserOutputStream* output, const NxPhysicsSDKDesc& desc)
    : _allocator(allocator), _output(output), _desc(desc), _debugger(output) {
    _parameters[NX_SKIN_WIDTH] = 0.025f;
    _parameters[NX_DEFAULT_SLEEP_LIN_VEL_SQUARED] = 0.15f * 0.15f;
    _parameters[NX_DEFAULT_SLEEP_ANG_VEL_SQUARED] = 0.14f * 0.14f;
    _parameters[NX_BOUNCE_THRESHOLD] = -2.0f;
    _parameters[NX_DYN_FRICT_SCALING] = 1.0f;
    _parameters[NX_STA_FRICT_SCALING] = 1.0f;
    _parameters[NX_MAX_ANGULAR_VELOCITY] = 7.0f;
}

NxPhysicsSDK::~NxPhysicsSDK() {
    // Scenes first: their actors hold shapes over the meshes.
    _scenes.clear();
    _convexMeshes.clear();
    _triangleMeshes.clear();
    _clothMeshes.clear();
    _skeletons.clear();
}

void NxPhysicsSDK::release() { NxReleasePhysicsSDK(this); }

void NxPhysicsSDK::report(NxErrorCode code, const char* message, const char* file, int line) const {
    if (!_output)
        return;
    if (code == NXE_DB_PRINT)
        _output->print(message);
    else
        _output->reportError(code, message, file, line);
}

bool NxPhysicsSDK::setParameter(NxParameter parameter, NxReal value) {
    if (parameter < 0 || parameter >= NX_PARAMS_NUM_VALUES)
        return false;
    _parameters[parameter] = value;
    if (parameter == NX_CONTINUOUS_CD)
        for (auto& scene : _scenes)
            for (NxActor* actor : scene->impl().dynamicActors)
                actor->updateContinuousCollision();
    return true;
}

NxReal NxPhysicsSDK::getParameter(NxParameter parameter) const {
    return parameter >= 0 && parameter < NX_PARAMS_NUM_VALUES ? _parameters[parameter] : 0.0f;
}

NxScene* NxPhysicsSDK::createScene(const NxSceneDesc& desc) {
    // An invalid description makes no scene, as the SDK had it.
    if (!(desc.maxTimestep > 0) || desc.maxIter == 0 || (desc.maxBounds && desc.maxBounds->isEmpty())) {
        report(NXE_INVALID_PARAMETER, "NxPhysicsSDK::createScene: invalid scene description", __FILE__, __LINE__);
        return nullptr;
    }
    _scenes.push_back(std::make_unique<NxScene>(*this, desc));
    return _scenes.back().get();
}

void NxPhysicsSDK::releaseScene(NxScene& scene) {
    for (auto it = _scenes.begin(); it != _scenes.end(); ++it)
        if (it->get() == &scene) {
            _scenes.erase(it);
            return;
        }
}

NxCCDSkeleton* NxPhysicsSDK::createCCDSkeleton(const NxSimpleTriangleMesh& mesh) {
    std::vector<NxVec3> points(mesh.numVertices);
    const NxU32 stride = mesh.pointStrideBytes ? mesh.pointStrideBytes : sizeof(NxVec3);
    for (NxU32 i = 0; i < mesh.numVertices; ++i)
        std::memcpy(&points[i], static_cast<const NxU8*>(mesh.points) + size_t(i) * stride, sizeof(NxVec3));
    _skeletons.push_back(std::make_unique<NxCCDSkeleton>(std::move(points)));
    return _skeletons.back().get();
}

void NxPhysicsSDK::releaseCCDSkeleton(NxCCDSkeleton& skeleton) {
    std::erase_if(_skeletons, [&](const auto& s) { return s.get() == &skeleton; });
}

void NxPhysicsSDK::releaseConvexMesh(NxConvexMesh& mesh) {
    std::erase_if(_convexMeshes, [&](const auto& m) { return m.get() == &mesh; });
}
void NxPhysicsSDK::releaseTriangleMesh(NxTriangleMesh& mesh) {
    std::erase_if(_triangleMeshes, [&](const auto& m) { return m.get() == &mesh; });
}
void NxPhysicsSDK::releaseClothMesh(NxClothMesh& mesh) {
    std::erase_if(_clothMeshes, [&](const auto& m) { return m.get() == &mesh; });
}

NxPhysicsSDK* NxCreatePhysicsSDK(NxU32 sdkVersion, NxUserAllocator* allocator, NxUserOutputStream* outputStream,
                                 const NxPhysicsSDKDesc& desc, NxSDKCreateError* errorCode) {
    if (sdkVersion != NX_PHYSICS_SDK_VERSION) {
        if (errorCode)
            *errorCode = NXCE_WRONG_VERSION;
        return nullptr;
    }
    if (errorCode)
        *errorCode = NXCE_NO_ERROR;
    if (nx_sdk_instance) {
        ++nx_sdk_references;
        return nx_sdk_instance;
    }
    if (allocator) {
        nx_sdk_allocator = allocator;
        btAlignedAllocSetCustom(nx_sdk_bullet_alloc, nx_sdk_bullet_free);
    }
    gCompoundChildShapePairCallback = nx_sdk_child_pair_filter;
    gCompoundCompoundChildShapePairCallback = nx_sdk_child_pair_filter;
    gContactAddedCallback = nx_sdk_contact_added;
    // An actor left alone falls asleep after the wake counter's time at rest.
    nx_sdk_saved_deactivation_time = gDeactivationTime;
    gDeactivationTime = NX_SLEEP_INTERVAL;
    nx_sdk_instance = new NxPhysicsSDK(allocator, outputStream, desc);
    nx_sdk_references = 1;
    return nx_sdk_instance;
}

void NxReleasePhysicsSDK(NxPhysicsSDK* sdk) {
    if (!sdk || sdk != nx_sdk_instance || --nx_sdk_references > 0)
        return;
    delete nx_sdk_instance;
    nx_sdk_instance = nullptr;
    gCompoundChildShapePairCallback = nullptr;
    gCompoundCompoundChildShapePairCallback = nullptr;
    gContactAddedCallback = nullptr;
    gDeactivationTime = nx_sdk_saved_deactivation_time;
    if (nx_sdk_allocator) {
        btAlignedAllocSetCustom(nullptr, nullptr);
        nx_sdk_allocator = nullptr;
    }
}

NxPhysicsSDK* NxGetPhysicsSDK() { return nx_sdk_instance; }
