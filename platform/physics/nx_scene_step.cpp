// Stepping: simulate runs the whole steps, on the step thread with flag 4 or
// at once without; fetchResults hands the new state to the getters, the query
// world and the callbacks, on the caller's thread.
#include "platform/physics/nx_bullet.h"
#include "platform/threads/thread.h"

#include <algorithm>
#include <cmath>

namespace {

void nx_step_thread_body(void* argument) {
    auto* holder = static_cast<std::shared_ptr<nxbt::StepControl>*>(argument);
    const std::shared_ptr<nxbt::StepControl> control = *holder;
    delete holder;
    std::unique_lock lock(control->mutex);
    for (;;) {
        control->wake.wait(lock, [&] { return control->work || control->quit; });
        if (control->quit)
            break;
        const int steps = control->steps;
        const NxReal length = control->stepLength;
        NxScene::Impl* impl = control->impl;
        lock.unlock();
        impl->runSteps(steps, length);
        lock.lock();
        control->work = false;
        control->done = true;
        control->done_signal.notify_all();
    }
    control->exited = true;
    control->done_signal.notify_all();
}

// Bullet clamps fast bodies with its swept sphere only when their shape is
// convex, and an actor is a compound: the layer sweeps the sphere itself.
struct NxStepSweepNotMe : btCollisionWorld::ClosestConvexResultCallback {
    NxStepSweepNotMe(const NxScene::Impl& impl, const btRigidBody& me, const btVector3& from, const btVector3& to)
        : ClosestConvexResultCallback(from, to), scene(impl), self(me) {}
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        const auto* other = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        if (other == &self || !other->hasContactResponse())
            return false;
        const NxActor* a = nxbt::actor_of(&self);
        const NxActor* b = nxbt::actor_of(other);
        return a && b && scene.actorsMayCollide(*a, *b);
    }
    const NxScene::Impl& scene;
    const btRigidBody& self;
};

void nx_step_sweep_clamp(NxScene::Impl& impl, NxActor& actor, const btVector3& from) {
    btRigidBody& body = *actor.body();
    const btVector3 to = body.getWorldTransform().getOrigin();
    if ((to - from).length2() <= body.getCcdSquareMotionThreshold())
        return;
    btSphereShape sphere(body.getCcdSweptSphereRadius());
    NxStepSweepNotMe sweep(impl, body, from, to);
    const btQuaternion turn = body.getWorldTransform().getRotation();
    impl.world.convexSweepTest(&sphere, btTransform(turn, from), btTransform(turn, to), sweep);
    if (!sweep.hasHit())
        return;
    // Back to where the sphere met the surface, moving no further into it.
    btTransform t = body.getWorldTransform();
    t.setOrigin(from.lerp(to, sweep.m_closestHitFraction));
    body.setWorldTransform(t);
    body.setInterpolationWorldTransform(t);
    const btVector3 n = sweep.m_hitNormalWorld.normalized();
    const btVector3 v = body.getLinearVelocity();
    if (v.dot(n) < 0)
        body.setLinearVelocity(v - n * v.dot(n));
}

} // namespace

void NxScene::Impl::startStepThread() {
    stepControl = std::make_shared<nxbt::StepControl>();
    stepControl->impl = this;
    platform::SuspendedThread thread;
    auto* holder = new std::shared_ptr<nxbt::StepControl>(stepControl);
    if (thread.create("kvlPhysicsStep", 0, nx_step_thread_body, holder) == 0) {
        // No thread to be had: the steps run inside simulate instead.
        delete holder;
        stepControl.reset();
        sdk.report(NXE_INTERNAL_ERROR, "The physics step thread could not start; stepping inline", __FILE__, __LINE__);
        return;
    }
    thread.resume();
}

void NxScene::Impl::finishStepThread() {
    if (!stepControl)
        return;
    std::unique_lock lock(stepControl->mutex);
    stepControl->done_signal.wait(lock, [&] { return stepControl->done; });
    stepControl->quit = true;
    stepControl->wake.notify_all();
    stepControl->done_signal.wait(lock, [&] { return stepControl->exited; });
    lock.unlock();
    stepControl.reset();
}

void NxScene::Impl::waitForStep() {
    if (!stepControl)
        return;
    std::unique_lock lock(stepControl->mutex);
    stepControl->done_signal.wait(lock, [&] { return stepControl->done; });
}

void NxScene::Impl::runSteps(int steps, NxReal length) {
    runningStep = length;
    for (int i = 0; i < steps; ++i) {
        for (NxActor* actor : pendingActors)
            if (actor->hasPending())
                actor->applyPendingAtStep(i, steps, length);
        for (auto& cloth : cloths)
            cloth->beforeStep(length);
        NxWheelShape::simulateWheels(wheels, length);
        for (auto& joint : joints)
            joint->keepDrivenAwake();
        std::vector<std::pair<NxActor*, btVector3>>& swept = sweptScratch;
        swept.clear();
        if (sweepingActors > 0)
            for (NxActor* actor : dynamicActors)
                if (actor->body()->getCcdSquareMotionThreshold() > 0 && actor->body()->isActive())
                    swept.push_back({actor, actor->body()->getWorldTransform().getOrigin()});
        // One fixed step per call: Bullet's own accumulator stays out of it.
        world.stepSimulation(length, 0, length);
        for (auto& cloth : cloths)
            cloth->afterStep();
        for (const auto& [actor, from] : swept)
            nx_step_sweep_clamp(*this, *actor, from);
        // Particles meet the shapes where this step left them.
        for (auto& fluid : fluids)
            fluid->step(length);
    }
    for (NxActor* actor : pendingActors)
        actor->endSimulate();
    pendingActors.clear();
}

// After each inner step, on the stepping thread: which pairs started to
// touch, which joints broke.
void NxScene::Impl::afterInternalStep() {
    // Sorted vectors: most pairs touched in the last step too. The vector of
    // this step's pairs keeps its room from step to step.
    std::vector<nxbt::ScenePair>& now = touchingNext;
    now.clear();
    std::set<nxbt::ScenePair> started;
    const int manifolds = dispatcher.getNumManifolds();
    now.reserve(static_cast<size_t>(manifolds));
    for (int m = 0; m < manifolds; ++m) {
        btPersistentManifold* manifold = dispatcher.getManifoldByIndexInternal(m);
        const int count = manifold->getNumContacts();
        if (count == 0)
            continue;
        NxActor* a0 = nxbt::actor_of(manifold->getBody0());
        NxActor* a1 = nxbt::actor_of(manifold->getBody1());
        if (!a0 || !a1)
            continue;
        int first = -1;
        for (int c = 0; c < count && first < 0; ++c)
            if (manifold->getContactPoint(c).getDistance() <= manifold->getContactProcessingThreshold())
                first = c;
        if (first < 0)
            continue;
        const nxbt::ScenePair key = nxbt::ScenePair::of(a0, a1);
        now.push_back(key);
        if (std::binary_search(touching.begin(), touching.end(), key) || !started.insert(key).second)
            continue;
        if (!(pairFlags(*a0, *a1) & NX_NOTIFY_ON_START_TOUCH))
            continue;
        const btManifoldPoint& point = manifold->getContactPoint(first);
        NxContactPair pair;
        pair.actors[0] = a0;
        pair.actors[1] = a1;
        pair.shapes[0] = a0->shapeAtChild(point.m_index0);
        pair.shapes[1] = a1->shapeAtChild(point.m_index1);
        pair.hasPoint = true;
        pair.point = nxbt::to_nx(point.getPositionWorldOnB());
        pair.normal = nxbt::to_nx(point.m_normalWorldOnB);
        pair.separation = point.getDistance();
        startTouches.push_back(pair);
    }
    std::sort(now.begin(), now.end());
    now.erase(std::unique(now.begin(), now.end(), [](const auto& x, const auto& y) { return !(x < y) && !(y < x); }),
              now.end());
    touching.swap(now);
    for (auto& joint : joints)
        if (joint->getState() != NX_JS_BROKEN && !joint->breakReported() && !joint->constraint()->isEnabled()) {
            joint->setBreakReported();
            brokenJoints.push_back(joint.get());
        }
}

bool NxScene::isSimulating() const { return _impl->running; }

void NxScene::simulate(NxReal elapsedTime) {
    Impl& impl = *_impl;
    if (impl.running) {
        impl.sdk.report(NXE_INVALID_OPERATION, "NxScene::simulate: the last step is not fetched", __FILE__, __LINE__);
        return;
    }
    int steps = 0;
    NxReal length = impl.stepLength;
    if (impl.method == NX_TIMESTEP_VARIABLE) {
        steps = elapsedTime > 0 ? 1 : 0;
        length = elapsedTime;
    } else {
        impl.accumulator += std::max(elapsedTime, 0.0f);
        // A hair of tolerance, so that three steps' time makes three steps.
        steps = static_cast<int>(std::floor(impl.accumulator / impl.stepLength + 1e-4f));
        if (steps > static_cast<int>(impl.maxIter)) {
            steps = static_cast<int>(impl.maxIter);
            impl.accumulator = 0;
        } else {
            impl.accumulator = std::max(0.0f, impl.accumulator - steps * impl.stepLength);
        }
    }
    impl.running = true;
    if (steps == 0)
        return;
    if (impl.desc.flags & NX_SF_SIMULATE_SEPARATE_THREAD) {
        if (!impl.stepControl)
            impl.startStepThread();
        if (impl.stepControl) {
            std::lock_guard lock(impl.stepControl->mutex);
            impl.stepControl->steps = steps;
            impl.stepControl->stepLength = length;
            impl.stepControl->done = false;
            impl.stepControl->work = true;
            impl.stepControl->wake.notify_all();
            return;
        }
    }
    impl.runSteps(steps, length);
}

bool NxScene::checkResults(NxSimulationStatus, bool block) {
    Impl& impl = *_impl;
    if (!impl.running)
        return false;
    if (!impl.stepControl)
        return true;
    if (block) {
        impl.waitForStep();
        return true;
    }
    std::lock_guard lock(impl.stepControl->mutex);
    return impl.stepControl->done;
}

bool NxScene::fetchResults(NxSimulationStatus status, bool block, NxU32* errorState) {
    if (errorState)
        *errorState = 0;
    if (!checkResults(status, block))
        return false;
    _impl->waitForStep();
    _impl->running = false;
    _impl->deliverFetched();
    return true;
}

void NxScene::Impl::deliverFetched() {
    if (gravityPending)
        applyGravity();
    std::vector<NxActor*> woke, slept;
    // How many actors ahead each kind of memory is asked for.
    constexpr size_t ownAhead = 16, bulletAhead = 8;
    const size_t count = dynamicActors.size();
    for (size_t i = 0; i < count; ++i) {
        if (i + ownAhead < count)
            dynamicActors[i + ownAhead]->prefetchOwnFetchState();
        if (i + bulletAhead < count)
            dynamicActors[i + bulletAhead]->prefetchBulletFetchState();
        NxActor* actor = dynamicActors[i];
        actor->copyFetched();
        // Sleepers did not move: their query objects stay where they are.
        if (!actor->isSleeping() || !actor->notedSleeping())
            actor->syncQueryObject();
        if (hasBounds && !actor->outOfBounds() && !bounds.contain(actor->getGlobalPosition())) {
            // Out of the scene's bounds an actor stops simulating where it is.
            actor->setOutOfBounds();
            actor->body()->forceActivationState(DISABLE_SIMULATION);
            sdk.report(NXE_DB_WARNING, "An actor left the scene bounds and no longer simulates", __FILE__, __LINE__);
        }
        if (actor->isSleeping() != actor->notedSleeping()) {
            actor->setNotedSleeping(actor->isSleeping());
            (actor->isSleeping() ? slept : woke).push_back(actor);
        }
    }
    for (auto& cloth : cloths) {
        cloth->copyFetched();
        cloth->writeReceiveBuffers();
    }
    for (auto& fluid : fluids)
        fluid->writeFetched();
    if (desc.userContactReport) {
        std::vector<NxContactPair> touches;
        touches.swap(startTouches);
        for (NxContactPair& pair : touches)
            desc.userContactReport->onContactNotify(pair, NX_NOTIFY_ON_START_TOUCH);
        // The list keeps its room for the next step's touches.
        touches.clear();
        if (startTouches.empty())
            startTouches.swap(touches);
    } else {
        startTouches.clear();
    }
    std::vector<NxJoint*> broken;
    broken.swap(brokenJoints);
    for (NxJoint* joint : broken) {
        NxReal force = 0, torque = 0;
        joint->getBreakable(force, torque);
        joint->setBroken();
        if (desc.userNotify && desc.userNotify->onJointBreak(force, *joint))
            owner.releaseJoint(*joint);
    }
    if (desc.userNotify) {
        if (!woke.empty())
            desc.userNotify->onWake(woke.data(), static_cast<NxU32>(woke.size()));
        if (!slept.empty())
            desc.userNotify->onSleep(slept.data(), static_cast<NxU32>(slept.size()));
    }
}
