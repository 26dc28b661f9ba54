// The three collision simulators built from XML through the simulator
// registry and run over real blocks: the plane's push-back and bounce with
// its effect variables, pairs of particles in the sorted order, and spheres
// swept through a real world slice. Expected values are worked out by hand
// from the scene's numbers.
#include "operator_runs.h"

#include "particlesystem/collision_simulators.h"
#include "particlesystem/world_slicer.h"

#include "failure_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

namespace effects_tng {
namespace collision_simulators_test {
namespace {

using operator_runs::SimulatorRun;
using testing::HasSubstr;

// The fast reciprocal and reciprocal square root: relative error below
// 1.5 × 2⁻¹², twice for a product of both.
constexpr float FAST = 8e-4f;

TEST(PlaneCollisionSimulator, PushesBackBouncesAndReportsFastHits) {
    // Centre 0, normal +z, elasticity 0.5: z = −2 at −100 cm/s ends at
    // 1e-05 cm with 50 cm/s up, and 4 · 100² > 100² fires an event.
    SimulatorRun run(R"(<planecollision name="floor" normal="0 0 1" elasticity="0.5" relative="world"/>)", 4);
    run.vec(POSITION, 0) = {3, 4, -2, 0};
    run.vec(VELOCITY, 0) = {0, 0, -100, 0};
    // Exactly on the plane: untouched.
    run.vec(POSITION, 1) = {0, 0, 0, 0};
    run.vec(VELOCITY, 1) = {0, 0, -100, 0};
    // Above it: untouched.
    run.vec(POSITION, 2) = {0, 0, 5, 0};
    run.vec(VELOCITY, 2) = {0, 0, -100, 0};
    // Slow: 4 · 40² < 100², a bounce without an event; the sideways part
    // scales too.
    run.vec(POSITION, 3) = {0, 0, -1, 0};
    run.vec(VELOCITY, 3) = {10, 0, -40, 0};
    run.step(0.0f, 0.1f);

    EXPECT_NEAR(run.vec(POSITION, 0).z, 1e-05f, 1e-06f);
    EXPECT_EQ(run.vec(POSITION, 0).x, 3.0f);
    EXPECT_EQ(run.vec(VELOCITY, 0).z, 50.0f);
    EXPECT_EQ(run.vec(POSITION, 1).z, 0.0f);
    EXPECT_EQ(run.vec(VELOCITY, 1).z, -100.0f);
    EXPECT_EQ(run.vec(POSITION, 2).z, 5.0f);
    EXPECT_EQ(run.vec(VELOCITY, 2).z, -100.0f);
    EXPECT_EQ(run.vec(VELOCITY, 3).x, 5.0f);
    EXPECT_EQ(run.vec(VELOCITY, 3).z, 20.0f);

    ASSERT_EQ(run.events.size(), 1u);
    const ParticleEvent& e = run.events[0];
    EXPECT_EQ(e.particle, 0);
    EXPECT_EQ(e.name, kvl::idstring("collision"));
    EXPECT_EQ(e.effect, -1);
    EXPECT_NEAR(e.position[2], 1e-05f, 1e-06f);
    EXPECT_EQ(e.velocity[2], 50.0f);
    EXPECT_EQ(e.rotation[3], 1.0f);
    // Only the pushed records grew the bounds.
    EXPECT_EQ(run.bounds.min.x, 0.0f);
    EXPECT_EQ(run.bounds.max.x, 3.0f);
    EXPECT_LT(run.bounds.max.z, 1e-3f);
}

TEST(PlaneCollisionSimulator, EffectFrameAndTheVariablesOfItsState) {
    // The plane x = 0 with normal +x, turned a quarter about z and raised
    // to the origin (0, 10, 0): the plane y = 10 facing +y.
    SimulatorRun run(R"(<planecollision name="wall" normal="1 0 0" relative="effect"/>)", 1);
    const SimulatorStateDef* def = run.registry.find(kvl::idstring("wall"));
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->_lookup.at(kvl::idstring("center")), (VariableLookup::OffsetType{0u, 3}));
    EXPECT_EQ(def->_lookup.at(kvl::idstring("normal")), (VariableLookup::OffsetType{16u, 3}));
    EXPECT_EQ(run.registry.default_block().size(), 32u);

    run.frame = operator_runs::quarter_turn_frame();
    run.frame.origin[1] = 10.0f;
    run.vec(POSITION, 0) = {0, 7, 0, 0};
    run.vec(VELOCITY, 0) = {0, -10, 0, 0};
    run.step(0.0f, 0.1f);
    EXPECT_NEAR(run.vec(POSITION, 0).y, 10.0f, 1e-5f);
    EXPECT_EQ(run.vec(VELOCITY, 0).y, 10.0f);

    // A script points the plane the other way: the particle now lies behind
    // it and comes back to y = 10 from above.
    SimulatorStateRef(run.states.data(), *def).set_vec4(kvl::idstring("normal"), {-1, 0, 0, 0});
    run.vec(POSITION, 0) = {0, 12, 0, 0};
    run.step(0.1f, 0.1f);
    EXPECT_NEAR(run.vec(POSITION, 0).y, 10.0f, 1e-5f);
    EXPECT_EQ(run.vec(VELOCITY, 0).y, -10.0f);
}

TEST(ParticleParticleCollisionSimulator, OverlapsSeparateAndApproachesExchange) {
    struct Row {
        const char* attributes;
        float dt;
        Vec4 pa, va, pb, vb;
        float va_x, vb_x;
        size_t events;
    };
    const Row rows[] = {
        // Radius 5 at rest 6 cm apart: (10 + 0.01) / (2 dt) each, apart.
        {R"(radius="5")", 0.5f, {0, 0, 0, 0}, {}, {6, 0, 0, 0}, {}, -10.01f, 10.01f, 0},
        // Will overlap after the step: the approaching speeds swap.
        {R"(radius="5")", 0.2f, {0, 0, 0, 0}, {10, 0, 0, 0}, {12, 0, 0, 0}, {-10, 0, 0, 0}, -10.0f, 10.0f, 0},
        // ... and 10 + 10 above a threshold of 15 reports it.
        {R"(radius="5" event_threshold_velocity="15")", 0.2f, {0, 0, 0, 0}, {10, 0, 0, 0}, {12, 0, 0, 0},
         {-10, 0, 0, 0}, -10.0f, 10.0f, 1},
        // Elasticity scales both first.
        {R"(radius="5" elasticity="0.5")", 0.2f, {0, 0, 0, 0}, {10, 0, 0, 0}, {12, 0, 0, 0}, {-10, 0, 0, 0},
         -5.0f, 5.0f, 0},
        // Apart and staying apart.
        {R"(radius="5")", 0.2f, {0, 0, 0, 0}, {10, 0, 0, 0}, {30, 0, 0, 0}, {-10, 0, 0, 0}, 10.0f, -10.0f, 0},
        // At one point: they part along x.
        {R"(radius="5")", 0.5f, {0, 0, 0, 0}, {}, {0, 0, 0, 0}, {}, 10.01f, -10.01f, 0},
        // A step of 0 neither separates nor predicts.
        {R"(radius="5")", 0.0f, {0, 0, 0, 0}, {}, {6, 0, 0, 0}, {}, 0.0f, 0.0f, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.attributes << " dt " << row.dt);
        // Record 1 lies far off: the pair is 0 and 2, neighbours in x only.
        SimulatorRun run(std::string("<particleparticlecollision ") + row.attributes + "/>", 3);
        run.vec(POSITION, 0) = row.pa;
        run.vec(VELOCITY, 0) = row.va;
        run.vec(POSITION, 1) = {500, 0, 0, 0};
        run.vec(POSITION, 2) = row.pb;
        run.vec(VELOCITY, 2) = row.vb;
        run.step(0.0f, row.dt);
        EXPECT_NEAR(run.vec(VELOCITY, 0).x, row.va_x, std::fabs(row.va_x) * FAST + 1e-6f);
        EXPECT_NEAR(run.vec(VELOCITY, 2).x, row.vb_x, std::fabs(row.vb_x) * FAST + 1e-6f);
        EXPECT_NEAR(run.vec(VELOCITY, 0).y, 0.0f, 1e-6f);
        EXPECT_EQ(run.vec(VELOCITY, 1).x, 0.0f);
        EXPECT_EQ(run.vec(POSITION, 0).x, row.pa.x);
        ASSERT_EQ(run.events.size(), row.events);
        if (row.events) {
            const ParticleEvent& e = run.events[0];
            EXPECT_EQ(e.particle, 0);
            EXPECT_EQ(e.name, kvl::idstring("particleparticle_collision"));
            EXPECT_FLOAT_EQ(e.position[0], 2.0f);
            EXPECT_EQ(e.velocity[0], 10.0f);
        }
    }
}

TEST(ParticleParticleCollisionSimulator, AThousandCrowdedParticlesSortAndStayFinite) {
    // Many overlaps in a small cube, many particles sharing a point: the
    // order must stay strict for the sort, and every pushed velocity finite.
    SimulatorRun run(R"(<particleparticlecollision radius="5"/>)", 1000);
    uint32_t state = 12345u;
    const auto coordinate = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 28);
    };
    for (int32_t i = 0; i < 1000; ++i)
        run.vec(POSITION, i) = {coordinate(), coordinate(), coordinate(), 0.0f};
    run.step(0.0f, 0.1f);
    for (int32_t i = 0; i < 1000; ++i) {
        const Vec4& v = run.vec(VELOCITY, i);
        EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z)) << i;
    }
}

SliceTriangle floor_triangle() {
    return SliceTriangle{{Vec4{-1000, -1000, 0, 0}, Vec4{1000, -1000, 0, 0}, Vec4{0, 1000, 0, 0}}};
}

TEST(ParticleWorldCollisionSimulator, BouncesOrRestsOnTheWorldsGeometry) {
    const WorldSlice slice(Vec4{-1001, -1001, -1, 0}, Vec4{1001, 1001, 1, 0}, {floor_triangle()});
    // A sphere of 1 cm falling from z = 10 for 1 s touches the floor at
    // z = 1; elasticity 0.5 halves the bounce.
    struct Row {
        float fall;
        float z;
        float vz;
        size_t events;
    };
    const Row rows[] = {
        // 10 cm/s after the bounce: rests at the contact, no event.
        {-20.0f, 1.0f, 0.0f, 0},
        // 30 cm/s: bounces, reports, and stays for the integrator.
        {-60.0f, 10.0f, 30.0f, 1},
        // Stops short of the floor.
        {-5.0f, 10.0f, -5.0f, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fall);
        SimulatorRun run(R"(<particleworldcollision radius="1" elasticity="0.5"/>)", 1);
        EXPECT_TRUE(run.op->uses_world_collision());
        run.world = &slice;
        run.vec(POSITION, 0) = {0, 0, 10, 0};
        run.vec(VELOCITY, 0) = {0, 0, row.fall, 0};
        run.step(0.0f, 1.0f);
        EXPECT_NEAR(run.vec(POSITION, 0).z, row.z, 1e-4f);
        EXPECT_NEAR(run.vec(VELOCITY, 0).z, row.vz, 1e-4f);
        ASSERT_EQ(run.events.size(), row.events);
        if (row.events) {
            EXPECT_EQ(run.events[0].name, kvl::idstring("collision"));
            EXPECT_EQ(run.events[0].position[2], 10.0f);
            EXPECT_NEAR(run.events[0].velocity[2], 30.0f, 1e-4f);
        }
        // Without a slice nothing moves.
        run.world = nullptr;
        run.vec(VELOCITY, 0) = {0, 0, -60, 0};
        run.step(1.0f, 1.0f);
        EXPECT_EQ(run.vec(VELOCITY, 0).z, -60.0f);
    }
}

TEST(CollisionSimulators, WorldCollisionInAStackAndConfigureFailures) {
    SimulatorRun stack(R"(<ager/><particleworldcollision radius="1" elasticity="1"/>)", 1);
    EXPECT_TRUE(stack.op->uses_world_collision());
    SimulatorRun plane(R"(<ager/><planecollision relative="world"/>)", 1);
    EXPECT_FALSE(plane.op->uses_world_collision());

    const std::pair<const char*, const char*> rows[] = {
        {R"(<planecollision normal="0 0 1"/>)", "Missing relative parameter"},
        {"<particleparticlecollision/>", "Missing radius parameter for ParticleParticleCollision"},
        {R"(<particleworldcollision elasticity="1"/>)", "Missing radius for particle-world collision"},
        {R"(<particleworldcollision radius="1"/>)", "Missing elasticity for particle-world collision"},
    };
    for (const auto& [xml, message] : rows) {
        SCOPED_TRACE(xml);
        EXPECT_THAT(kvl_test::failure_of([&xml = xml] { SimulatorRun run(xml, 1); }), HasSubstr(message));
    }
}

} // namespace
} // namespace collision_simulators_test
} // namespace effects_tng
