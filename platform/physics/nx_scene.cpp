#include "platform/physics/nx_bullet.h"

#include <algorithm>
#include <string>

namespace {

// Pairs of objects pass the broadphase unless their actors keep apart; the
// shapes' own filter runs per child pair.
struct NxSceneOverlapFilter : btOverlapFilterCallback {
    explicit NxSceneOverlapFilter(NxScene::Impl& scene) : impl(scene) {}
    bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
        if (!(p0->m_collisionFilterGroup & p1->m_collisionFilterMask) ||
            !(p1->m_collisionFilterGroup & p0->m_collisionFilterMask))
            return false;
        const auto* o0 = static_cast<const btCollisionObject*>(p0->m_clientObject);
        const auto* o1 = static_cast<const btCollisionObject*>(p1->m_clientObject);
        const NxActor* a0 = nxbt::actor_of(o0);
        const NxActor* a1 = nxbt::actor_of(o1);
        if (a0 && a1)
            return impl.actorsMayCollide(*a0, *a1);
        const NxCloth* cloth = nxbt::cloth_of(o0) ? nxbt::cloth_of(o0) : nxbt::cloth_of(o1);
        const NxActor* actor = a0 ? a0 : a1;
        if (cloth && (cloth->getFlags() & NX_CLF_DISABLE_COLLISION))
            return false;
        // A cloth meets an actor when one of its shapes passes the group
        // and groups-mask rules with the cloth's own group and mask.
        if (cloth && actor) {
            bool meets = false;
            for (NxU32 s = 0; s < actor->getNbShapes() && !meets; ++s) {
                const NxShape& shape = *actor->getShapes()[s];
                meets = impl.owner.getGroupCollisionFlag(cloth->getGroup(), shape.getGroup()) &&
                        impl.owner.maskFilter(cloth->getGroupsMask(), shape.getGroupsMask());
            }
            if (!meets)
                return false;
        }
        if (actor && actor->readActorFlag(NX_AF_DISABLE_COLLISION))
            return false;
        return true;
    }
    NxScene::Impl& impl;
};

// Two bare shapes meet as compound children do: through the shape filter.
// A pair the filter now keeps apart loses the contacts it had.
void nx_scene_near_callback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher, const btDispatcherInfo& info) {
    const auto* o0 = static_cast<const btCollisionObject*>(pair.m_pProxy0->m_clientObject);
    const auto* o1 = static_cast<const btCollisionObject*>(pair.m_pProxy1->m_clientObject);
    const NxScene& scene = static_cast<const nxbt::SceneDispatcher&>(dispatcher).scene;
    if (!nxbt::shapes_meet(scene, o0->getCollisionShape(), o1->getCollisionShape())) {
        if (pair.m_algorithm) {
            pair.m_algorithm->~btCollisionAlgorithm();
            dispatcher.freeCollisionAlgorithm(pair.m_algorithm);
            pair.m_algorithm = nullptr;
        }
        return;
    }
    btCollisionDispatcher::defaultNearCallback(pair, dispatcher, info);
}

void nx_scene_internal_tick(btDynamicsWorld* world, btScalar) {
    static_cast<NxScene::Impl*>(world->getWorldUserInfo())->afterInternalStep();
}

NxGroupsMask nx_scene_filter_op(NxFilterOp op, const NxGroupsMask& a, const NxGroupsMask& b) {
    auto word = [op](NxU32 x, NxU32 y) -> NxU32 {
        switch (op) {
        case NX_FILTEROP_AND: return x & y;
        case NX_FILTEROP_OR: return x | y;
        case NX_FILTEROP_XOR: return x ^ y;
        case NX_FILTEROP_NAND: return ~(x & y);
        case NX_FILTEROP_NOR: return ~(x | y);
        case NX_FILTEROP_NXOR: return ~(x ^ y);
        default: return x & y;
        }
    };
    if (op == NX_FILTEROP_SWAP_AND)
        return {a.bits0 & b.bits2, a.bits1 & b.bits3, a.bits2 & b.bits0, a.bits3 & b.bits1};
    return {word(a.bits0, b.bits0), word(a.bits1, b.bits1), word(a.bits2, b.bits2), word(a.bits3, b.bits3)};
}

} // namespace

NxScene::Impl::Impl(NxScene& scene, NxPhysicsSDK& physics, const NxSceneDesc& description)
    : owner(scene), sdk(physics), desc(description), dispatcher(&config, scene),
      world(&dispatcher, &broadphase, &solver, &config), queryDispatcher(&queryConfig), queryBroadphase(&queryPairs),
      queryWorld(&queryDispatcher, &queryBroadphase, &queryConfig) {
    std::fill(std::begin(groupCollision), std::end(groupCollision), 0xFFFFFFFFu);
    // The query world keeps no pairs: a moved object must not search its
    // tree for them at once, as the broadphase does by default.
    queryBroadphase.m_deferedcollide = true;
    // A moving actor's leaf reaches ahead along its motion by the actor's
    // half size: a body in flight outgrows its leaf, and the tree is rebuilt
    // around it, every few fetches instead of at each one.
    queryBroadphase.setVelocityPrediction(1.0f);
    if (desc.maxBounds) {
        bounds = *desc.maxBounds;
        hasBounds = true;
    }
    stepLength = desc.maxTimestep > 0 ? desc.maxTimestep : 1.0f / 60.0f;
    maxIter = desc.maxIter;
    method = desc.timeStepMethod;
    filter = std::make_unique<NxSceneOverlapFilter>(*this);
    broadphase.getOverlappingPairCache()->setOverlapFilterCallback(filter.get());
    dispatcher.setNearCallback(nx_scene_near_callback);
    world.setGravity(nxbt::to_bt(desc.gravity));
    btSoftBodyWorldInfo& info = world.getWorldInfo();
    info.m_gravity = nxbt::to_bt(desc.gravity);
    info.m_broadphase = &broadphase;
    info.m_dispatcher = &dispatcher;
    info.m_sparsesdf.Initialize();
    world.setInternalTickCallback(nx_scene_internal_tick, this, false);
    // Every overlap is undone by split impulses, which move the bodies apart
    // without giving them speed: the Baumgarte push Bullet uses for shallow
    // overlaps would add to a bounce what restitution took away.
    world.getSolverInfo().m_splitImpulse = 1;
    world.getSolverInfo().m_splitImpulsePenetrationThreshold = 0.0f;
    // Out in one step: a bounce leaves from the surface, not from below it.
    world.getSolverInfo().m_erp2 = 1.0f;
    NxMaterialDesc standard;
    standard.dynamicFriction = 0.5f;
    standard.staticFriction = 0.5f;
    materials.push_back(std::make_unique<NxMaterial>(0, standard));
}

NxScene::Impl::~Impl() {
    finishStepThread();
    fluids.clear();
    cloths.clear();
    joints.clear();
    actorList.clear();
    dynamicActors.clear();
    actors.clear();
}

bool NxScene::Impl::refuseWhileRunning(const char* what) const {
    if (!running)
        return false;
    const std::string line = std::string(what) + " refused: the scene is simulating";
    sdk.report(NXE_INVALID_OPERATION, line.c_str(), __FILE__, __LINE__);
    return true;
}

NxU32 NxScene::Impl::pairFlags(const NxActor& a, const NxActor& b) const {
    NxU32 flags = 0;
    const auto g = std::minmax({a.getGroup(), b.getGroup()});
    if (auto it = actorGroupPairFlags.find({g.first, g.second}); it != actorGroupPairFlags.end())
        flags |= it->second;
    if (auto it = actorPairFlags.find(nxbt::ScenePair::of(&a, &b)); it != actorPairFlags.end())
        flags |= it->second;
    return flags;
}

bool NxScene::Impl::actorsMayCollide(const NxActor& a, const NxActor& b) const {
    if (a.readActorFlag(NX_AF_DISABLE_COLLISION) || b.readActorFlag(NX_AF_DISABLE_COLLISION))
        return false;
    if (auto it = actorPairFlags.find(nxbt::ScenePair::of(&a, &b)); it != actorPairFlags.end())
        if (it->second & NX_IGNORE_PAIR)
            return false;
    return a.isDynamic() || b.isDynamic();
}

NxScene::NxScene(NxPhysicsSDK& sdk, const NxSceneDesc& desc) : _impl(std::make_unique<Impl>(*this, sdk, desc)) {
    userData = desc.userData;
}

NxScene::~NxScene() = default;

NxPhysicsSDK& NxScene::getPhysicsSDK() const { return _impl->sdk; }

void NxScene::setGravity(const NxVec3& gravity) {
    _impl->desc.gravity = gravity;
    // Scripts may set it while a step runs: it reaches Bullet at the fetch.
    if (_impl->running) {
        _impl->gravityPending = true;
        return;
    }
    _impl->applyGravity();
}


void NxScene::Impl::applyGravity() {
    gravityPending = false;
    const NxVec3 gravity = desc.gravity;
    world.setGravity(nxbt::to_bt(gravity));
    world.getWorldInfo().m_gravity = nxbt::to_bt(gravity);
    // Bodies that ignore gravity keep none.
    for (NxActor* actor : dynamicActors)
        if (actor->readBodyFlag(NX_BF_DISABLE_GRAVITY))
            actor->body()->setGravity(btVector3(0, 0, 0));
}

void NxScene::getGravity(NxVec3& gravity) const { gravity = _impl->desc.gravity; }

// The step thread does not read the timing: it may change at any time.
void NxScene::setTiming(NxReal maxTimestep, NxU32 maxIter, NxTimeStepMethod method) {
    if (!(maxTimestep > 0) || maxIter == 0) {
        _impl->sdk.report(NXE_INVALID_PARAMETER, "NxScene::setTiming: step and iterations must be above 0",
                          __FILE__, __LINE__);
        return;
    }
    _impl->stepLength = maxTimestep;
    _impl->maxIter = maxIter;
    _impl->method = method;
}

void NxScene::getTiming(NxReal& maxTimestep, NxU32& maxIter, NxTimeStepMethod& method) const {
    maxTimestep = _impl->stepLength;
    maxIter = _impl->maxIter;
    method = _impl->method;
}

NxU32 NxScene::getFlags() const { return _impl->desc.flags; }

bool NxScene::getBounds(NxBounds3& bounds) const {
    bounds = _impl->bounds;
    return _impl->hasBounds;
}

void NxScene::setGroupCollisionFlag(NxCollisionGroup group1, NxCollisionGroup group2, bool enable) {
    if (_impl->refuseWhileRunning("NxScene::setGroupCollisionFlag"))
        return;
    const NxU32 a = group1 & 31, b = group2 & 31;
    if (enable) {
        _impl->groupCollision[a] |= 1u << b;
        _impl->groupCollision[b] |= 1u << a;
    } else {
        _impl->groupCollision[a] &= ~(1u << b);
        _impl->groupCollision[b] &= ~(1u << a);
    }
}

bool NxScene::getGroupCollisionFlag(NxCollisionGroup group1, NxCollisionGroup group2) const {
    return (_impl->groupCollision[group1 & 31] >> (group2 & 31)) & 1;
}

void NxScene::setActorGroupPairFlags(NxActorGroup group1, NxActorGroup group2, NxU32 flags) {
    if (_impl->refuseWhileRunning("NxScene::setActorGroupPairFlags"))
        return;
    const auto g = std::minmax({group1, group2});
    _impl->actorGroupPairFlags[{g.first, g.second}] = flags;
}

NxU32 NxScene::getActorGroupPairFlags(NxActorGroup group1, NxActorGroup group2) const {
    const auto g = std::minmax({group1, group2});
    auto it = _impl->actorGroupPairFlags.find({g.first, g.second});
    return it == _impl->actorGroupPairFlags.end() ? 0 : it->second;
}

void NxScene::setActorPairFlags(NxActor& actor1, NxActor& actor2, NxU32 flags) {
    if (_impl->refuseWhileRunning("NxScene::setActorPairFlags"))
        return;
    _impl->actorPairFlags[nxbt::ScenePair::of(&actor1, &actor2)] = flags;
    // The pair is filtered anew when the body comes back to the broadphase.
    _impl->world.removeRigidBody(actor1.body());
    _impl->world.addRigidBody(actor1.body());
}

NxU32 NxScene::getActorPairFlags(NxActor& actor1, NxActor& actor2) const {
    auto it = _impl->actorPairFlags.find(nxbt::ScenePair::of(&actor1, &actor2));
    return it == _impl->actorPairFlags.end() ? 0 : it->second;
}

void NxScene::setFilterOps(NxFilterOp op0, NxFilterOp op1, NxFilterOp op2) {
    if (_impl->refuseWhileRunning("NxScene::setFilterOps"))
        return;
    _impl->filterOps[0] = op0;
    _impl->filterOps[1] = op1;
    _impl->filterOps[2] = op2;
}
void NxScene::setFilterBool(bool flag) {
    if (!_impl->refuseWhileRunning("NxScene::setFilterBool"))
        _impl->filterBool = flag;
}
void NxScene::setFilterConstant0(const NxGroupsMask& mask) {
    if (!_impl->refuseWhileRunning("NxScene::setFilterConstant0"))
        _impl->filterConstants[0] = mask;
}
void NxScene::setFilterConstant1(const NxGroupsMask& mask) {
    if (!_impl->refuseWhileRunning("NxScene::setFilterConstant1"))
        _impl->filterConstants[1] = mask;
}

bool NxScene::maskFilter(const NxGroupsMask& a, const NxGroupsMask& b) const {
    const NxGroupsMask r0 = nx_scene_filter_op(_impl->filterOps[0], a, _impl->filterConstants[0]);
    const NxGroupsMask r1 = nx_scene_filter_op(_impl->filterOps[1], b, _impl->filterConstants[1]);
    const NxGroupsMask r = nx_scene_filter_op(_impl->filterOps[2], r0, r1);
    const bool any = (r.bits0 | r.bits1 | r.bits2 | r.bits3) != 0;
    return any == _impl->filterBool;
}

bool NxScene::shapesCollide(const NxShape& a, const NxShape& b) const {
    if (!getGroupCollisionFlag(a.getGroup(), b.getGroup()))
        return false;
    return maskFilter(a.getGroupsMask(), b.getGroupsMask());
}

NxMaterial* NxScene::createMaterial(const NxMaterialDesc& desc) {
    // The step reads the materials at every new contact.
    if (_impl->refuseWhileRunning("NxScene::createMaterial"))
        return nullptr;
    auto& materials = _impl->materials;
    for (size_t i = 1; i < materials.size(); ++i)
        if (!materials[i]) {
            materials[i] = std::make_unique<NxMaterial>(static_cast<NxMaterialIndex>(i), desc);
            return materials[i].get();
        }
    if (materials.size() > 0xFFFF)
        return nullptr;
    materials.push_back(std::make_unique<NxMaterial>(static_cast<NxMaterialIndex>(materials.size()), desc));
    return materials.back().get();
}

void NxScene::releaseMaterial(NxMaterial& material) {
    if (_impl->refuseWhileRunning("NxScene::releaseMaterial"))
        return;
    // The default material stays.
    if (material.getMaterialIndex() != 0)
        _impl->materials[material.getMaterialIndex()].reset();
}

NxMaterial* NxScene::getMaterialFromIndex(NxMaterialIndex index) const {
    return index < _impl->materials.size() ? _impl->materials[index].get() : nullptr;
}

NxU32 NxScene::getNbMaterials() const {
    return static_cast<NxU32>(std::count_if(_impl->materials.begin(), _impl->materials.end(),
                                            [](const auto& m) { return m != nullptr; }));
}

NxCompartment* NxScene::createCompartment(const NxCompartmentDesc& desc) {
    _impl->compartments.push_back(std::make_unique<NxCompartment>(desc));
    return _impl->compartments.back().get();
}

NxActor* NxScene::createActor(const NxActorDesc& desc) {
    if (_impl->refuseWhileRunning("NxScene::createActor"))
        return nullptr;
    if (desc.body && desc.body->mass < 0) {
        _impl->sdk.report(NXE_INVALID_PARAMETER, "NxScene::createActor: negative mass", __FILE__, __LINE__);
        return nullptr;
    }
    _impl->actors.push_back(_impl->actorPool.make(*this, desc));
    NxActor* actor = _impl->actors.back().get();
    _impl->actorList.push_back(actor);
    if (actor->isDynamic())
        _impl->dynamicActors.push_back(actor);
    return actor;
}

void NxScene::releaseActor(NxActor& actor) {
    if (_impl->refuseWhileRunning("NxScene::releaseActor"))
        return;
    // Joints on the actor go with it.
    std::erase_if(_impl->joints, [&](const std::unique_ptr<NxJoint>& joint) {
        NxActor *a = nullptr, *b = nullptr;
        joint->getActors(&a, &b);
        return a == &actor || b == &actor;
    });
    for (auto& cloth : _impl->cloths)
        for (int i = 0; i < actor.compound()->getNumChildShapes(); ++i)
            cloth->detachFromShape(actor.shapeAtChild(i));
    std::erase_if(_impl->actorPairFlags,
                  [&](const auto& entry) { return entry.first.a == &actor || entry.first.b == &actor; });
    std::erase_if(_impl->touching, [&](const nxbt::ScenePair& p) { return p.a == &actor || p.b == &actor; });
    std::erase(_impl->actorList, &actor);
    std::erase(_impl->dynamicActors, &actor);
    std::erase_if(_impl->actors, [&](const auto& a) { return a.get() == &actor; });
}

NxU32 NxScene::getNbActors() const { return static_cast<NxU32>(_impl->actorList.size()); }
NxActor** NxScene::getActors() { return _impl->actorList.data(); }

NxJoint* NxScene::createJoint(const NxJointDesc& desc) {
    if (_impl->refuseWhileRunning("NxScene::createJoint"))
        return nullptr;
    if (!desc.isValid()) {
        _impl->sdk.report(NXE_INVALID_PARAMETER, "NxScene::createJoint: description not valid", __FILE__, __LINE__);
        return nullptr;
    }
    if (desc.getType() == NX_JOINT_DISTANCE)
        _impl->joints.push_back(std::make_unique<NxJoint>(*this, static_cast<const NxDistanceJointDesc&>(desc)));
    else
        _impl->joints.push_back(std::make_unique<NxJoint>(*this, static_cast<const NxD6JointDesc&>(desc)));
    return _impl->joints.back().get();
}

void NxScene::releaseJoint(NxJoint& joint) {
    if (_impl->refuseWhileRunning("NxScene::releaseJoint"))
        return;
    // What the joint held may move now.
    NxActor* actors[2] = {nullptr, nullptr};
    joint.getActors(&actors[0], &actors[1]);
    for (NxActor* actor : actors)
        if (actor && actor->isDynamic())
            actor->wakeUp();
    std::erase(_impl->brokenJoints, &joint);
    std::erase_if(_impl->joints, [&](const std::unique_ptr<NxJoint>& j) { return j.get() == &joint; });
}

NxU32 NxScene::getNbJoints() const { return static_cast<NxU32>(_impl->joints.size()); }

bool NxScene::hasJoint(const NxJoint* joint) const {
    return std::any_of(_impl->joints.begin(), _impl->joints.end(),
                       [&](const std::unique_ptr<NxJoint>& j) { return j.get() == joint; });
}

NxCloth* NxScene::createCloth(const NxClothDesc& desc) {
    if (_impl->refuseWhileRunning("NxScene::createCloth"))
        return nullptr;
    if (!desc.clothMesh) {
        _impl->sdk.report(NXE_INVALID_PARAMETER, "NxScene::createCloth: no cloth mesh", __FILE__, __LINE__);
        return nullptr;
    }
    _impl->cloths.push_back(std::make_unique<NxCloth>(*this, desc));
    return _impl->cloths.back().get();
}

void NxScene::releaseCloth(NxCloth& cloth) {
    if (_impl->refuseWhileRunning("NxScene::releaseCloth"))
        return;
    std::erase_if(_impl->cloths, [&](const std::unique_ptr<NxCloth>& c) { return c.get() == &cloth; });
}

NxU32 NxScene::getNbCloths() const { return static_cast<NxU32>(_impl->cloths.size()); }

NxFluid* NxScene::createFluid(const NxFluidDesc& desc) {
    if (_impl->refuseWhileRunning("NxScene::createFluid"))
        return nullptr;
    if (!desc.isValid()) {
        _impl->sdk.report(NXE_INVALID_PARAMETER, "NxScene::createFluid: description not valid", __FILE__, __LINE__);
        return nullptr;
    }
    _impl->fluids.push_back(std::make_unique<NxFluid>(*this, desc));
    return _impl->fluids.back().get();
}

void NxScene::releaseFluid(NxFluid& fluid) {
    if (_impl->refuseWhileRunning("NxScene::releaseFluid"))
        return;
    std::erase_if(_impl->fluids, [&](const std::unique_ptr<NxFluid>& f) { return f.get() == &fluid; });
}

NxU32 NxScene::getNbFluids() const { return static_cast<NxU32>(_impl->fluids.size()); }
