// Echo placement: the echo object beside the listener at the drawn angle,
// its play queued for the time sound takes over the echo distance.
#include "../support/world_fixture.h"

#include "korvelx/utility/maths/shared_random.h"

namespace echo_test {

using openal_test::UpdatedInstance;
using openal_test::WorldFixture;

kvl::idstring id(const char* text) { return kvl::idstring(text); }

class EchoTest : public WorldFixture {
protected:
    // A "shot" instance registered with its own definition as owner.
    UpdatedInstance* shoot(openal::SoundObject& shot) {
        auto* instance = new UpdatedInstance;
        openal::SoundDefinition* definition = sound("fx", "shot");
        world->register_instance(&shot, instance, id("sfx"), definition, definition);
        return instance;
    }
};

// The environment's defaults: echo distance 500, echo gain 1.
constexpr float DELAY = 500.0f * 5.87734e-5f;

TEST_F(EchoTest, TheEchoIsPlacedAtTheDrawnAngleAndQueuedForItsDelay) {
    start_world();
    kvl::Object3D& ear = object_at({0, 0, 0});
    world->add_listener(&ear, nullptr, nullptr);
    openal::SoundObject& shot = sound("shot");
    shot.set_position({1000, 0, 0});
    kvl::set_random_state(0);
    step(3.0f);  // longer than the quiet time since any earlier echo

    UpdatedInstance* instance = shoot(shot);
    openal::SoundObject* echo = shot.echo_object(id("shot_echo"));
    ASSERT_NE(echo->definition(), nullptr);
    // Draws 0.23607 and 0.27857 from state 0: angle -(15 + 0.23607 * 15) degrees,
    // the direction (-1, 0) turned by it, 1500 away (1000 + 500, at most 1500).
    const kvl::Vector3 placed = echo->transform().translation();
    EXPECT_NEAR(placed.x, -1422.144f, 0.01f);
    EXPECT_NEAR(placed.y, -476.975f, 0.01f);
    EXPECT_EQ(placed.z, 0.0f);
    EXPECT_EQ(echo->get_control(id("gain_abs"), kvl::Sound::all_instances()), 1.0f);
    ASSERT_EQ(world->events().size(), 1u);
    EXPECT_NEAR(world->events().entries()[0].time_left, DELAY, 1e-7f);
    EXPECT_TRUE(world->events().entries()[0].event->refers_to(static_cast<kvl::Sound*>(echo)));
    EXPECT_TRUE(world->events().entries()[0].event->refers_to(static_cast<kvl::SoundInstance*>(instance)));
    EXPECT_TRUE(instance->echo_linked);
    EXPECT_EQ(instance->echo_instance, nullptr);
    EXPECT_NEAR(instance->echo_delay, DELAY, 1e-7f);

    // Fired on the next update; with nothing started the link stays pending.
    step(0.05f);
    EXPECT_EQ(world->events().size(), 0u);
}

TEST_F(EchoTest, TheAngleMovesOnlyAfterAQuietSpell) {
    start_world();
    kvl::Object3D& ear = object_at({0, 0, 0});
    world->add_listener(&ear, nullptr, nullptr);
    openal::SoundObject& shot = sound("shot");
    shot.set_position({0, 1000, 0});
    step(3.0f);
    shoot(shot);
    const float angle = device->echo_angle();
    const uint32_t state = kvl::random_state();
    step(1.0f);
    shoot(shot);
    EXPECT_EQ(device->echo_angle(), angle);
    EXPECT_EQ(kvl::random_state(), state);
    step(1.5f);
    shoot(shot);
    EXPECT_EQ(device->echo_angle(), angle);
    // 2 s since the last echo, not since the first.
    step(2.5f);
    shoot(shot);
    EXPECT_NE(kvl::random_state(), state);
    EXPECT_GE(std::abs(device->echo_angle()), 0.2617994f);
    EXPECT_LE(std::abs(device->echo_angle()), 0.5235988f);
}

TEST_F(EchoTest, NoListenerNoEchoAndTheEchoGoesWithItsObject) {
    start_world();
    auto* shot = static_cast<openal::SoundObject*>(world->make(id("shot")));
    shot->set_position({1000, 0, 0});
    shoot(*shot);
    EXPECT_EQ(world->events().size(), 0u);

    kvl::Object3D& ear = object_at({0, 0, 0});
    world->add_listener(&ear, nullptr, nullptr);
    shoot(*shot);
    EXPECT_EQ(world->events().size(), 1u);
    delete shot;
    EXPECT_EQ(world->events().size(), 0u);
}

} // namespace echo_test
