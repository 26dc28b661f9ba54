// The simulators that move particles, built from XML through the simulator
// registry and run over real particle blocks with the channels they declare:
// accelerations in and out of the effect frame, the wind's drag, integration
// of velocity into either position channel, scaled by a curve, angles and
// the turn toward the direction of flight. Expected values are worked out
// by hand from the scene's numbers.
#include "operator_runs.h"

#include "particlesystem/operator_creators.h"
#include "particlesystem/simulators.h"

#include "failure_text.h"

#include "korvelx/config/node.h"
#include "korvelx/config/xmlparse.h"
#include "korvelx/utility/maths/gquat.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace effects_tng {
namespace motion_simulators_test {
namespace {

using testing::HasSubstr;

kvl::Node parse(const std::string& xml) {
    return operator_runs::parse_xml(xml);
}

using operator_runs::quarter_turn_frame;
using operator_runs::SimulatorRun;

TEST(AccelerationSimulators, AccelerateInTheWorldOrTheEffectFrame) {
    struct Row {
        const char* children;
        bool turned;
        float dt;
        float velocity[3];
        float position_z;
        const char* type_name;
    };
    const Row rows[] = {
        {R"(<constantacceleration acceleration="0 0 -981" relative="world"/>)", false, 0.1f, {0, 0, -98.1f}, 0,
         "ConstantAcceleration<>"},
        // Positions advance with the velocity already accelerated: 0.1 × −98.1.
        {R"(<constantacceleration acceleration="0 0 -981" relative="world"/><velocityintegrator channel="world"/>)",
         false, 0.1f, {0, 0, -98.1f}, -9.81f, "ConstantAcceleration<VelocityIntegrator<>>"},
        {R"(<constantacceleration acceleration="100 0 0" relative="effect"/>)", true, 1.0f, {0, 100, 0}, 0,
         "ConstantAcceleration<>"},
        {R"(<constantacceleration acceleration="100 0 0" relative="effect_inverse"/>)", true, 1.0f, {0, -100, 0}, 0,
         "ConstantAcceleration<>"},
        {R"(<constantacceleration acceleration="100 0 0" relative="local"/>)", true, 1.0f, {100, 0, 0}, 0,
         "ConstantAcceleration<>"},
        {R"(<variableacceleration acceleration="100 0 0" relative="effect" name="push"/>)", true, 1.0f, {0, 100, 0},
         0, "VariableAcceleration<>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.children);
        SimulatorRun run(row.children, 3);
        if (row.turned)
            run.frame = quarter_turn_frame();
        EXPECT_EQ(run.op->type_name(), row.type_name);
        run.step(0.0f, row.dt);
        for (int32_t i = 0; i < 3; ++i) {
            const Vec4& v = run.vec(VELOCITY, i);
            EXPECT_NEAR(v.x, row.velocity[0], 1e-4f);
            EXPECT_NEAR(v.y, row.velocity[1], 1e-4f);
            EXPECT_NEAR(v.z, row.velocity[2], 1e-4f);
            if (run.has(POSITION)) {
                EXPECT_NEAR(run.vec(POSITION, i).z, row.position_z, 1e-5f);
            }
        }
    }
}

TEST(AccelerationSimulators, VariableAccelerationReadsItsEffectVariable) {
    SimulatorRun run(R"(<variableacceleration acceleration="0 0 5" relative="world" name="push"/>)", 2);
    // A write that needs no earlier writer of the velocity.
    ASSERT_EQ(run.pattern.size(), 1u);
    EXPECT_EQ(run.pattern[0].access, Accessor::WRITE);
    EXPECT_EQ(run.pattern[0].component, VELOCITY);
    // One 16-byte state under the name, the variable at its start, its
    // default the configured acceleration.
    const SimulatorStateDef* def = run.registry.find(kvl::idstring("push"));
    ASSERT_NE(def, nullptr);
    ASSERT_TRUE(def->_lookup.has(kvl::idstring("acceleration")));
    EXPECT_EQ(def->_lookup.at(kvl::idstring("acceleration")), (VariableLookup::OffsetType{0u, 3}));
    EXPECT_EQ(run.registry.default_block().size(), 16u);

    run.step(0.0f, 2.0f);
    EXPECT_EQ(run.vec(VELOCITY, 1).z, 10.0f);
    // A script sets it on the instance: the next update uses the new value.
    SimulatorStateRef(run.states.data(), *def).set_vec4(kvl::idstring("acceleration"), {-3, 0, 0, 0});
    run.step(2.0f, 2.0f);
    EXPECT_EQ(run.vec(VELOCITY, 1).x, -6.0f);
    EXPECT_EQ(run.vec(VELOCITY, 1).z, 10.0f);
}

TEST(WindAccelerationSimulator, DragsTowardTheWindUnlessOffOrOutrun) {
    // Mass 1 and radius 10 cm: k = 0.1² × 314 = 3.14. A steady wind of
    // 500 cm/s along x against a still particle: r = (5, 0, 0) m/s,
    // f = 0.3 × 5 × r = 7.5, v = 7.5 × 3.14 × 0.1 = 2.355 cm/s.
    struct Row {
        bool enabled;
        float start_vx;
        float end_vx;
    };
    const Row rows[] = {{true, 0.0f, 2.355f}, {false, 0.0f, 0.0f}, {true, 600.0f, 600.0f}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.enabled << " " << row.start_vx);
        SimulatorRun run(R"(<windacceleration mass="1" radius="10"/>)", 2);
        run.wind.enabled = row.enabled;
        run.wind.history.samples = {kvl::Vector3(500, 0, 0), kvl::Vector3(500, 0, 0)};
        for (int32_t i = 0; i < 2; ++i) {
            run.vec(POSITION, i) = {100.0f * static_cast<float>(i), 0, 0, 0};
            run.vec(VELOCITY, i).x = row.start_vx;
        }
        run.step(0.0f, 0.1f);
        for (int32_t i = 0; i < 2; ++i) {
            EXPECT_NEAR(run.vec(VELOCITY, i).x, row.end_vx, 1e-4f);
            EXPECT_EQ(run.vec(VELOCITY, i).y, 0.0f);
            EXPECT_EQ(run.vec(VELOCITY, i).w, 0.0f);
        }
    }
}

TEST(VelocityIntegrators, LocalIntegrationWritesLocalPositionAndGrowsTheBounds) {
    SimulatorRun run(R"(<velocityintegrator channel="local"/>)", 2);
    EXPECT_TRUE(run.has(LOCAL_POSITION));
    EXPECT_FALSE(run.has(POSITION));
    run.vec(LOCAL_POSITION, 0) = {1, 2, 3, 0};
    run.vec(VELOCITY, 0) = {10, 0, 0, 0};
    run.vec(LOCAL_POSITION, 1) = {-1, -2, -3, 0};
    run.vec(VELOCITY, 1) = {0, 0, -10, 0};
    run.step(0.0f, 0.5f);
    EXPECT_EQ(run.vec(LOCAL_POSITION, 0).x, 6.0f);
    EXPECT_EQ(run.vec(LOCAL_POSITION, 1).z, -8.0f);
    EXPECT_EQ(run.bounds.min.x, -1.0f);
    EXPECT_EQ(run.bounds.max.x, 6.0f);
    EXPECT_EQ(run.bounds.min.z, -8.0f);
    EXPECT_EQ(run.bounds.max.z, 3.0f);
}

TEST(VelocityIntegrators, ScaledIntegrationFollowsItsCurve) {
    const std::string keys = R"(<scale_keys><k t="0" v="0"/><k t="1" v="1"/></scale_keys>)";
    // By effect time: half the velocity at 0.5, all of it from 1 on.
    struct Row {
        float time;
        float moved;
    };
    for (const Row& row : {Row{0.5f, 5.0f}, Row{1.0f, 10.0f}, Row{3.0f, 10.0f}, Row{-1.0f, 0.0f}}) {
        SCOPED_TRACE(row.time);
        SimulatorRun run(R"(<scaledvelocityintegrator channel="world">)" + keys + "</scaledvelocityintegrator>", 2);
        run.vec(VELOCITY, 0) = {10, 0, 0, 0};
        run.vec(VELOCITY, 1) = {0, 20, 0, 0};
        run.step(row.time, 1.0f);
        EXPECT_FLOAT_EQ(run.vec(POSITION, 0).x, row.moved);
        EXPECT_FLOAT_EQ(run.vec(POSITION, 1).y, 2.0f * row.moved);
        EXPECT_TRUE(run.bounds.valid());
    }
    // By each particle's age instead.
    SimulatorRun run(R"(<scaledvelocityintegrator channel="world" per_particle_age="true">)" + keys +
                         "</scaledvelocityintegrator>",
                     2);
    ASSERT_EQ(run.pattern.back().component, AGE);
    run.scalar(AGE, 0) = 0.25f;
    run.scalar(AGE, 1) = 1.5f;
    run.vec(VELOCITY, 0) = {10, 0, 0, 0};
    run.vec(VELOCITY, 1) = {10, 0, 0, 0};
    run.step(0.0f, 1.0f);
    EXPECT_FLOAT_EQ(run.vec(POSITION, 0).x, 2.5f);
    EXPECT_FLOAT_EQ(run.vec(POSITION, 1).x, 10.0f);
}

TEST(RotationSimulators, AnglesIntegrateTheirVelocity) {
    SimulatorRun run("<anglevelocityintegrator/>", 2);
    run.scalar(ANGLE, 1) = 1.0f;
    run.scalar(ANGLE_VELOCITY, 1) = 2.0f;
    run.step(0.0f, 0.25f);
    EXPECT_EQ(run.scalar(ANGLE, 0), 0.0f);
    EXPECT_EQ(run.scalar(ANGLE, 1), 1.5f);
}

TEST(RotationSimulators, ZTurnsTowardTheFlightDirectionByAtMostTheSpeed) {
    // 300°/s for 0.1 s at 3.14/180 per degree: m = 0.52333 rad. The z axis is
    // a right angle from the direction (1, 0, 0), so the turn axis
    // z × d = (0, 1, 0) is whole and z becomes (sin m, 0, cos m). At 1000°/s
    // the right angle is reached in one step: z = (1, 0, 0).
    struct Row {
        const char* degrees;
        float velocity[3];
        float z[3];
    };
    const float m = 300.0f * 0.017444445f * 0.1f;
    const Row rows[] = {
        {"300", {0, 0, 0}, {std::sin(m), 0, std::cos(m)}},
        {"1000", {0, 0, 0}, {1, 0, 0}},
        {"300", {7, 0, 0}, {std::sin(m), 0, std::cos(m)}},
        // Already along the flight: no turn at all.
        {"300", {0, 0, 5}, {0, 0, 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.degrees << " " << row.velocity[0] << " " << row.velocity[2]);
        SimulatorRun run(std::string(R"(<rotationbyvelocity velocity=")") + row.degrees + R"("/>)", 1);
        run.vec(WORLD_ROTATION, 0) = {0, 0, 0, 1};
        run.vec(VELOCITY, 0) = {row.velocity[0], row.velocity[1], row.velocity[2], 0};
        run.step(0.0f, 0.1f);
        const Vec4& q = run.vec(WORLD_ROTATION, 0);
        const kvl::Matrix4 turned = kvl::GQuat(q.x, q.y, q.z, q.w).to_matrix();
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(turned.m[2][c], row.z[c], 1e-5f) << c;
        // The y axis stays put: the turn is about it.
        EXPECT_NEAR(turned.m[1][1], 1.0f, 1e-5f);
    }
}

TEST(MotionSimulators, MissingOrUnsoundParametersFailAtConfigure) {
    struct Row {
        const char* children;
        const char* message;
    };
    const Row rows[] = {
        {R"(<constantacceleration acceleration="1 0 0"/>)", "Missing relative parameter"},
        {R"(<variableacceleration name="a"/>)", "Missing relative parameter"},
        {R"(<windacceleration radius="1"/>)", "Missing mass parameter for wind acceleration"},
        {R"(<windacceleration mass="1"/>)", "Missing radius parameter for wind acceleration"},
        {R"(<windacceleration mass="0" radius="1"/>)", "Mass must be above 0 in wind acceleration"},
        {R"(<windacceleration mass="-2" radius="1"/>)", "Mass must be above 0 in wind acceleration"},
        {"<velocityintegrator/>", "Missing channel parameter for velocity integrator"},
        {"<scaledvelocityintegrator/>", "Missing channel parameter for scaled velocity integrator"},
        {R"(<scaledvelocityintegrator channel="world"/>)", "Failed finding keys for name scale_keys"},
        {"<rotationbyvelocity/>", "Missing angle velocity in rotationbyvelocity"},
        {R"(<constantacceleration relative="world"/><velocityintegrator/>)",
         "Missing channel parameter for velocity integrator"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.children);
        CreationContext context;
        const kvl::Node element = parse(std::string("<simulatorstack>") + row.children + "</simulatorstack>");
        EXPECT_THAT(kvl_test::error_text([&] { create_simulator(element, context); }), HasSubstr(row.message));
    }
}

TEST(MotionSimulators, TheRegistryFusesAccelerationWithIntegrationInThatOrderOnly) {
    struct Row {
        const char* children;
        const char* type_name;
        std::vector<std::pair<Accessor::Access, Channel>> accesses;
    };
    const Row rows[] = {
        {R"(<constantacceleration relative="world"/><velocityintegrator channel="world"/>)",
         "ConstantAcceleration<VelocityIntegrator<>>",
         {{Accessor::READ_WRITE, VELOCITY}, {Accessor::READ, VELOCITY}, {Accessor::READ_WRITE, POSITION}}},
        {R"(<velocityintegrator channel="world"/><constantacceleration relative="world"/>)",
         "[STACK]:VelocityIntegrator<> + ConstantAcceleration<>",
         {{Accessor::READ, VELOCITY}, {Accessor::READ_WRITE, POSITION}, {Accessor::READ_WRITE, VELOCITY}}},
        {R"(<windacceleration mass="1" radius="1"/><anglevelocityintegrator/><rotationbyvelocity velocity="1"/>)",
         "[STACK]:WindAcceleration<> + AngleVelocityIntegrator<> + RotationByVelocity<>",
         {{Accessor::READ, POSITION},
          {Accessor::READ_WRITE, VELOCITY},
          {Accessor::READ, ANGLE_VELOCITY},
          {Accessor::READ_WRITE, ANGLE},
          {Accessor::READ, VELOCITY},
          {Accessor::READ_WRITE, WORLD_ROTATION}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.children);
        CreationContext context;
        const auto op = create_simulator(parse(std::string("<simulatorstack>") + row.children + "</simulatorstack>"),
                                         context);
        EXPECT_EQ(op->type_name(), row.type_name);
        AccessPattern pattern;
        op->declare_access(pattern);
        ASSERT_EQ(pattern.size(), row.accesses.size());
        for (size_t i = 0; i < pattern.size(); ++i) {
            EXPECT_EQ(pattern[i].access, row.accesses[i].first) << i;
            EXPECT_EQ(pattern[i].component, row.accesses[i].second) << i;
        }
    }
}

} // namespace
} // namespace motion_simulators_test
} // namespace effects_tng
