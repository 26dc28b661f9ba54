// Fluids in the layer's least form: particles from emitters, moved under
// gravity and damping, stopped at the scene's shapes, written to the caller's
// buffers at the fetch. Expected values come from the equations of motion
// and the shapes' geometry.
#include "physics_test_support.h"

#include <cmath>
#include <numbers>

namespace {

constexpr NxReal kStep = 1.0f / 60.0f;
constexpr NxU32 kGuard = 16;
constexpr NxU32 kSentinel = 0xDEADBEEFu;

// One particle's slot as the caller lays it out: its position, then a word
// the layer must leave alone.
struct FluidSlot {
    NxF32 position[3];
    NxU32 untouched;
};

// A fluid as the engine makes one: radius 1 cm, 100 reserve particles.
NxFluidDesc fluid_engine_desc(NxU32 maxParticles, NxReal radius = 1) {
    NxFluidDesc desc;
    desc.maxParticles = maxParticles;
    desc.numReserveParticles = 100;
    desc.restParticlesPerMeter = 5;
    desc.kernelRadiusMultiplier = 2.49f;
    desc.motionLimitMultiplier = 0.9f;
    desc.collisionDistanceMultiplier = radius * 0.01f * 5;
    desc.restDensity = 125 * 0.001f;
    desc.collisionGroup = 2;
    desc.flags = (desc.flags & ~NxU32(NX_FF_HARDWARE)) | NX_FF_PRIORITY_MODE;
    return desc;
}

// The caller's buffers, each with guard entries past the capacity.
struct FluidBuffers {
    explicit FluidBuffers(NxU32 capacity)
        : slots(capacity + kGuard, FluidSlot{{0, 0, 0}, kSentinel}), velocities(3 * (capacity + kGuard), 0),
          ids(capacity + kGuard, kSentinel), created(capacity + kGuard, kSentinel) {}
    void attach(NxFluidDesc& desc) {
        desc.particlesWriteData.bufferPos = slots[0].position;
        desc.particlesWriteData.bufferPosByteStride = sizeof(FluidSlot);
        desc.particlesWriteData.bufferVel = velocities.data();
        desc.particlesWriteData.bufferVelByteStride = 12;
        desc.particlesWriteData.bufferId = ids.data();
        desc.particlesWriteData.bufferIdByteStride = 4;
        desc.particlesWriteData.numParticlesPtr = &count;
        desc.particleCreationIdWriteData.bufferId = created.data();
        desc.particleCreationIdWriteData.bufferIdByteStride = 4;
        desc.particleCreationIdWriteData.numIdsPtr = &createdCount;
    }
    NxVec3 position(NxU32 i) const { return {slots[i].position[0], slots[i].position[1], slots[i].position[2]}; }
    NxVec3 velocity(NxU32 i) const { return {velocities[3 * i], velocities[3 * i + 1], velocities[3 * i + 2]}; }
    // The slot holding the particle of that id, or -1.
    int slotOf(NxU32 id) const {
        for (NxU32 i = 0; i < count; ++i)
            if (ids[i] == id)
                return static_cast<int>(i);
        return -1;
    }
    std::vector<FluidSlot> slots;
    std::vector<NxF32> velocities;
    std::vector<NxU32> ids;
    std::vector<NxU32> created;
    NxU32 count = kSentinel;
    NxU32 createdCount = kSentinel;
};

// An emitter that puts one still particle (or a stream) exactly at a point.
NxFluidEmitterDesc fluid_point_emitter(const NxMat34& pose, NxReal speed, NxReal rate, NxU32 maximum) {
    NxFluidEmitterDesc desc;
    desc.relPose = pose;
    desc.dimensionX = desc.dimensionY = 0;
    desc.fluidVelocityMagnitude = speed;
    desc.rate = rate;
    desc.maxParticles = maximum;
    return desc;
}

class PhysicsFluid : public physics_test::PhysicsFixture {
protected:
    NxFluid* makeFluid(NxFluidDesc desc, FluidBuffers& buffers) {
        buffers.attach(desc);
        return scene->createFluid(desc);
    }
    // A static box whose top face passes through the origin, turned by the
    // angle about x; its shape's group and mask as given.
    NxActor* floorBox(NxReal tilt = 0, NxCollisionGroup group = 0, NxGroupsMask mask = {}, NxReal mass = 0) {
        NxBoxShapeDesc shape;
        shape.dimensions = {3, 3, 0.5f};
        shape.group = group;
        shape.groupsMask = mask;
        NxActorDesc desc;
        desc.shapes.push_back(&shape);
        desc.globalPose.M = NxMat33::rotation({1, 0, 0}, tilt);
        desc.globalPose.t = desc.globalPose.M * NxVec3{0, 0, -0.5f};
        NxBodyDesc body;
        body.mass = mass;
        body.flags = NX_BF_DISABLE_GRAVITY;
        if (mass > 0)
            desc.body = &body;
        return scene->createActor(desc);
    }
    static NxMat34 at(const NxVec3& position, const NxMat33& turn = NxMat33()) { return {turn, position}; }
};

// ---------------------------------------------------------------------------

TEST_F(PhysicsFluid, DescriptionsAreRefusedOutsideTheirLimits) {
    EXPECT_TRUE(NxFluidDesc().isValid());
    EXPECT_TRUE(NxFluidEmitterDesc().isValid());
    EXPECT_TRUE(fluid_engine_desc(32767).isValid());
    EXPECT_TRUE(fluid_engine_desc(101).isValid());
    // 16 x 2.49 = 39.84: a radius of 796 cm is 39.8, 800 is 40.
    EXPECT_TRUE(fluid_engine_desc(1000, 796).isValid());

    struct FluidCase {
        const char* what;
        void (*spoil)(NxFluidDesc&);
    };
    const FluidCase fluids[] = {
        {"100 particles, all reserved", [](NxFluidDesc& d) { d.maxParticles = 100; }},
        {"32768 particles", [](NxFluidDesc& d) { d.maxParticles = 32768; }},
        {"radius 0", [](NxFluidDesc& d) { d.collisionDistanceMultiplier = 0; }},
        {"radius 800", [](NxFluidDesc& d) { d.collisionDistanceMultiplier = 800 * 0.01f * 5; }},
        {"mass 0", [](NxFluidDesc& d) { d.restDensity = 0; }},
        {"negative damping", [](NxFluidDesc& d) { d.damping = -0.1f; }},
        {"static adhesion 1.1", [](NxFluidDesc& d) { d.staticCollisionAdhesion = 1.1f; }},
        {"dynamic restitution -0.1", [](NxFluidDesc& d) { d.dynamicCollisionRestitution = -0.1f; }},
        {"negative attraction", [](NxFluidDesc& d) { d.dynamicCollisionAttraction = -1; }},
        {"stiffness 0", [](NxFluidDesc& d) { d.stiffness = 0; }},
        {"viscosity 0", [](NxFluidDesc& d) { d.viscosity = 0; }},
        {"two simulation methods", [](NxFluidDesc& d) { d.simulationMethod = NX_F_SPH | NX_F_MIXED_MODE; }},
        {"NaN damping", [](NxFluidDesc& d) { d.damping = std::nanf(""); }},
        {"position stride 8", [](NxFluidDesc& d) {
             static NxF32 buffer[3 * 200];
             d.particlesWriteData.bufferPos = buffer;
             d.particlesWriteData.bufferPosByteStride = 8;
         }},
    };
    for (const FluidCase& c : fluids) {
        NxFluidDesc desc = fluid_engine_desc(1000);
        c.spoil(desc);
        EXPECT_FALSE(desc.isValid()) << c.what;
        EXPECT_EQ(scene->createFluid(desc), nullptr) << c.what;
    }
    EXPECT_EQ(scene->getNbFluids(), 0u);
    EXPECT_TRUE(output.saw("createFluid"));

    struct EmitterCase {
        const char* what;
        void (*spoil)(NxFluidEmitterDesc&);
    };
    const EmitterCase emitters[] = {
        {"two shapes", [](NxFluidEmitterDesc& d) { d.shape = NX_FE_RECTANGULAR | NX_FE_ELLIPSE; }},
        {"no shape", [](NxFluidEmitterDesc& d) { d.shape = 0; }},
        {"two types", [](NxFluidEmitterDesc& d) { d.type = NX_FE_CONSTANT_PRESSURE | NX_FE_CONSTANT_FLOW_RATE; }},
        {"negative width", [](NxFluidEmitterDesc& d) { d.dimensionX = -0.01f; }},
        {"negative rate", [](NxFluidEmitterDesc& d) { d.rate = -1; }},
        {"infinite pose", [](NxFluidEmitterDesc& d) { d.relPose.t.z = INFINITY; }},
        {"NaN turn", [](NxFluidEmitterDesc& d) { d.relPose.M.m[1][2] = std::nanf(""); }},
    };
    NxFluid* fluid = scene->createFluid(fluid_engine_desc(1000));
    ASSERT_NE(fluid, nullptr);
    for (const EmitterCase& c : emitters) {
        NxFluidEmitterDesc desc;
        c.spoil(desc);
        EXPECT_FALSE(desc.isValid()) << c.what;
        EXPECT_EQ(fluid->createEmitter(desc), nullptr) << c.what;
    }
    EXPECT_EQ(fluid->getNbEmitters(), 0u);
    // No hardware: the flag asking for it is dropped.
    EXPECT_EQ(sdk->getHWVersion(), NX_HW_VERSION_NONE);
    NxFluidDesc hardware = fluid_engine_desc(1000);
    hardware.flags |= NX_FF_HARDWARE;
    NxFluid* software = scene->createFluid(hardware);
    ASSERT_NE(software, nullptr);
    EXPECT_EQ(software->getFlags() & NX_FF_HARDWARE, 0u);
    EXPECT_NE(software->getFlags() & NX_FF_PRIORITY_MODE, 0u);
}

// A particle leaves the emitter at rest where it is made; n steps later it
// is where constant acceleration puts it: x0 + v0 t + g t^2 / 2.
TEST_F(PhysicsFluid, FreeFallFollowsTheEquationsOfMotion) {
    FluidBuffers buffers(200);
    NxFluid* fluid = makeFluid(fluid_engine_desc(200), buffers);
    ASSERT_NE(fluid, nullptr);
    // Turned about y so that the emitter's z axis is (0.6, 0, 0.8).
    const NxMat33 turn = NxMat33::rotation({0, 1, 0}, std::atan2(0.6f, 0.8f));
    const NxVec3 x0{1, 2, 30};
    ASSERT_NE(fluid->createEmitter(fluid_point_emitter(at(x0, turn), 5, 60, 1)), nullptr);
    step();
    ASSERT_EQ(buffers.count, 1u);
    ASSERT_EQ(buffers.createdCount, 1u);
    const NxU32 id = buffers.created[0];
    EXPECT_NEAR((buffers.position(0) - x0).magnitude(), 0, 1e-5f);
    const NxVec3 v0{3, 0, 4};
    const NxVec3 g{0, 0, -9.81f};
    for (int n = 1; n <= 60; ++n) {
        step();
        ASSERT_EQ(buffers.count, 1u);
        ASSERT_EQ(buffers.createdCount, 0u);
        ASSERT_EQ(buffers.ids[0], id);
        const NxReal t = n * kStep;
        const NxVec3 x = x0 + v0 * t + g * (0.5f * t * t);
        EXPECT_NEAR((buffers.position(0) - x).magnitude(), 0, 2e-4f) << "step " << n;
        EXPECT_NEAR((buffers.velocity(0) - (v0 + g * t)).magnitude(), 0, 1e-4f) << "step " << n;
    }
}

// Without gravity, damping c takes the speed to v0 e^(-c t); each step moves
// by the speed at its start, a geometric sum.
TEST_F(PhysicsFluid, DampingSlowsParticlesExponentially) {
    scene->setGravity({0, 0, 0});
    FluidBuffers buffers(200);
    NxFluidDesc desc = fluid_engine_desc(200);
    desc.damping = 2;
    NxFluid* fluid = makeFluid(desc, buffers);
    ASSERT_NE(fluid, nullptr);
    // The z axis turned onto x.
    const NxMat33 turn = NxMat33::rotation({0, 1, 0}, std::numbers::pi_v<NxReal> / 2);
    ASSERT_NE(fluid->createEmitter(fluid_point_emitter(at({0, 0, 0}, turn), 4, 60, 1)), nullptr);
    step();
    const int n = 45;
    step(n);
    ASSERT_EQ(buffers.count, 1u);
    const double q = std::exp(-2.0 * kStep);
    const double x = 4.0 * kStep * (1 - std::pow(q, n)) / (1 - q);
    EXPECT_NEAR(buffers.position(0).x, x, 1e-4);
    EXPECT_NEAR(buffers.velocity(0).x, 4.0 * std::pow(q, n), 1e-4);
    EXPECT_NEAR(buffers.position(0).y, 0, 1e-5f);
}

// Both shapes and types emit at the rate: floor(rate t) particles in t, each
// inside the emitter's outline, at its speed, within its angle of its z axis.
TEST_F(PhysicsFluid, EmittersMakeTheirRateInsideTheirOutline) {
    struct RateCase {
        NxU32 shape;
        NxU32 type;
        NxReal rate;
        int steps;
        NxU32 expected;
    };
    const RateCase cases[] = {
        {NX_FE_RECTANGULAR, NX_FE_CONSTANT_PRESSURE, 100, 60, 100},
        {NX_FE_ELLIPSE, NX_FE_CONSTANT_FLOW_RATE, 100, 6, 10},
        {NX_FE_RECTANGULAR, NX_FE_CONSTANT_FLOW_RATE, 45, 30, 22},
        {NX_FE_ELLIPSE, NX_FE_CONSTANT_PRESSURE, 1000, 12, 200},
        {NX_FE_RECTANGULAR, NX_FE_CONSTANT_PRESSURE, 0, 30, 0},
    };
    scene->setGravity({0, 0, 0});
    for (const RateCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "shape " << c.shape << " rate " << c.rate);
        FluidBuffers buffers(1000);
        NxFluid* fluid = makeFluid(fluid_engine_desc(1000), buffers);
        ASSERT_NE(fluid, nullptr);
        NxFluidEmitterDesc desc;
        desc.shape = c.shape;
        desc.type = c.type;
        desc.rate = c.rate;
        desc.dimensionX = 0.4f;
        desc.dimensionY = 0.1f;
        desc.randomAngle = 0.3f;
        desc.fluidVelocityMagnitude = 2;
        desc.relPose.t = {5, -3, 7};
        NxFluidEmitter* emitter = fluid->createEmitter(desc);
        ASSERT_NE(emitter, nullptr);
        NxU32 total = 0;
        for (int s = 0; s < c.steps; ++s) {
            step();
            total += buffers.createdCount;
            // Made at the step's end: not moved yet.
            for (NxU32 k = 0; k < buffers.createdCount; ++k) {
                const int slot = buffers.slotOf(buffers.created[k]);
                ASSERT_GE(slot, 0);
                const NxVec3 p = buffers.position(slot) - desc.relPose.t;
                const NxVec3 v = buffers.velocity(slot);
                EXPECT_NEAR(p.z, 0, 1e-5f);
                if (c.shape == NX_FE_ELLIPSE)
                    EXPECT_LE(p.x * p.x / 0.16f + p.y * p.y / 0.01f, 1.0001f);
                else
                    EXPECT_TRUE(std::abs(p.x) <= 0.4001f && std::abs(p.y) <= 0.1001f);
                EXPECT_NEAR(v.magnitude(), 2, 1e-5f);
                EXPECT_GE(v.z / 2, std::cos(0.3f) - 1e-5f);
            }
        }
        EXPECT_EQ(total, c.expected);
        EXPECT_EQ(buffers.count, c.expected);
        EXPECT_EQ(emitter->getNbParticlesEmitted(), c.expected);
        scene->releaseFluid(*fluid);
    }
}

TEST_F(PhysicsFluid, AnEmitterStopsAtItsMaximum) {
    scene->setGravity({0, 0, 0});
    FluidBuffers buffers(1000);
    NxFluid* fluid = makeFluid(fluid_engine_desc(1000), buffers);
    ASSERT_NE(fluid, nullptr);
    NxFluidEmitterDesc desc;
    desc.rate = 1000;
    desc.maxParticles = 50;
    NxFluidEmitter* emitter = fluid->createEmitter(desc);
    ASSERT_NE(emitter, nullptr);
    EXPECT_EQ(emitter->getNbParticlesEmitted(), 0u);
    step(2);
    EXPECT_EQ(emitter->getNbParticlesEmitted(), 33u);
    step(10);
    EXPECT_EQ(emitter->getNbParticlesEmitted(), 50u);
    EXPECT_EQ(buffers.count, 50u);
    // Released, it makes no more; neither does a second made after it.
    fluid->releaseEmitter(*emitter);
    EXPECT_EQ(fluid->getNbEmitters(), 0u);
    step(5);
    EXPECT_EQ(buffers.count, 50u);
}

// Lifetime 0.1 s at one particle a step: each lives six steps, its id goes
// back to the free list and the next particle takes it.
TEST_F(PhysicsFluid, AnEndedParticleFreesItsIdForALaterOne) {
    FluidBuffers buffers(200);
    NxFluid* fluid = makeFluid(fluid_engine_desc(200), buffers);
    ASSERT_NE(fluid, nullptr);
    NxFluidEmitterDesc desc = fluid_point_emitter(at({0, 0, 10}), 0, 60, 0);
    desc.particleLifetime = 0.1f;
    ASSERT_NE(fluid->createEmitter(desc), nullptr);
    std::vector<NxU32> firstIds;
    for (int s = 1; s <= 20; ++s) {
        step();
        ASSERT_EQ(buffers.createdCount, 1u) << "step " << s;
        EXPECT_EQ(buffers.count, static_cast<NxU32>(std::min(s, 6))) << "step " << s;
        const NxU32 id = buffers.created[0];
        if (s <= 6) {
            EXPECT_EQ(std::count(firstIds.begin(), firstIds.end(), id), 0) << "a live id made again";
            firstIds.push_back(id);
        } else {
            // The particle made six steps earlier has just ended.
            EXPECT_EQ(id, firstIds[(s - 1) % 6]) << "step " << s;
        }
        for (NxU32 i = 0; i < buffers.count; ++i)
            EXPECT_LT(buffers.ids[i], 200u);
    }
}

// More due than the fluid holds: the buffers fill to the capacity and not a
// word past it, at their strides.
TEST_F(PhysicsFluid, BuffersAreNeverWrittenPastTheCapacity) {
    constexpr NxU32 capacity = 120;
    FluidBuffers buffers(capacity);
    NxFluid* fluid = makeFluid(fluid_engine_desc(capacity), buffers);
    ASSERT_NE(fluid, nullptr);
    NxFluidEmitterDesc desc;
    desc.rate = 20000;
    desc.particleLifetime = 0.05f;
    ASSERT_NE(fluid->createEmitter(desc), nullptr);
    std::set<NxU32> seen;
    for (int s = 0; s < 10; ++s) {
        step();
        EXPECT_LE(buffers.count, capacity);
        EXPECT_LE(buffers.createdCount, capacity);
        for (NxU32 i = 0; i < buffers.count; ++i)
            seen.insert(buffers.ids[i]);
    }
    EXPECT_EQ(buffers.count, capacity);
    EXPECT_EQ(seen.size(), capacity);
    EXPECT_EQ(*seen.rbegin(), capacity - 1);
    for (NxU32 i = 0; i < capacity + kGuard; ++i)
        EXPECT_EQ(buffers.slots[i].untouched, kSentinel) << i;
    for (NxU32 i = capacity; i < capacity + kGuard; ++i) {
        EXPECT_EQ(buffers.ids[i], kSentinel);
        EXPECT_EQ(buffers.created[i], kSentinel);
        EXPECT_EQ(buffers.slots[i].position[0], 0);
        EXPECT_EQ(buffers.velocities[3 * i], 0);
    }
    // A released fluid no longer writes.
    scene->releaseFluid(*fluid);
    EXPECT_EQ(scene->getNbFluids(), 0u);
    buffers.count = kSentinel;
    buffers.createdCount = kSentinel;
    buffers.ids[0] = kSentinel;
    step(3);
    EXPECT_EQ(buffers.count, kSentinel);
    EXPECT_EQ(buffers.createdCount, kSentinel);
    EXPECT_EQ(buffers.ids[0], kSentinel);
}

// A stream poured onto a static box comes to rest on its top, each particle
// the collision distance above it; queries never see a particle.
TEST_F(PhysicsFluid, PouredParticlesComeToRestOnAFloor) {
    NxActor* floor = floorBox();
    ASSERT_NE(floor, nullptr);
    FluidBuffers buffers(300);
    NxFluid* fluid = makeFluid(fluid_engine_desc(300), buffers);
    ASSERT_NE(fluid, nullptr);
    const NxReal distance = fluid->getCollisionDistance();
    EXPECT_FLOAT_EQ(distance, 0.01f);
    NxFluidEmitterDesc desc;
    desc.relPose.t = {0, 0, 1};
    desc.relPose.M = NxMat33::rotation({1, 0, 0}, std::numbers::pi_v<NxReal>); // pointing down
    desc.dimensionX = desc.dimensionY = 0.5f;
    desc.randomAngle = 0.5f;
    desc.rate = 600;
    desc.maxParticles = 300;
    ASSERT_NE(fluid->createEmitter(desc), nullptr);
    step(240);
    ASSERT_EQ(buffers.count, 300u);
    for (NxU32 i = 0; i < buffers.count; ++i) {
        const NxVec3 p = buffers.position(i);
        EXPECT_GE(p.z, 0) << i;
        EXPECT_LE(p.z, distance + 1e-4f) << i;
        EXPECT_LT(buffers.velocity(i).magnitude(), 0.01f) << i;
    }
    struct Hits : NxUserRaycastReport {
        bool onHit(const NxRaycastHit& hit) override {
            shapes.push_back(hit.shape);
            return true;
        }
        std::vector<NxShape*> shapes;
    } hits;
    EXPECT_EQ(scene->raycastAllShapes(NxRay({0, 0, 5}, {0, 0, -1}), hits, NX_ALL_SHAPES), 1u);
    ASSERT_EQ(hits.shapes.size(), 1u);
    EXPECT_EQ(hits.shapes[0], floor->getShapes()[0]);
}

// Dropped from 1 m above the contact level, a particle meets the floor at
// sqrt(2 g h); with restitution e it leaves at e times that and rises to
// e^2 h. A dynamic shape answers with the dynamic values.
TEST_F(PhysicsFluid, RestitutionBouncesToTheSquareOfItsShare) {
    struct BounceCase {
        NxReal staticRestitution;
        NxReal dynamicRestitution;
        NxReal floorMass;
        NxReal rise;
    };
    const BounceCase cases[] = {
        {0.5f, 0, 0, 0.25f},
        {0, 0.5f, 0, 0},
        {0, 0.5f, 10, 0.25f},
        {0.8f, 0, 0, 0.64f},
    };
    for (const BounceCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "static " << c.staticRestitution << " mass " << c.floorMass);
        NxActor* floor = floorBox(0, 0, {}, c.floorMass);
        ASSERT_NE(floor, nullptr);
        FluidBuffers buffers(200);
        NxFluidDesc desc = fluid_engine_desc(200);
        desc.staticCollisionRestitution = c.staticRestitution;
        desc.dynamicCollisionRestitution = c.dynamicRestitution;
        NxFluid* fluid = makeFluid(desc, buffers);
        ASSERT_NE(fluid, nullptr);
        const NxReal level = fluid->getCollisionDistance();
        ASSERT_NE(fluid->createEmitter(fluid_point_emitter(at({0.3f, 0.2f, level + 1}), 0, 60, 1)), nullptr);
        step();
        ASSERT_EQ(buffers.count, 1u);
        bool landed = false;
        NxReal highest = 0;
        for (int s = 0; s < 150; ++s) {
            step();
            const NxReal z = buffers.position(0).z;
            EXPECT_GE(z, level - 1e-5f);
            if (!landed && z <= level + 1e-5f) {
                landed = true;
                const NxReal e = c.floorMass > 0 ? c.dynamicRestitution : c.staticRestitution;
                EXPECT_NEAR(buffers.velocity(0).z, e * std::sqrt(2 * 9.81f), 1e-3f);
            } else if (landed) {
                highest = std::max(highest, z - level);
            }
        }
        EXPECT_TRUE(landed);
        EXPECT_NEAR(highest, c.rise, 2e-3f);
        // Straight up and down: it stays above where it fell.
        EXPECT_NEAR(buffers.position(0).x, 0.3f, 1e-4f);
        scene->releaseFluid(*fluid);
        scene->releaseActor(*floor);
    }
}

// On a box tilted by 30 degrees a particle without adhesion slides as on a
// frictionless slope, s = g sin(30) t^2 / 2; with adhesion 1 it stays put.
TEST_F(PhysicsFluid, AdhesionHoldsParticlesOnASlope) {
    const NxReal tilt = std::numbers::pi_v<NxReal> / 6;
    floorBox(tilt);
    const NxVec3 normal{0, -std::sin(tilt), std::cos(tilt)};
    const NxVec3 downhill{0, -std::cos(tilt), -std::sin(tilt)};
    for (NxReal adhesion : {0.0f, 1.0f}) {
        SCOPED_TRACE(testing::Message() << "adhesion " << adhesion);
        FluidBuffers buffers(200);
        NxFluidDesc desc = fluid_engine_desc(200);
        desc.staticCollisionAdhesion = adhesion;
        desc.staticCollisionRestitution = 0;
        NxFluid* fluid = makeFluid(desc, buffers);
        ASSERT_NE(fluid, nullptr);
        const NxVec3 start = normal * fluid->getCollisionDistance();
        ASSERT_NE(fluid->createEmitter(fluid_point_emitter(at(start), 0, 60, 1)), nullptr);
        step();
        const int n = 36;
        step(n);
        ASSERT_EQ(buffers.count, 1u);
        const NxVec3 moved = buffers.position(0) - start;
        const NxReal t = n * kStep;
        const NxReal slide = adhesion == 0 ? 0.5f * 9.81f * std::sin(tilt) * t * t : 0;
        EXPECT_NEAR(moved.dot(downhill), slide, 1e-3f);
        EXPECT_NEAR(moved.dot(normal), 0, 1e-4f);
        EXPECT_NEAR(buffers.velocity(0).dot(downhill), adhesion == 0 ? 9.81f * std::sin(tilt) * t : 0, 1e-3f);
        scene->releaseFluid(*fluid);
    }
}

// Particles meet a shape only when the group table and the groups-mask
// equation let the fluid's group 2 and mask meet the shape's.
TEST_F(PhysicsFluid, GroupsAndMasksDecideWhatParticlesMeet) {
    struct FilterCase {
        const char* what;
        bool groupsMeet;
        NxU32 shapeMask;
        NxU32 methods;
        bool stops;
    };
    const FilterCase cases[] = {
        {"groups and masks meet", true, 0x100, NX_F_STATIC | NX_F_DYNAMIC, true},
        {"group 2 kept from group 5", false, 0x100, NX_F_STATIC | NX_F_DYNAMIC, false},
        {"no common mask bit", true, 0x1, NX_F_STATIC | NX_F_DYNAMIC, false},
        {"dynamic shapes only", true, 0x100, NX_F_DYNAMIC, false},
    };
    // Masks meet when they share a bit.
    scene->setFilterOps(NX_FILTEROP_OR, NX_FILTEROP_OR, NX_FILTEROP_AND);
    scene->setFilterBool(true);
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.what);
        scene->setGroupCollisionFlag(2, 5, c.groupsMeet);
        NxActor* floor = floorBox(0, 5, NxGroupsMask{c.shapeMask, 0, 0, 0});
        ASSERT_NE(floor, nullptr);
        FluidBuffers buffers(200);
        NxFluidDesc desc = fluid_engine_desc(200);
        desc.groupsMask = {0x100, 0, 0x21, 0};
        desc.collisionMethod = c.methods;
        NxFluid* fluid = makeFluid(desc, buffers);
        ASSERT_NE(fluid, nullptr);
        ASSERT_NE(fluid->createEmitter(fluid_point_emitter(at({0, 0, 0.5f}), 0, 60, 1)), nullptr);
        step(60);
        ASSERT_EQ(buffers.count, 1u);
        if (c.stops)
            EXPECT_NEAR(buffers.position(0).z, fluid->getCollisionDistance(), 1e-4f);
        else
            EXPECT_LT(buffers.position(0).z, -1.0f);
        scene->releaseFluid(*fluid);
        scene->releaseActor(*floor);
    }
}

// With flag 4 the particles move on the step thread: until the fetch the
// caller's buffers and the emitter's count hold the last fetched step, and
// making or releasing emitters and fluids waits for the fetch.
class PhysicsStepThreadFluid : public PhysicsFluid {};

TEST_F(PhysicsStepThreadFluid, BuffersChangeOnlyAtTheFetch) {
    sdk->releaseScene(*scene);
    scene = sdk->createScene(sceneDesc(NX_SF_SIMULATE_SEPARATE_THREAD));
    ASSERT_NE(scene, nullptr);
    floorBox();
    FluidBuffers buffers(200);
    NxFluid* fluid = makeFluid(fluid_engine_desc(200), buffers);
    ASSERT_NE(fluid, nullptr);
    NxFluidEmitterDesc desc;
    desc.relPose.t = {0, 0, 0.5f};
    desc.relPose.M = NxMat33::rotation({1, 0, 0}, std::numbers::pi_v<NxReal>);
    desc.rate = 600;
    desc.maxParticles = 200;
    NxFluidEmitter* emitter = fluid->createEmitter(desc);
    ASSERT_NE(emitter, nullptr);
    for (int frame = 1; frame <= 90; ++frame) {
        const NxU32 count = buffers.count;
        const NxU32 emitted = emitter->getNbParticlesEmitted();
        const std::vector<FluidSlot> slots = buffers.slots;
        scene->simulate(kStep);
        EXPECT_EQ(fluid->createEmitter(desc), nullptr);
        scene->releaseFluid(*fluid);
        for (int look = 0; look < 20; ++look) {
            EXPECT_EQ(buffers.count, count);
            EXPECT_EQ(emitter->getNbParticlesEmitted(), emitted);
            EXPECT_EQ(std::memcmp(buffers.slots.data(), slots.data(), slots.size() * sizeof(FluidSlot)), 0);
        }
        ASSERT_TRUE(scene->fetchResults(NX_RIGID_BODY_FINISHED, true));
        const NxU32 expected = std::min(10 * frame, 200);
        ASSERT_EQ(buffers.count, expected);
        ASSERT_EQ(emitter->getNbParticlesEmitted(), expected);
    }
    EXPECT_EQ(scene->getNbFluids(), 1u);
    EXPECT_EQ(fluid->getNbEmitters(), 1u);
    EXPECT_TRUE(output.saw("refused"));
    for (NxU32 i = 0; i < buffers.count; ++i)
        EXPECT_NEAR(buffers.position(i).z, fluid->getCollisionDistance(), 1e-3f) << i;
    // Between steps a release goes through, and the next steps write nothing.
    scene->releaseFluid(*fluid);
    buffers.count = kSentinel;
    step(3);
    EXPECT_EQ(buffers.count, kSentinel);
}

} // namespace
