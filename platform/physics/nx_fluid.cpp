// Fluid particles: emitted at their emitters' rates, moved on the stepping
// thread, stopped at the shapes by one ray each, written to the caller's
// buffers at the fetch.
#include "platform/physics/nx_bullet.h"

#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

bool nx_fluid_unit(NxReal value) { return value >= 0 && value <= 1; }

bool nx_fluid_pose_finite(const NxMat34& pose) {
    for (const auto& row : pose.M.m)
        for (NxReal value : row)
            if (!std::isfinite(value))
                return false;
    return pose.t.isFinite();
}

// The nearest shape along a particle's motion that the fluid may meet.
struct NxFluidRay : btCollisionWorld::RayResultCallback {
    NxFluidRay(const NxFluid& f, const btVector3& a, const btVector3& b) : fluid(f), from(a), to(b) {
        // The approximate cast misses surfaces a particle resting on them
        // starts a hair away from.
        m_flags |= btTriangleRaycastCallback::kF_UseGjkConvexCastRaytest;
    }
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        const auto* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        const NxActor* actor = nxbt::actor_of(object);
        if (!actor || !object->hasContactResponse())
            return false;
        if (actor->readActorFlag(NX_AF_DISABLE_COLLISION) || actor->readActorFlag(NX_AF_FLUID_DISABLE_COLLISION))
            return false;
        const NxU32 kind = actor->isDynamic() ? NX_F_DYNAMIC : NX_F_STATIC;
        return (methods & kind) != 0;
    }
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& result, bool normalInWorldSpace) override {
        if (result.m_hitFraction >= m_closestHitFraction)
            return m_closestHitFraction;
        NxShape* shape =
            nxbt::ray_hit_child(result.m_collisionObject, result.m_localShapeInfo, from, to, result.m_hitFraction);
        if (!shape || shape->getType() == NX_SHAPE_WHEEL)
            return m_closestHitFraction;
        const NxScene& scene = fluid.getScene();
        if (!scene.getGroupCollisionFlag(fluid.getCollisionGroup(), shape->getGroup()) ||
            !scene.maskFilter(fluid.getGroupsMask(), shape->getGroupsMask()))
            return m_closestHitFraction;
        m_closestHitFraction = result.m_hitFraction;
        m_collisionObject = result.m_collisionObject;
        normal = normalInWorldSpace ? result.m_hitNormalLocal
                                    : result.m_collisionObject->getWorldTransform().getBasis() * result.m_hitNormalLocal;
        dynamic = shape->getActor().isDynamic();
        return m_closestHitFraction;
    }
    const NxFluid& fluid;
    btVector3 from, to;
    NxU32 methods = 0;
    btVector3 normal{0, 0, 0};
    bool dynamic = false;
};

} // namespace

bool NxFluidDesc::isValid() const {
    const NxReal numbers[] = {restParticlesPerMeter, restDensity, kernelRadiusMultiplier, motionLimitMultiplier,
                              collisionDistanceMultiplier, stiffness, viscosity, surfaceTension, damping, fadeInTime,
                              staticCollisionRestitution, staticCollisionAdhesion, staticCollisionAttraction,
                              dynamicCollisionRestitution, dynamicCollisionAdhesion, dynamicCollisionAttraction,
                              collisionResponseCoefficient, projectionPlane.d};
    for (NxReal value : numbers)
        if (!std::isfinite(value))
            return false;
    if (!externalAcceleration.isFinite() || !projectionPlane.normal.isFinite())
        return false;
    if (!(collisionDistanceMultiplier > 0) ||
        collisionDistanceMultiplier > static_cast<NxReal>(packetSizeMultiplier) * kernelRadiusMultiplier)
        return false;
    if (!(restDensity > 0) || !(restParticlesPerMeter > 0) || !(kernelRadiusMultiplier > 0))
        return false;
    if (maxParticles <= numReserveParticles || maxParticles > NX_FLUID_MAX_PARTICLES)
        return false;
    if (!(stiffness > 0) || !(viscosity > 0) || damping < 0 || surfaceTension < 0 || fadeInTime < 0)
        return false;
    if (staticCollisionAttraction < 0 || dynamicCollisionAttraction < 0 || collisionResponseCoefficient < 0)
        return false;
    if (!nx_fluid_unit(staticCollisionRestitution) || !nx_fluid_unit(staticCollisionAdhesion) ||
        !nx_fluid_unit(dynamicCollisionRestitution) || !nx_fluid_unit(dynamicCollisionAdhesion))
        return false;
    if (simulationMethod != NX_F_SPH && simulationMethod != NX_F_NO_PARTICLE_INTERACTION &&
        simulationMethod != NX_F_MIXED_MODE)
        return false;
    // A buffer narrower than its element would be written over itself.
    const NxParticleData& data = particlesWriteData;
    if ((data.bufferPos && data.bufferPosByteStride < 3 * sizeof(NxF32)) ||
        (data.bufferVel && data.bufferVelByteStride < 3 * sizeof(NxF32)) ||
        (data.bufferId && data.bufferIdByteStride < sizeof(NxU32)) ||
        (particleCreationIdWriteData.bufferId && particleCreationIdWriteData.bufferIdByteStride < sizeof(NxU32)))
        return false;
    return true;
}

bool NxFluidEmitterDesc::isValid() const {
    if (!nx_fluid_pose_finite(relPose) || !randomPos.isFinite())
        return false;
    const NxReal notNegative[] = {dimensionX, dimensionY, rate, randomAngle, particleLifetime};
    for (NxReal value : notNegative)
        if (!std::isfinite(value) || value < 0)
            return false;
    if (!std::isfinite(fluidVelocityMagnitude) || !std::isfinite(repulsionCoefficient))
        return false;
    const bool oneType = type == NX_FE_CONSTANT_PRESSURE || type == NX_FE_CONSTANT_FLOW_RATE;
    const bool oneShape = shape == NX_FE_RECTANGULAR || shape == NX_FE_ELLIPSE;
    return oneType && oneShape;
}

NxFluidEmitter::NxFluidEmitter(NxFluid& fluid, const NxFluidEmitterDesc& desc, NxU32 seed)
    : userData(desc.userData), _fluid(&fluid), _desc(desc), _random(seed + 1) {}

NxU32 NxFluidEmitter::due(NxReal stepLength) {
    _owed += static_cast<double>(_desc.rate) * stepLength;
    // A hair of tolerance, so that a second at 100 a second makes 100.
    const double whole = std::floor(_owed + 1e-6);
    _owed = std::max(0.0, _owed - whole);
    NxU32 count = static_cast<NxU32>(std::min(whole, static_cast<double>(NX_FLUID_MAX_PARTICLES)));
    if (_desc.maxParticles > 0)
        count = std::min(count, _desc.maxParticles - std::min(_emitted, _desc.maxParticles));
    return count;
}

void NxFluidEmitter::place(NxVec3& position, NxVec3& velocity) {
    const NxReal u = uniform(), w = uniform();
    NxVec3 local;
    if (_desc.shape == NX_FE_ELLIPSE) {
        const NxReal r = std::sqrt(u), turn = 2 * std::numbers::pi_v<NxReal> * w;
        local = {r * std::cos(turn) * _desc.dimensionX, r * std::sin(turn) * _desc.dimensionY, 0};
    } else {
        local = {(2 * u - 1) * _desc.dimensionX, (2 * w - 1) * _desc.dimensionY, 0};
    }
    local += NxVec3{(2 * uniform() - 1) * _desc.randomPos.x, (2 * uniform() - 1) * _desc.randomPos.y,
                    (2 * uniform() - 1) * _desc.randomPos.z};
    position = _desc.relPose * local;
    // Evenly over the cap of directions within the angle of the z axis.
    const NxReal spread = std::min(_desc.randomAngle, std::numbers::pi_v<NxReal>);
    const NxReal c = 1 - uniform() * (1 - std::cos(spread));
    const NxReal s = std::sqrt(std::max(0.0f, 1 - c * c));
    const NxReal turn = 2 * std::numbers::pi_v<NxReal> * uniform();
    velocity = _desc.relPose.M * NxVec3{s * std::cos(turn), s * std::sin(turn), c} * _desc.fluidVelocityMagnitude;
}

NxFluid::NxFluid(NxScene& scene, const NxFluidDesc& desc) : userData(desc.userData), _scene(&scene), _desc(desc) {
    _desc.flags &= ~NxU32(NX_FF_HARDWARE);
    _particles.reserve(_desc.maxParticles);
    _created.reserve(_desc.maxParticles);
    // The lowest ids first.
    _freeIds.resize(_desc.maxParticles);
    for (NxU32 i = 0; i < _desc.maxParticles; ++i)
        _freeIds[i] = _desc.maxParticles - 1 - i;
}

NxFluid::~NxFluid() = default;

NxFluidEmitter* NxFluid::createEmitter(const NxFluidEmitterDesc& desc) {
    if (_scene->impl().refuseWhileRunning("NxFluid::createEmitter"))
        return nullptr;
    if (!desc.isValid()) {
        _scene->impl().sdk.report(NXE_INVALID_PARAMETER, "NxFluid::createEmitter: description not valid", __FILE__,
                                  __LINE__);
        return nullptr;
    }
    _emitters.push_back(std::make_unique<NxFluidEmitter>(*this, desc, _seeds++));
    _emitterList.push_back(_emitters.back().get());
    return _emitterList.back();
}

void NxFluid::releaseEmitter(NxFluidEmitter& emitter) {
    if (_scene->impl().refuseWhileRunning("NxFluid::releaseEmitter"))
        return;
    std::erase(_emitterList, &emitter);
    std::erase_if(_emitters, [&](const std::unique_ptr<NxFluidEmitter>& e) { return e.get() == &emitter; });
}

void NxFluid::step(NxReal stepLength) {
    const NxVec3 acceleration = nxbt::to_nx(_scene->impl().world.getGravity()) + _desc.externalAcceleration;
    const NxReal decay = std::exp(-_desc.damping * stepLength);
    for (size_t i = 0; i < _particles.size();) {
        Particle& particle = _particles[i];
        if (particle.life >= 0) {
            particle.life -= stepLength;
            // A hair of tolerance: a lifetime of six steps ends after six.
            if (particle.life <= 1e-6f) {
                _freeIds.push_back(particle.id);
                particle = _particles.back();
                _particles.pop_back();
                continue;
            }
        }
        move(particle, acceleration, decay, stepLength);
        ++i;
    }
    emit(stepLength);
}

// Constant acceleration over the step (exact for free fall), then the one
// ray: a particle that would come closer to a shape than the collision
// distance stays at that distance, keeps (1 - adhesion) of its motion along
// the surface, and leaves it with restitution times the speed it met it with.
void NxFluid::move(Particle& particle, const NxVec3& acceleration, NxReal decay, NxReal stepLength) {
    const NxVec3 from = particle.position;
    const NxVec3 motion = particle.velocity * stepLength + acceleration * (0.5f * stepLength * stepLength);
    NxVec3 velocity = (particle.velocity + acceleration * stepLength) * decay;
    NxVec3 to = from + motion;
    const NxVec3 contact = particle.contact;
    particle.contact = NxVec3();
    const NxReal length = motion.magnitude();
    if (length > 0 && _desc.collisionMethod != 0) {
        const NxReal distance = getCollisionDistance();
        // A particle on a surface looks the collision distance into it; one
        // in the air as far along its motion (a surface met at a glance is
        // still met when the particle crosses it).
        const NxVec3 reach = contact.dot(contact) > 0 ? to - contact * distance : to + motion * (distance / length);
        NxFluidRay ray(*this, nxbt::to_bt(from), nxbt::to_bt(reach));
        ray.methods = _desc.collisionMethod;
        _scene->impl().world.rayTest(ray.from, ray.to, ray);
        const NxVec3 normal = nxbt::to_nx(ray.normal.length2() > 0 ? ray.normal.normalized() : ray.normal);
        if (ray.hasHit() && normal.dot(reach - from) < 0) {
            const NxVec3 point = nxbt::to_nx(ray.from.lerp(ray.to, ray.m_closestHitFraction));
            const NxReal height = (to - point).dot(normal);
            if (height < distance) {
                const bool dynamic = ray.dynamic;
                const NxReal restitution =
                    dynamic ? _desc.dynamicCollisionRestitution : _desc.staticCollisionRestitution;
                const NxReal adhesion = dynamic ? _desc.dynamicCollisionAdhesion : _desc.staticCollisionAdhesion;
                const NxVec3 along = motion - normal * motion.dot(normal);
                to = to + normal * (distance - height) - along * adhesion;
                // The speed it met the surface with, from its height above
                // the contact level and its speed at the step's start.
                const NxReal above = std::max(0.0f, (from - point).dot(normal) - distance);
                const NxReal start = std::min(0.0f, particle.velocity.dot(normal));
                const NxReal meet = std::sqrt(std::max(0.0f, start * start - 2 * acceleration.dot(normal) * above));
                const NxVec3 slide = velocity - normal * velocity.dot(normal);
                velocity = slide * (1 - adhesion) + normal * (restitution * meet);
                particle.contact = normal;
            }
        }
    }
    particle.position = to;
    particle.velocity = velocity;
}

void NxFluid::emit(NxReal stepLength) {
    for (auto& emitter : _emitters) {
        const NxU32 due = emitter->due(stepLength);
        const NxReal lifetime = emitter->getParticleLifetime();
        NxU32 made = 0;
        // A full fluid drops what its emitters would add.
        for (; made < due && !_freeIds.empty(); ++made) {
            Particle particle;
            particle.contact = NxVec3();
            emitter->place(particle.position, particle.velocity);
            particle.life = lifetime > 0 ? lifetime : -1;
            particle.id = _freeIds.back();
            _freeIds.pop_back();
            _particles.push_back(particle);
            if (_created.size() < _desc.maxParticles)
                _created.push_back(particle.id);
        }
        emitter->noteEmitted(made);
    }
}

void NxFluid::writeFetched() {
    for (auto& emitter : _emitters)
        emitter->copyFetched();
    const NxParticleData& data = _desc.particlesWriteData;
    const NxU32 count = static_cast<NxU32>(std::min<size_t>(_particles.size(), _desc.maxParticles));
    auto at = [](auto* base, NxU32 stride, NxU32 i) {
        return reinterpret_cast<decltype(base)>(reinterpret_cast<char*>(base) + size_t(stride) * i);
    };
    for (NxU32 i = 0; i < count; ++i) {
        const Particle& particle = _particles[i];
        if (data.bufferPos) {
            NxF32* out = at(data.bufferPos, data.bufferPosByteStride, i);
            out[0] = particle.position.x, out[1] = particle.position.y, out[2] = particle.position.z;
        }
        if (data.bufferVel) {
            NxF32* out = at(data.bufferVel, data.bufferVelByteStride, i);
            out[0] = particle.velocity.x, out[1] = particle.velocity.y, out[2] = particle.velocity.z;
        }
        if (data.bufferId)
            *at(data.bufferId, data.bufferIdByteStride, i) = particle.id;
    }
    if (data.numParticlesPtr)
        *data.numParticlesPtr = count;
    const NxParticleIdData& created = _desc.particleCreationIdWriteData;
    const NxU32 made = static_cast<NxU32>(std::min<size_t>(_created.size(), _desc.maxParticles));
    if (created.bufferId)
        for (NxU32 i = 0; i < made; ++i)
            *at(created.bufferId, created.bufferIdByteStride, i) = _created[i];
    if (created.numIdsPtr)
        *created.numIdsPtr = made;
    _created.clear();
}
