// The teleporter, the ager and their fused chain with the velocity
// integrator, built from XML through the simulator registry and run over
// real blocks: counts and emission points by time and by distance worked out
// by hand from the path the effect travelled, the effect frame, the cyclic
// index, events, the state and its effect variable, and the configure
// failures.
#include "operator_runs.h"

#include "particlesystem/random_unit.h"
#include "particlesystem/teleporter.h"

#include "failure_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace effects_tng {
namespace teleporter_test {
namespace {

using operator_runs::SimulatorRun;
using testing::HasSubstr;

// Re-emits at the emission point itself (a box of one point), along +z at
// 10 cm/s.
std::string teleporter(const std::string& attributes) {
    return "<teleporter " + attributes +
           R"(><box min="0 0 0" max="0 0 0" min_normal="0 0 1" max_normal="0 0 1"/>)"
           R"(<normal min_velocity="10" max_velocity="10"/></teleporter>)";
}

void set_origin(SimulatorRun& run, float x, float y, float z) {
    run.frame.origin[0] = x;
    run.frame.origin[1] = y;
    run.frame.origin[2] = z;
}

// Ages of 5 mark the records not re-emitted.
void age_all(SimulatorRun& run, int32_t count) {
    for (int32_t i = 0; i < count; ++i)
        run.scalar(AGE, i) = 5.0f;
}

TEST(TeleporterSimulator, TimeTriggerCountsIntervalsAndSpreadsAlongThePath) {
    // Lifetime 1 over 8 records: an interval of 0.125 s. A first update of
    // 0.0625 s at the origin emits none; the effect then moves to x = 100
    // and 0.25 s pass: timer 0.3125, n = 2, path velocity −100 / 0.3125 =
    // −320 along x, a step of −40 cm between emissions, 0.0625 s left over.
    struct Row {
        const char* current;
        int32_t cap;
        int32_t emitted;
        float first_x;
    };
    const Row rows[] = {{"true", 2, 2, 100.0f}, {"false", 2, 2, 80.0f}, {"true", 1, 1, 100.0f}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.current << " cap " << row.cap);
        SimulatorRun run(teleporter(std::string(R"(lifetime_input="constant" particle_lifetime="1" current_position=")") +
                                    row.current + "\" teleport_cap=\"" + std::to_string(row.cap) + "\""),
                         8);
        age_all(run, 8);
        run.step(0.0f, 0.0625f);
        EXPECT_EQ(run.scalar(AGE, 0), 5.0f);
        set_origin(run, 100.0f, 0.0f, 0.0f);
        run.step(0.0625f, 0.25f);
        const TeleporterState& s = run.state<TeleporterState>();
        // The timer loses all due intervals, whatever the cap let through.
        EXPECT_FLOAT_EQ(s.timer, 0.0625f);
        EXPECT_EQ(s.index, row.emitted);
        EXPECT_FLOAT_EQ(s.last_position.x, row.first_x);
        for (int32_t i = 0; i < 8; ++i) {
            if (i < row.emitted) {
                EXPECT_EQ(run.scalar(AGE, i), 0.0f) << i;
                EXPECT_FLOAT_EQ(run.vec(POSITION, i).x, row.first_x - 40.0f * static_cast<float>(i)) << i;
                EXPECT_NEAR(run.vec(VELOCITY, i).z, 10.0f, 10.0f * 4e-4f) << i;
            } else {
                EXPECT_EQ(run.scalar(AGE, i), 5.0f) << i;
            }
        }
    }
}

TEST(TeleporterSimulator, FirstUpdateOfLifetimeOneOverTenRecords) {
    SimulatorRun run(teleporter(R"(lifetime_input="constant" particle_lifetime="1" teleport_cap="5")"), 10);
    run.step(0.0f, 0.25f);
    const TeleporterState& s = run.state<TeleporterState>();
    EXPECT_EQ(s.index, 2);
    EXPECT_NEAR(s.timer, 0.05f, 1e-6f);
}

TEST(TeleporterSimulator, DistanceTriggerEmitsOnePerDistanceFromTheRightPoint) {
    // 10 cm apart, at most 2, after the effect moved 25 cm along x: n = 2,
    // 2.5 − 2 of a step left over.
    struct Row {
        const char* current;
        float first_x;
    };
    const Row rows[] = {{"true", 25.0f}, {"false", 20.0f}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.current);
        SimulatorRun run(teleporter(std::string(R"(trigger_teleport="distance" teleport_dist="10" teleport_cap="2")"
                                                R"( current_position=")") +
                                    row.current + "\""),
                         4);
        age_all(run, 4);
        run.step(0.0f, 0.1f);
        EXPECT_EQ(run.state<TeleporterState>().index, 0);
        set_origin(run, 25.0f, 0.0f, 0.0f);
        run.step(0.1f, 0.1f);
        const TeleporterState& s = run.state<TeleporterState>();
        EXPECT_EQ(s.index, 2);
        EXPECT_FLOAT_EQ(s.last_position.x, row.first_x);
        EXPECT_FLOAT_EQ(run.vec(POSITION, 0).x, row.first_x);
        EXPECT_FLOAT_EQ(run.vec(POSITION, 1).x, row.first_x - 10.0f);
        EXPECT_EQ(run.scalar(AGE, 2), 5.0f);
        // 5 cm more: 5 cm from the last emission point at the origin, none;
        // 10 cm from the one 5 cm back, one.
        set_origin(run, 30.0f, 0.0f, 0.0f);
        run.step(0.2f, 0.1f);
        EXPECT_EQ(run.state<TeleporterState>().index, row.first_x == 25.0f ? 2 : 3);
    }
}

TEST(TeleporterSimulator, ABlockWithoutRecordsEmitsNothing) {
    for (const char* trigger : {R"(trigger_teleport="distance" teleport_dist="10" teleport_cap="3")",
                                R"(lifetime_input="constant" particle_lifetime="1" teleport_cap="3")"}) {
        SCOPED_TRACE(trigger);
        SimulatorRun run(teleporter(trigger), 0);
        run.step(0.0f, 0.5f);
        set_origin(run, 100.0f, 0.0f, 0.0f);
        run.step(0.5f, 0.5f);
        EXPECT_EQ(run.state<TeleporterState>().index, 0);
        EXPECT_TRUE(run.events.empty());
    }
}

TEST(TeleporterSimulator, TheIndexWrapsAndEventsNameEachReEmission) {
    // Lifetime 3 over 3 records: one per second; 2 s per update.
    SimulatorRun run(teleporter(R"(lifetime_input="constant" particle_lifetime="3" teleport_cap="5")"
                                R"( teleport_event="true")"),
                     3);
    set_origin(run, 1.0f, 2.0f, 3.0f);
    run.step(0.0f, 2.0f);
    run.step(2.0f, 2.0f);
    ASSERT_EQ(run.events.size(), 4u);
    const int32_t expected[] = {0, 1, 2, 0};
    for (size_t e = 0; e < 4; ++e) {
        const ParticleEvent& event = run.events[e];
        EXPECT_EQ(event.particle, expected[e]);
        EXPECT_EQ(event.name, kvl::idstring("teleport"));
        EXPECT_EQ(event.effect, -1);
        EXPECT_FLOAT_EQ(event.position[0], 1.0f);
        EXPECT_FLOAT_EQ(event.position[1], 2.0f);
        EXPECT_FLOAT_EQ(event.position[2], 3.0f);
        EXPECT_EQ(event.rotation[3], 1.0f);
        EXPECT_EQ(event.velocity[2], 0.0f);
    }
    EXPECT_EQ(run.state<TeleporterState>().index, 1);
}

TEST(TeleporterSimulator, PlacesThroughTheEffectFrameUnlessLocal) {
    // A box of the one point (10, 0, 0) with zero normals: they emit along
    // (0, 1, 0). A quarter turn about z takes x to y and y to −x.
    const std::string parts = R"(><box min="10 0 0" max="10 0 0" min_normal="0 0 0" max_normal="0 0 0"/>)"
                              R"(<normal min_velocity="50" max_velocity="50"/></teleporter>)";
    struct Row {
        const char* channel;
        Channel position;
        float at[3];
        float velocity[3];
    };
    const Row rows[] = {{"world", POSITION, {5, 10, 0}, {-50, 0, 0}},
                        {"local", LOCAL_POSITION, {10, 0, 0}, {0, 50, 0}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.channel);
        SimulatorRun run(std::string(R"(<teleporter lifetime_input="constant" particle_lifetime="1" channel=")") +
                             row.channel + "\"" + parts,
                         1);
        run.frame = operator_runs::quarter_turn_frame();
        set_origin(run, 5.0f, 0.0f, 0.0f);
        run.step(0.0f, 1.5f);
        EXPECT_TRUE(run.has(row.position));
        const Vec4& at = run.vec(row.position, 0);
        const Vec4& v = run.vec(VELOCITY, 0);
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR((&at.x)[c], row.at[c], 1e-4f) << c;
            EXPECT_NEAR((&v.x)[c], row.velocity[c], 50.0f * 4e-4f) << c;
        }
    }
}

TEST(TeleporterSimulator, StateAndItsLifetimeVariable) {
    SimulatorRun run(teleporter(R"(name="jet" lifetime_input="constant" particle_lifetime="4" teleport_cap="9")"), 4);
    age_all(run, 4);
    const SimulatorStateDef* def = run.registry.find(kvl::idstring("jet"));
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->_lookup.at(kvl::idstring("particle_lifetime")), (VariableLookup::OffsetType{8u, 1}));
    EXPECT_EQ(run.registry.default_block().size(), 32u);
    EXPECT_EQ(run.state<TeleporterState>().timer, -1.0f);
    EXPECT_EQ(run.state<TeleporterState>().particle_lifetime, 4.0f);
    // One interval is 1 s: none in 0.5 s; at a lifetime of 1 (a quarter
    // second per record) the next 0.5 s make 1 s of four intervals.
    run.step(0.0f, 0.5f);
    EXPECT_EQ(run.state<TeleporterState>().index, 0);
    SimulatorStateRef(run.states.data(), *def).set_float(kvl::idstring("particle_lifetime"), 1.0f);
    run.step(0.5f, 0.5f);
    EXPECT_EQ(run.state<TeleporterState>().index, 0);
    EXPECT_EQ(run.scalar(AGE, 3), 0.0f);
    EXPECT_NEAR(run.state<TeleporterState>().timer, 0.0f, 1e-6f);
}

TEST(TeleporterSimulator, ConfigureFailures) {
    const std::string parts = R"(<circle radius="1"/><normal min_velocity="1" max_velocity="2"/>)";
    struct Row {
        std::string xml;
        const char* message;
    };
    const Row rows[] = {
        {R"(<teleporter lifetime_input="channel">)" + parts + "</teleporter>",
         "Cannot use channel input mode for teleporter"},
        {R"(<teleporter lifetime_input="often">)" + parts + "</teleporter>", "Unrecognized input mode often"},
        {"<teleporter>" + parts + "</teleporter>", "Missing lifetime input mode for teleporter"},
        {R"(<teleporter lifetime_input="constant">)" + parts + "</teleporter>",
         "Missing lifetime parameter for teleporter"},
        {R"(<teleporter lifetime_input="constant" particle_lifetime="0">)" + parts + "</teleporter>", "Zero lifetime"},
        {R"(<teleporter lifetime_input="keys">)" + parts + "</teleporter>", "Failed finding keys for name lifetime_keys"},
        {R"(<teleporter trigger_teleport="distance">)" + parts + "</teleporter>",
         "Missing teleport dist for teleporter"},
        {R"(<teleporter trigger_teleport="distance" teleport_dist="5"><circle radius="1"/><circle radius="2"/>)"
         R"(<normal min_velocity="1" max_velocity="2"/></teleporter>)",
         "Duplicate surface positioner"},
        {R"(<teleporter trigger_teleport="distance" teleport_dist="5"><circle radius="1"/><box min="0 0 0" max="1 1 1"/>)"
         R"(<normal min_velocity="1" max_velocity="2"/></teleporter>)",
         "Duplicate surface positioner"},
        {R"(<teleporter trigger_teleport="distance" teleport_dist="5"><circle radius="1"/></teleporter>)",
         "Missing surface positioner or velocity initializer"},
        {R"(<teleporter trigger_teleport="distance" teleport_dist="5"><circle/><normal min_velocity="1" max_velocity="2"/></teleporter>)",
         "Missing radius for circle initializer"},
        {R"(<teleporter trigger_teleport="distance" teleport_dist="5"><box max="1 1 1"/><normal min_velocity="1" max_velocity="2"/></teleporter>)",
         "Missing min for rectangle initializer"},
        {R"(<teleporter trigger_teleport="distance" teleport_dist="5"><circle radius="1"/><normal max_velocity="2"/></teleporter>)",
         "Missing min velocity for normal velocity initializer"},
        {R"(<teleporter trigger_teleport="distance" teleport_dist="5">)" + parts +
             R"(<random_rotation min="0 0 1" max="0 0 1" min_rot="0"/></teleporter>)",
         "Missing parameter in random rotation initializer"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.xml);
        EXPECT_THAT(kvl_test::failure_of([&] { SimulatorRun run(row.xml, 1); }), HasSubstr(row.message));
    }
    // Other tags are ignored; a rotation part adds the rotation channel.
    SimulatorRun run(R"(<teleporter trigger_teleport="distance" teleport_dist="5" channel="world"><spark/>)" + parts +
                         R"(<random_rotation min="0 0 1" max="0 0 1" min_rot="0" max_rot="0"/></teleporter>)",
                     1);
    const AccessPattern expected{{Accessor::READ_WRITE_SOME, POSITION},
                                 {Accessor::WRITE_SOME, VELOCITY},
                                 {Accessor::WRITE_SOME, AGE},
                                 {Accessor::WRITE_SOME, WORLD_ROTATION}};
    ASSERT_EQ(run.pattern.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(run.pattern[i].access, expected[i].access) << i;
        EXPECT_EQ(run.pattern[i].component, expected[i].component) << i;
    }
}

TEST(TeleporterSimulator, CircleDrawsAndRotationFollowTheGenerator) {
    // One re-emission: angle, radius, three normal draws, the speed, then
    // the rotation's direction z, y, x and spin.
    random_reset_for_tests();
    SimulatorRun run(R"(<teleporter lifetime_input="constant" particle_lifetime="1" channel="local">)"
                     R"(<circle radius="20"/><normal min_velocity="10" max_velocity="30"/>)"
                     R"(<random_rotation min="0 0 1" max="0 0 1" min_rot="1.5707964" max_rot="1.5707964"/>)"
                     R"(</teleporter>)",
                     1);
    run.step(0.0f, 1.5f);
    operator_runs::HandDraws hand;
    const float angle = hand.unit() * 6.28f;
    const float r = 20.0f * hand.unit();
    hand.unit();
    hand.unit();
    hand.unit();
    const float speed = hand.between(10.0f, 30.0f);
    const Vec4& at = run.vec(LOCAL_POSITION, 0);
    EXPECT_NEAR(at.x, r * std::cos(angle), 1e-4f);
    EXPECT_NEAR(at.y, r * std::sin(angle), 1e-4f);
    EXPECT_EQ(at.z, 0.0f);
    EXPECT_NEAR(run.vec(VELOCITY, 0).z, speed, speed * 4e-4f);
    // Straight up, then a quarter spin about z: (0, 0, sin π/4, cos π/4).
    const Vec4& q = run.vec(ROTATION, 0);
    EXPECT_NEAR(std::fabs(q.z), 0.70710677f, 1e-5f);
    EXPECT_NEAR(std::fabs(q.w), 0.70710677f, 1e-5f);
    random_reset_for_tests();
}

TEST(AgerSimulator, AgesAndTheFusedChainIntegratesAgesAndTeleports) {
    SimulatorRun ager("<ager/>", 3);
    ager.scalar(AGE, 1) = 2.0f;
    ager.step(0.0f, 0.25f);
    EXPECT_EQ(ager.scalar(AGE, 0), 0.25f);
    EXPECT_EQ(ager.scalar(AGE, 1), 2.25f);
    EXPECT_FALSE(ager.op->uses_world_collision());

    // Two integrators, one fused: the three-link first, then the plain one.
    SimulatorRun run(R"(<velocityintegrator channel="world"/><ager/>)" +
                         teleporter(R"(lifetime_input="constant" particle_lifetime="2")") +
                         R"(<velocityintegrator channel="world"/>)",
                     2);
    EXPECT_EQ(run.op->type_name(), "[STACK]:VelocityIntegrator<Ager<Teleporter<>>> + VelocityIntegrator<>");
    const AccessPattern expected{{Accessor::READ, VELOCITY},          {Accessor::READ_WRITE, POSITION},
                                 {Accessor::READ_WRITE, AGE},         {Accessor::READ_WRITE_SOME, POSITION},
                                 {Accessor::WRITE_SOME, VELOCITY},    {Accessor::WRITE_SOME, AGE},
                                 {Accessor::READ, VELOCITY},          {Accessor::READ_WRITE, POSITION}};
    ASSERT_EQ(run.pattern.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(run.pattern[i].access, expected[i].access) << i;
        EXPECT_EQ(run.pattern[i].component, expected[i].component) << i;
    }
    // Interval 1 s: the first 0.5 s integrate twice and age, no teleport;
    // the next second re-emits record 0 at the origin, then the plain
    // integrator moves it by 0.5 s of its new 10 cm/s.
    run.vec(VELOCITY, 0) = {4, 0, 0, 0};
    run.vec(VELOCITY, 1) = {0, 2, 0, 0};
    run.step(0.0f, 0.5f);
    EXPECT_FLOAT_EQ(run.vec(POSITION, 0).x, 4.0f);
    EXPECT_FLOAT_EQ(run.vec(POSITION, 1).y, 2.0f);
    EXPECT_EQ(run.scalar(AGE, 0), 0.5f);
    run.step(0.5f, 0.5f);
    EXPECT_EQ(run.scalar(AGE, 0), 0.0f);
    EXPECT_EQ(run.scalar(AGE, 1), 1.0f);
    EXPECT_NEAR(run.vec(POSITION, 0).z, 5.0f, 5.0f * 4e-4f);
    EXPECT_FLOAT_EQ(run.vec(POSITION, 0).x, 0.0f);
    EXPECT_FLOAT_EQ(run.vec(POSITION, 1).y, 4.0f);
}

} // namespace
} // namespace teleporter_test
} // namespace effects_tng
