// The world over the device: its voices, a second world beside it, the
// update's gate, the delayed events and the waves its instances hold.
#include "../support/world_fixture.h"

#include "openal/banks/wave.h"
#include "openal/banks/wave_bank_list.h"
#include "openal/objects/play_options.h"

namespace world_test {

using openal_test::ProbeInstance;
using openal_test::WorldFixture;

kvl::idstring id(const char* text) { return kvl::idstring(text); }

class WorldTest : public WorldFixture {};

TEST_F(WorldTest, ASecondWorldGetsVoicesOnlyAfterTheFirstReleasesThem) {
    start_world();
    const size_t pool = device->free_source_count();
    ASSERT_GT(pool, 0u);
    world->take_voices(0x7FFFFFFF);
    EXPECT_EQ(world->voices().size(), pool);
    EXPECT_EQ(device->free_source_count(), 0u);

    auto loading = std::make_unique<openal::World>(device.get(), nullptr);
    loading->take_voices(0x7FFFFFFF);
    EXPECT_TRUE(loading->voices().empty());
    EXPECT_EQ(device->worlds().size(), 2u);

    world->release_voices();
    loading->take_voices(0x7FFFFFFF);
    EXPECT_EQ(loading->voices().size(), pool);
    EXPECT_TRUE(world->voices().empty());

    // Going, the second world hands its voices back for the first to take.
    loading.reset();
    EXPECT_EQ(device->free_source_count(), pool);
    EXPECT_EQ(device->worlds().size(), 1u);
    world->take_voices(0x7FFFFFFF);
    EXPECT_EQ(world->voices().size(), pool);
}

TEST_F(WorldTest, CopiedListenersKeepTheirIdsAndGeneration) {
    start_world();
    kvl::Object3D& ear = object_at({0, 0, 0});
    world->add_listener(&ear, nullptr, nullptr);
    world->add_listener(&ear, nullptr, nullptr);
    world->set_listener_enabled(1, false);
    openal::World second(device.get(), nullptr);
    second.copy_listeners(*world);
    EXPECT_EQ(second.listener_set().enabled().size(), 1u);
    EXPECT_EQ(second.listener_set().disabled().size(), 1u);
    EXPECT_EQ(second.listener_set().generation(), world->listener_set().generation());
    EXPECT_EQ(second.add_listener(&ear, nullptr, nullptr), 3u);
}

TEST_F(WorldTest, ADisabledDeviceStopsTheUpdate) {
    start_world();
    world->set_control_ramp(id("music"), id("gain_abs"), 0.0f, 1.0f, 0.1f);
    device->set_enabled(false);
    step(1.0f);
    EXPECT_EQ(world->frame(), 0u);
    EXPECT_EQ(world->ramps().size(), 1u);
    device->set_enabled(true);
    step(1.0f);
    EXPECT_EQ(world->frame(), 1u);
    EXPECT_TRUE(world->ramps().empty());
}

TEST_F(WorldTest, StopEventsFireAfterTheirDelayUnlessPaused) {
    start_world();
    openal::SoundObject& object = sound("near");
    int destroyed = 0;
    auto* now = new ProbeInstance(&destroyed);
    auto* later = new ProbeInstance(&destroyed);
    auto* held = new ProbeInstance(&destroyed);
    for (ProbeInstance* instance : {now, later, held}) world->register_instance(&object, instance, id("sfx"));
    world->events().push(std::make_unique<openal::StopEvent>(now, world.get()), 0.0f);
    world->events().push(std::make_unique<openal::StopEvent>(later, world.get()), 0.3f);
    world->events().push(std::make_unique<openal::StopEvent>(held, world.get()), 0.0f);
    world->events().pause_events(held, true);

    // A delay of 0 fires on the next update with a positive delta.
    step(0.25f);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(world->sound_of_instance(now), nullptr);
    step(0.25f);
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(world->events().size(), 1u);
    world->events().pause_events(held, false);
    step(0.25f);
    EXPECT_EQ(destroyed, 3);
    EXPECT_EQ(world->events().size(), 0u);
}

TEST_F(WorldTest, DestroyingAnObjectDropsItsInstances) {
    start_world();
    int destroyed = 0;
    auto* object = static_cast<openal::SoundObject*>(world->make(id("near")));
    world->register_instance(object, new ProbeInstance(&destroyed), id("sfx"));
    delete object;
    EXPECT_EQ(destroyed, 1);
}

TEST_F(WorldTest, TheFalloffCurveIsClampedPowerTimesScale) {
    start_world();
    const std::pair<float, float> cases[] = {{0.0f, 0.0f}, {5.0f, 0.5f}, {7.0f, 0.98f}, {100.0f, 1.0f}};
    for (const auto& [x, expected] : cases) EXPECT_NEAR(world->falloff(x), expected, 1e-5f) << x;
    world->set_falloff(1.0f, 0.5f);
    EXPECT_NEAR(world->falloff(1.5f), 0.75f, 1e-6f);
}

TEST_F(WorldTest, AWaveThatAnyWorldPlaysStaysLoadedOverBudgetUntilItsInstanceGoes) {
    start_world();
    // The first world plays nothing: the device has to ask the second too.
    auto second = std::make_unique<openal::World>(device.get(), nullptr);
    second->take_voices(4);
    std::unique_ptr<kvl::Sound> hum(second->make(id("hum")));
    openal::PlayOptions options;
    ASSERT_NE(second->play(static_cast<openal::SoundObject*>(hum.get()), options), nullptr);
    pump();
    const openal::Wave* beep = device->wave_banks().find_wave(id("beep"));
    ASSERT_TRUE(beep && beep->has_buffer());

    device->wave_cache().set_budget(0);
    for (int i = 0; i < 3; ++i) device->update(1.0f / 60.0f);
    EXPECT_TRUE(beep->has_buffer());
    second->stop_sound(hum.get());
    device->update(1.0f / 60.0f);
    EXPECT_FALSE(beep->has_buffer());

    hum.reset();
    second.reset();
}

} // namespace world_test
