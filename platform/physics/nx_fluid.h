#pragma once
// Fluids in their least form: Bullet has none. A fluid is a fixed number of
// point particles that emitters make; each step moves them under the scene's
// gravity and the fluid's damping and stops them at the scene's shapes with
// one ray each. Particles do not push one another (no pressure, no
// viscosity), and the rigid bodies never feel them.
#include "platform/physics/nx_shapes.h"

#include <memory>
#include <random>
#include <vector>

class NxScene;
class NxFluid;

enum NxFluidSimulationMethod {
    NX_F_SPH = 1 << 0,
    NX_F_NO_PARTICLE_INTERACTION = 1 << 1,
    NX_F_MIXED_MODE = 1 << 2,
};

enum NxFluidCollisionMethod { NX_F_STATIC = 1 << 0, NX_F_DYNAMIC = 1 << 1 };

// Kept; the hardware bit is dropped, as there is no hardware.
enum NxFluidFlag {
    NX_FF_VISUALIZATION = 1 << 0,
    NX_FF_ENABLED = 1 << 3,
    NX_FF_HARDWARE = 1 << 4,
    NX_FF_PRIORITY_MODE = 1 << 5,
};

// The most particles a fluid can hold.
constexpr NxU32 NX_FLUID_MAX_PARTICLES = 32767;

// Where the fetch writes the particles: the caller's buffers, each holding
// the fluid's maximum number of particles at its stride. A null pointer is
// not written.
struct NxParticleData {
    NxU32* numParticlesPtr = nullptr;
    NxF32* bufferPos = nullptr;
    NxU32 bufferPosByteStride = 0;
    NxF32* bufferVel = nullptr;
    NxU32 bufferVelByteStride = 0;
    NxU32* bufferId = nullptr;
    NxU32 bufferIdByteStride = 0;
    const char* name = nullptr;
};

// Where the fetch writes the ids of the particles made since the last fetch.
struct NxParticleIdData {
    NxU32* numIdsPtr = nullptr;
    NxU32* bufferId = nullptr;
    NxU32 bufferIdByteStride = 0;
    const char* name = nullptr;
};

struct NxPlane {
    NxVec3 normal{0, 0, 1};
    NxReal d = 0;
};

struct NxFluidDesc {
    NxU32 maxParticles = NX_FLUID_MAX_PARTICLES;
    NxU32 numReserveParticles = 0;  // kept
    NxReal restParticlesPerMeter = 50;
    NxReal restDensity = 1000;
    NxReal kernelRadiusMultiplier = 1.2f;
    NxReal motionLimitMultiplier = 3;  // kept
    // Particles keep this many particle spacings (1 / restParticlesPerMeter)
    // away from the shapes.
    NxReal collisionDistanceMultiplier = 0.1f;
    NxU32 packetSizeMultiplier = 16;
    NxReal stiffness = 20;           // kept
    NxReal viscosity = 6;            // kept
    NxReal surfaceTension = 0;       // kept
    NxReal damping = 0;              // velocity falls by exp(-damping t)
    NxReal fadeInTime = 0;           // kept
    NxVec3 externalAcceleration;     // added to the scene's gravity
    NxPlane projectionPlane;         // kept
    NxReal staticCollisionRestitution = 0.5f;
    NxReal staticCollisionAdhesion = 0.05f;
    NxReal staticCollisionAttraction = 0;  // kept
    NxReal dynamicCollisionRestitution = 0.5f;
    NxReal dynamicCollisionAdhesion = 0.5f;
    NxReal dynamicCollisionAttraction = 0; // kept
    NxReal collisionResponseCoefficient = 0.2f; // kept
    NxU32 simulationMethod = NX_F_SPH;     // kept: no particle meets another
    NxU32 collisionMethod = NX_F_STATIC | NX_F_DYNAMIC;
    NxCollisionGroup collisionGroup = 0;
    NxGroupsMask groupsMask;
    NxParticleData particlesWriteData;
    NxParticleIdData particleCreationIdWriteData;
    NxU32 flags = NX_FF_VISUALIZATION | NX_FF_ENABLED | NX_FF_HARDWARE;
    void* userData = nullptr;
    const char* name = nullptr;

    // A collision distance multiplier above 0 and at most packet size times
    // kernel radius multiplier; rest density and particles per metre above 0;
    // the maximum above the reserve and at most 32767; stiffness and
    // viscosity above 0; damping and attractions 0 or more; restitutions and
    // adhesions from 0 to 1; one simulation method; finite numbers; each
    // buffer given with a stride of its element at least.
    bool isValid() const;
};

enum NxEmitterType { NX_FE_CONSTANT_PRESSURE = 1 << 0, NX_FE_CONSTANT_FLOW_RATE = 1 << 1 };
enum NxEmitterShape { NX_FE_RECTANGULAR = 1 << 0, NX_FE_ELLIPSE = 1 << 1 };
enum NxFluidEmitterFlag {
    NX_FEF_VISUALIZATION = 1 << 0,
    NX_FEF_FORCE_ON_BODY = 1 << 2,
    NX_FEF_ADD_BODY_VELOCITY = 1 << 3,
    NX_FEF_ENABLED = 1 << 4,
};

struct NxFluidEmitterDesc {
    // The emitter's world pose (no frame shape): particles leave along its z axis.
    NxMat34 relPose;
    NxShape* frameShape = nullptr; // kept
    NxU32 type = NX_FE_CONSTANT_PRESSURE;
    NxU32 maxParticles = 0; // 0: no limit
    NxU32 shape = NX_FE_RECTANGULAR;
    // Half the rectangle's sides, or the ellipse's radii, in the pose's x and y.
    NxReal dimensionX = 0.25f;
    NxReal dimensionY = 0.25f;
    NxVec3 randomPos;           // each coordinate moved by up to this much
    NxReal randomAngle = 0;     // radians off the z axis, at most
    NxReal fluidVelocityMagnitude = 1;
    NxReal rate = 100;          // particles a second, for both types
    NxReal particleLifetime = 0; // seconds; 0: endless
    NxReal repulsionCoefficient = 1; // kept
    NxU32 flags = NX_FEF_VISUALIZATION | NX_FEF_ADD_BODY_VELOCITY | NX_FEF_ENABLED;
    void* userData = nullptr;
    const char* name = nullptr;

    // A finite pose, dimensions, rate, speed, angle and lifetime finite and 0
    // or more, exactly one type and one shape.
    bool isValid() const;
};

class NxFluidEmitter {
public:
    NxFluidEmitter(NxFluid& fluid, const NxFluidEmitterDesc& desc, NxU32 seed);
    NxFluid& getFluid() const { return *_fluid; }
    NxMat34 getGlobalPose() const { return _desc.relPose; }
    NxU32 getType() const { return _desc.type; }
    NxU32 getShape() const { return _desc.shape; }
    NxU32 getMaxParticles() const { return _desc.maxParticles; }
    NxReal getRate() const { return _desc.rate; }
    NxReal getParticleLifetime() const { return _desc.particleLifetime; }
    NxU32 getFlags() const { return _desc.flags; }
    // As of the last fetch.
    NxU32 getNbParticlesEmitted() const { return _fetchedEmitted; }

    void* userData = nullptr;

    // The layer's own, on the stepping thread.
    // How many particles this step brings, within the emitter's maximum.
    NxU32 due(NxReal stepLength);
    void place(NxVec3& position, NxVec3& velocity);
    void noteEmitted(NxU32 count) { _emitted += count; }
    void copyFetched() { _fetchedEmitted = _emitted; }

private:
    NxReal uniform() { return std::uniform_real_distribution<NxReal>(0, 1)(_random); }
    NxFluid* _fluid;
    NxFluidEmitterDesc _desc;
    std::minstd_rand _random;
    double _owed = 0;
    NxU32 _emitted = 0;
    NxU32 _fetchedEmitted = 0;
};

class NxFluid {
public:
    NxFluid(NxScene& scene, const NxFluidDesc& desc);
    ~NxFluid();
    NxFluid(const NxFluid&) = delete;
    NxFluid& operator=(const NxFluid&) = delete;

    NxScene& getScene() const { return *_scene; }
    // Null (and a message) for an invalid description or while the scene steps.
    NxFluidEmitter* createEmitter(const NxFluidEmitterDesc& desc);
    void releaseEmitter(NxFluidEmitter& emitter);
    NxU32 getNbEmitters() const { return static_cast<NxU32>(_emitters.size()); }
    NxFluidEmitter** getEmitters() { return _emitterList.data(); }

    NxU32 getMaxParticles() const { return _desc.maxParticles; }
    NxU32 getFlags() const { return _desc.flags; }
    NxReal getDamping() const { return _desc.damping; }
    NxCollisionGroup getCollisionGroup() const { return _desc.collisionGroup; }
    NxGroupsMask getGroupsMask() const { return _desc.groupsMask; }
    NxParticleData getParticlesWriteData() const { return _desc.particlesWriteData; }
    NxParticleIdData getParticleCreationIdWriteData() const { return _desc.particleCreationIdWriteData; }
    // How far particles keep from the shapes, metres.
    NxReal getCollisionDistance() const { return _desc.collisionDistanceMultiplier / _desc.restParticlesPerMeter; }

    void* userData = nullptr;

    // The layer's own: a step on the stepping thread, the buffers at fetch.
    void step(NxReal stepLength);
    void writeFetched();

private:
    struct Particle {
        NxVec3 position;
        NxVec3 velocity;
        NxVec3 contact; // the normal of the surface it touched last step, or zero
        NxReal life;    // seconds left; below 0: endless
        NxU32 id;
    };
    void move(Particle& particle, const NxVec3& acceleration, NxReal decay, NxReal stepLength);
    void emit(NxReal stepLength);

    NxScene* _scene;
    NxFluidDesc _desc;
    std::vector<std::unique_ptr<NxFluidEmitter>> _emitters;
    std::vector<NxFluidEmitter*> _emitterList;
    NxU32 _seeds = 0;
    // Live particles, packed: a particle that ends takes the last one's place.
    std::vector<Particle> _particles;
    std::vector<NxU32> _freeIds; // taken from the back
    std::vector<NxU32> _created; // since the last fetch
};
