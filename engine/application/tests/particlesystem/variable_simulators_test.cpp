// Size and opacity from effect variables, ticks, interval velocities, the
// world transform and the trail history, built from XML through the
// simulator registry and run over real blocks. Expected values are worked
// out by hand from the scene's numbers and the generator's sequence.
#include "operator_runs.h"

#include "particlesystem/random_unit.h"
#include "particlesystem/variable_simulators.h"

#include "failure_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace effects_tng {
namespace variable_simulators_test {
namespace {

using operator_runs::SimulatorRun;
using testing::HasSubstr;

TEST(VariableSimulators, SizeAndOpacityFollowTheirEffectVariables) {
    SimulatorRun run(R"(<variablesize name="grow" size="3 4"/><variableopacity name="fade" opacity="0.5"/>)", 2);
    const SimulatorStateDef* size = run.registry.find(kvl::idstring("grow"));
    const SimulatorStateDef* opacity = run.registry.find(kvl::idstring("fade"));
    ASSERT_NE(size, nullptr);
    ASSERT_NE(opacity, nullptr);
    EXPECT_EQ(size->_lookup.at(kvl::idstring("size")), (VariableLookup::OffsetType{0u, 2}));
    EXPECT_EQ(opacity->_lookup.at(kvl::idstring("opacity")), (VariableLookup::OffsetType{0u, 1}));
    EXPECT_EQ(opacity->offset, 16u);
    run.scalar(OPACITY, 1) = 0.9f;
    run.step(0.0f, 0.1f);
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(run.scalar(SIZE, i), 3.0f);
        EXPECT_EQ((&run.scalar(SIZE, i))[1], 4.0f);
        EXPECT_EQ(run.scalar(OPACITY, i), 0.5f);
    }
    SimulatorStateRef(run.states.data(), *size).set_vector2(kvl::idstring("size"), kvl::Vector2(7.0f, 8.0f));
    SimulatorStateRef(run.states.data(), *opacity).set_float(kvl::idstring("opacity"), 0.25f);
    run.step(0.1f, 0.1f);
    EXPECT_EQ(run.scalar(SIZE, 1), 7.0f);
    EXPECT_EQ((&run.scalar(SIZE, 1))[1], 8.0f);
    EXPECT_EQ(run.scalar(OPACITY, 1), 0.25f);
}

TEST(EventTickSimulator, OneTickPerUpdateStrictlyAfterThePeriod) {
    // Frequency 10: a period of 0.1 s.
    struct Row {
        float dts[3];
        size_t ticks[3];
        float timer;
    };
    const Row rows[] = {
        // 0.25 s: one tick, not two, 0.05 s kept.
        {{0.25f, 0.0f, 0.0f}, {1, 1, 1}, 0.05f},
        // Exactly 0.1 s: none; the next 0.1 s: one.
        {{0.1f, 0.1f, 0.0f}, {0, 1, 1}, 0.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.dts[0]);
        SimulatorRun run(R"(<eventtick frequency="10" use_velocity="true" use_rotation="false"/>)", 1);
        run.vec(POSITION, 0) = {1, 2, 3, 0};
        run.vec(VELOCITY, 0) = {4, 5, 6, 0};
        float t = 0.0f;
        for (int k = 0; k < 3; ++k) {
            run.step(t, row.dts[k]);
            t += row.dts[k];
            EXPECT_EQ(run.events.size(), row.ticks[k]) << k;
        }
        EXPECT_NEAR(run.state<float>(), row.timer, 1e-6f);
        const ParticleEvent& e = run.events[0];
        EXPECT_EQ(e.name, kvl::idstring("tick"));
        EXPECT_EQ(e.position[2], 3.0f);
        EXPECT_EQ(e.velocity[1], 5.0f);
        EXPECT_EQ(e.rotation[3], 1.0f);
    }
    // With rotation and without velocity.
    SimulatorRun run(R"(<eventtick frequency="10" use_velocity="false" use_rotation="true"/>)", 2);
    ASSERT_EQ(run.pattern.size(), 2u);
    EXPECT_EQ(run.pattern[1].component, WORLD_ROTATION);
    run.vec(WORLD_ROTATION, 1) = {0, 0, 1, 0};
    run.step(0.0f, 0.5f);
    ASSERT_EQ(run.events.size(), 2u);
    EXPECT_EQ(run.events[1].particle, 1);
    EXPECT_EQ(run.events[1].rotation[2], 1.0f);
    EXPECT_EQ(run.events[1].rotation[3], 0.0f);
    EXPECT_EQ(run.events[1].velocity[0], 0.0f);
}

TEST(EventTickSimulator, JitterShiftsTheTimerByOneDraw) {
    random_reset_for_tests();
    SimulatorRun run(R"(<eventtick frequency="4" use_velocity="false" use_rotation="false" jitter="0.5"/>)", 1);
    run.step(0.0f, 0.375f);
    operator_runs::HandDraws hand;
    EXPECT_NEAR(run.state<float>(), 0.125f + hand.between(-0.5f, 0.5f), 1e-6f);
    random_reset_for_tests();
}

TEST(IntervalRandomVelocitySimulator, NewVelocitiesEachIntervalPlusTheEffects) {
    struct Row {
        const char* relative;
        float expected[3];
    };
    // The effect turned a quarter about z and moving with (50, 0, 0).
    const Row rows[] = {{"world", {50, 0, 100}}, {"effect", {50, 0, 100}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.relative);
        SimulatorRun run(std::string(R"(<intervalrandomvelocity frequency="2" min="0 0 100" max="0 0 100" relative=")") +
                             row.relative + "\"/>",
                         3);
        run.frame = operator_runs::quarter_turn_frame();
        run.frame.velocity[0] = 50.0f;
        run.vec(VELOCITY, 2) = {1, 1, 1, 0};
        run.step(0.0f, 0.25f);
        EXPECT_EQ(run.vec(VELOCITY, 2).x, 1.0f);
        run.step(0.25f, 0.5f);
        for (int32_t i = 0; i < 3; ++i) {
            EXPECT_FLOAT_EQ(run.vec(VELOCITY, i).x, row.expected[0]);
            EXPECT_FLOAT_EQ(run.vec(VELOCITY, i).y, row.expected[1]);
            EXPECT_FLOAT_EQ(run.vec(VELOCITY, i).z, row.expected[2]);
        }
        EXPECT_NEAR(run.state<float>(), 0.25f, 1e-6f);
    }
    // A box along x turns with the effect: z, y, x drawn per record.
    random_reset_for_tests();
    SimulatorRun run(R"(<intervalrandomvelocity frequency="1" min="0 0 0" max="10 0 0" relative="effect"/>)", 2);
    run.frame = operator_runs::quarter_turn_frame();
    run.step(0.0f, 2.0f);
    operator_runs::HandDraws hand;
    for (int32_t i = 0; i < 2; ++i) {
        hand.unit();
        hand.unit();
        const float x = hand.between(0.0f, 10.0f);
        EXPECT_FLOAT_EQ(run.vec(VELOCITY, i).y, x) << i;
        EXPECT_EQ(run.vec(VELOCITY, i).x, 0.0f) << i;
    }
    random_reset_for_tests();
}

TEST(WorldTransformSimulator, PlacesLocalPositionsAndTurnsRotations) {
    // (100, 0, 0) in an effect at (0, 0, 50) turned 90° about z: (0, 100, 50).
    SimulatorRun run(R"(<worldtransform transform_rotations="true"/>)", 1);
    run.frame = operator_runs::quarter_turn_frame();
    run.frame.origin[2] = 50.0f;
    run.vec(LOCAL_POSITION, 0) = {100, 0, 0, 0};
    run.vec(ROTATION, 0) = {0, 0, 0, 1};
    run.step(0.0f, 0.1f);
    EXPECT_NEAR(run.vec(POSITION, 0).x, 0.0f, 1e-5f);
    EXPECT_EQ(run.vec(POSITION, 0).y, 100.0f);
    EXPECT_EQ(run.vec(POSITION, 0).z, 50.0f);
    EXPECT_EQ(run.bounds.max.y, 100.0f);
    // The identity turned a quarter about z: (0, 0, ±sin 45°, ±cos 45°).
    const Vec4& q = run.vec(WORLD_ROTATION, 0);
    EXPECT_NEAR(std::fabs(q.z), 0.70710677f, 1e-5f);
    EXPECT_NEAR(std::fabs(q.w), 0.70710677f, 1e-5f);
    EXPECT_NEAR(q.x, 0.0f, 1e-6f);

    // Only exactly "true" turns rotations: no rotation channels otherwise.
    for (const char* xml : {R"(<worldtransform transform_rotations="1"/>)", "<worldtransform/>"}) {
        SimulatorRun plain(xml, 1);
        EXPECT_FALSE(plain.has(ROTATION)) << xml;
        EXPECT_FALSE(plain.has(WORLD_ROTATION)) << xml;
    }
}

TEST(TrailSimulator, TimeModeShiftsAllRecordsAtEachSample) {
    // Size 3 at 2 samples per second: samples after 0.75 s and 1.5 s (0.25
    // kept each time, then 0.5: not strictly past), then again at 2.25 s.
    SimulatorRun run(R"(<trail size="3" frequency="2"/>)", 2);
    const float xs[] = {1, 2, 3, 4};
    const float dts[] = {0.75f, 0.25f, 0.5f, 0.75f};
    float t = 0.0f;
    for (int k = 0; k < 4; ++k) {
        for (int32_t i = 0; i < 2; ++i) {
            run.vec(POSITION, i) = {xs[k], static_cast<float>(i), 0, 0};
            run.vec(WORLD_ROTATION, i) = {0, 0, 0, xs[k]};
        }
        run.step(t, dts[k]);
        t += dts[k];
    }
    // Samples of 1, 3 and 4: newest in slot 0.
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(run.vec(POSITION0, i).x, 4.0f);
        EXPECT_EQ(run.vec(POSITION1, i).x, 3.0f);
        EXPECT_EQ(run.vec(POSITION2, i).x, 1.0f);
        EXPECT_EQ(run.vec(POSITION2, i).y, static_cast<float>(i));
        EXPECT_EQ(run.vec(WORLD_ROTATION0, i).w, 4.0f);
        EXPECT_EQ(run.vec(WORLD_ROTATION2, i).w, 1.0f);
    }
    EXPECT_NEAR(run.state<float>(), 0.25f, 1e-6f);
}

TEST(TrailSimulator, DistanceModeShiftsOnlyRecordsThatMovedFarEnough) {
    SimulatorRun run(R"(<trail size="2" mode="distance" distance="10"/>)", 2);
    for (int32_t i = 0; i < 2; ++i)
        run.vec(POSITION1, i) = {-1, -1, -1, 0};
    // Record 0 moved 8 cm since its sample at the origin, record 1 12 cm.
    run.vec(POSITION, 0) = {8, 0, 0, 0};
    run.vec(POSITION, 1) = {0, 12, 0, 0};
    run.step(0.0f, 0.1f);
    EXPECT_EQ(run.vec(POSITION0, 0).x, 0.0f);
    EXPECT_EQ(run.vec(POSITION1, 0).x, -1.0f);
    EXPECT_EQ(run.vec(POSITION0, 1).y, 12.0f);
    EXPECT_EQ(run.vec(POSITION1, 1).y, 0.0f);
}

TEST(TrailSimulator, SizeIsClampedAndBelowOneRefused) {
    SimulatorRun big(R"(<trail size="30"/>)", 1);
    EXPECT_TRUE(big.has(POSITION20));
    EXPECT_TRUE(big.has(WORLD_ROTATION20));
    EXPECT_EQ(big.pattern.size(), 2u + 2u * 21u);
    SimulatorRun plain("<trail/>", 1);
    EXPECT_EQ(plain.pattern.size(), 4u);
    for (const char* xml : {R"(<trail size="0"/>)", R"(<trail size="-3"/>)"}) {
        SCOPED_TRACE(xml);
        EXPECT_THAT(kvl_test::failure_of([&] { SimulatorRun run(xml, 1); }),
                    HasSubstr("Trail size must be at least 1"));
    }
}

TEST(VariableSimulators, ConfigureFailures) {
    const std::pair<const char*, const char*> rows[] = {
        {R"(<variablesize size="1 1"/>)", "Missing name for variable size"},
        {R"(<variablesize name="a"/>)", "Missing size for variable size"},
        {R"(<variableopacity opacity="1"/>)", "Missing name for variable opacity"},
        {R"(<variableopacity name="a"/>)", "Missing opacity for variable opacity"},
        {R"(<eventtick use_velocity="true" use_rotation="true"/>)", "Missing frequency parameter for event ticker"},
        {R"(<eventtick frequency="1" use_rotation="true"/>)", "Missing use velocity parameter for event ticker"},
        {R"(<eventtick frequency="1" use_velocity="true"/>)", "Missing use rotation parameter for event ticker"},
        {R"(<intervalrandomvelocity min="0 0 0" max="0 0 0" relative="world"/>)",
         "Missing frequency parameter for interval random velocity"},
        {R"(<intervalrandomvelocity frequency="1" max="0 0 0" relative="world"/>)",
         "Missing min for interval random velocity"},
        {R"(<intervalrandomvelocity frequency="1" min="0 0 0" relative="world"/>)",
         "Missing max for interval random velocity"},
        {R"(<intervalrandomvelocity frequency="1" min="0 0 0" max="0 0 0"/>)", "Missing relative parameter"},
    };
    for (const auto& [xml, message] : rows) {
        SCOPED_TRACE(xml);
        EXPECT_THAT(kvl_test::failure_of([&xml = xml] { SimulatorRun run(xml, 1); }), HasSubstr(message));
    }
}

} // namespace
} // namespace variable_simulators_test
} // namespace effects_tng
