// What simulators share: bounds grown lane by lane, the state cursor over an
// atom mold's state registry, effect-frame transforms, the event names.
#include "particlesystem/simulators.h"

#include "failure_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

namespace effects_tng {
namespace {

using testing::HasSubstr;

TEST(SimulatorArgsParts, BoundsGrowLaneByLaneFromEmpty) {
    ParticleBounds bounds;
    EXPECT_FALSE(bounds.valid());
    bounds.grow({1, -2, 3, 0});
    EXPECT_TRUE(bounds.valid());
    bounds.grow({-4, 5, 2, 1});
    EXPECT_EQ(bounds.min.x, -4);
    EXPECT_EQ(bounds.min.y, -2);
    EXPECT_EQ(bounds.min.z, 2);
    EXPECT_EQ(bounds.min.w, 0);
    EXPECT_EQ(bounds.max.x, 1);
    EXPECT_EQ(bounds.max.y, 5);
    EXPECT_EQ(bounds.max.z, 3);
    EXPECT_EQ(bounds.max.w, 1);
}

TEST(SimulatorArgsParts, StatesAreTakenInDeclarationOrderAndNoFurther) {
    SimulatorStateRegistry registry;
    const float first = 7.0f;
    const float second[2] = {1.0f, 2.0f};
    registry.add_simulator_state(kvl::idstring("a"), &first, sizeof first, {});
    registry.add_simulator_state(kvl::idstring("b"), second, sizeof second, {});
    SimulatorStates states = SimulatorStates::copy(registry);
    const auto& defs = registry.simulator_state_defs();
    StateCursor cursor{states.data(), defs.data(), defs.data() + defs.size()};
    // Each state on its own 16-byte boundary: 0, then 16.
    EXPECT_EQ(take_state(cursor), states.data());
    EXPECT_EQ(take_state(cursor), states.data() + 16);
    float read[2];
    std::memcpy(read, states.data() + 16, sizeof read);
    EXPECT_EQ(read[1], 2.0f);
    EXPECT_THAT(kvl_test::error_text([&] { take_state(cursor); }),
                HasSubstr("Simulator took a state it did not declare"));
}

TEST(SimulatorArgsParts, PointsAndDirectionsGoThroughTheEffectFrame) {
    SpawnFrame frame;
    frame.origin[0] = 100;
    frame.origin[1] = 200;
    frame.origin[2] = 300;
    // A quarter turn about z: x goes to y, y to −x.
    frame.rotation = kvl::Matrix4::identity();
    frame.rotation.m[0][0] = 0;
    frame.rotation.m[0][1] = 1;
    frame.rotation.m[1][0] = -1;
    frame.rotation.m[1][1] = 0;
    const Vec4 p = frame_point(frame, {1, 2, 3, 0});
    EXPECT_EQ(p.x, 98);
    EXPECT_EQ(p.y, 201);
    EXPECT_EQ(p.z, 303);
    EXPECT_EQ(p.w, 1);
    const Vec4 d = frame_direction(frame, {1, 2, 3, 0});
    EXPECT_EQ(d.x, -2);
    EXPECT_EQ(d.y, 1);
    EXPECT_EQ(d.z, 3);
    EXPECT_EQ(d.w, 1);
}

TEST(SimulatorArgsParts, EventsStartUnassignedWithTheirNames) {
    const ParticleEvent event;
    EXPECT_EQ(event.effect, -1);
    EXPECT_EQ(event.rotation[3], 1.0f);
    EXPECT_EQ(teleport_event_name().to_string(), "teleport");
    EXPECT_EQ(tick_event_name().to_string(), "tick");
    EXPECT_EQ(collision_event_name().to_string(), "collision");
    EXPECT_EQ(particle_collision_event_name().to_string(), "particleparticle_collision");
}

} // namespace
} // namespace effects_tng
