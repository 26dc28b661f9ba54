// The instance factory and the life the world gives instances: kinds by
// variation, distance maps, the crossfade partner, and silent offsets.
#include "instance_fixture.h"

#include "openal/instances/instance_factory.h"
#include "openal/instances/silent_instance.h"
#include "openal/instances/wave_instance.h"


#include <memory>

namespace instance_factory_test {

using openal_test::InstanceFixture;

kvl::idstring id(const char* text) { return kvl::idstring(text); }

class InstanceFactoryTest : public InstanceFixture {
protected:
    // A playing partner, and a tone that crossfades from it over the time.
    openal::Instance* play_crossfading(kvl::WeakPointer<kvl::SoundInstance>& partner, float time) {
        openal::Instance* first = play(placed("tone", {0, 100, 0}));
        EXPECT_NE(first, nullptr);
        run(2);
        partner.set(first);
        openal::PlayOptions options;
        options.crossfade_with.set(first);
        options.crossfade_time = time;
        return play(placed("tone", {0, 100, 0}), options);
    }
};

TEST_F(InstanceFactoryTest, ADistanceMapChoosesByTheListenersDistance) {
    start_instances();
    // The map reaches 5 m: within it the tone plays, beyond it nothing does.
    openal::Instance* near = play(placed("mapped", {0, 400, 0}));
    ASSERT_NE(near, nullptr);
    EXPECT_NE(dynamic_cast<openal::WaveInstance*>(near), nullptr);
    EXPECT_EQ(near->context().definition->name(), id("tone"));
    EXPECT_EQ(near->context().requested->name(), id("mapped"));
    EXPECT_EQ(play(placed("mapped", {0, 600, 0})), nullptr);
    for (openal::Source* voice : world->voices()) {
        if (voice == &dynamic_cast<openal::PlayingInstance*>(near)->source()) continue;
        EXPECT_TRUE(voice->is_free());
    }
}

TEST_F(InstanceFactoryTest, ASilentVariationEndsAtItsFirstUpdateAndTellsItsAge) {
    start_instances();
    openal::Instance* silent = play(placed("hush", {0, 100, 0}));
    ASSERT_NE(silent, nullptr);
    ASSERT_NE(dynamic_cast<openal::SilentInstance*>(silent), nullptr);
    kvl::WeakPointer<kvl::SoundInstance> handle(silent);
    for (openal::Source* voice : world->voices()) EXPECT_TRUE(voice->is_free());

    // The world's clock moves before the instance's first update.
    kvl::TimerManager& timers = *kvl::TimerManager::instance();
    timers.animation_root().advance(0.5f);
    world->update(0.0f);
    EXPECT_EQ(handle.get(), nullptr);

    // One the world does not hold, so that it lives on while the clock moves.
    openal::SoundObject& object = placed("hush", {0, 100, 0});
    std::unique_ptr<openal::Instance> again(openal::create_instance(
        world.get(), &object, object.definition(), object.definition(), world->voices().front(), {}));
    ASSERT_NE(again, nullptr);
    step(0.25f);
    const auto [cue, seconds] = offset_of(*again);
    EXPECT_EQ(cue, "hush");
    EXPECT_NEAR(seconds, 0.25, 1e-4);
}

TEST_F(InstanceFactoryTest, AnInstanceDestroyedBeforeItStartedStopsItsCrossfadePartner) {
    start_instances();
    kvl::WeakPointer<kvl::SoundInstance> partner_handle;
    openal::Instance* follower = play_crossfading(partner_handle, 0.2f);
    ASSERT_NE(follower, nullptr);
    ASSERT_NE(partner_handle.get(), nullptr);
    // Stopped before its first update: the start hook never ran.
    follower->stop();
    EXPECT_EQ(partner_handle.get(), nullptr);
}

TEST_F(InstanceFactoryTest, AStartedCrossfadeRampsThePartnerOutAndStopsIt) {
    start_instances();
    kvl::WeakPointer<kvl::SoundInstance> partner_handle;
    openal::Instance* follower = play_crossfading(partner_handle, 0.1f);
    ASSERT_NE(follower, nullptr);
    auto* partner = dynamic_cast<openal::PlayingInstance*>(partner_handle.get());
    ASSERT_NE(partner, nullptr);
    run(2);
    ASSERT_TRUE(follower->hook_ran());
    ASSERT_NE(partner_handle.get(), nullptr);
    EXPECT_LT(partner->driver().internal_crossfade, 1.0f);
    run(10);
    EXPECT_EQ(partner_handle.get(), nullptr);
    EXPECT_TRUE(follower->is_playing());
    EXPECT_EQ(dynamic_cast<openal::PlayingInstance*>(follower)->driver().internal_crossfade, 1.0f);
}

TEST_F(InstanceFactoryTest, AControlRampOfInternalCrossfadeToZeroStopsItsOwner) {
    start_instances();
    openal::Instance* instance = play(placed("tone", {0, 100, 0}));
    ASSERT_NE(instance, nullptr);
    kvl::WeakPointer<kvl::SoundInstance> handle(instance);
    instance->set_control_ramp(id("internal_crossfade"), 1.0f, 0.0f, 0.05f);
    run(1);
    ASSERT_NE(handle.get(), nullptr);
    run(5);
    EXPECT_EQ(handle.get(), nullptr);
}

TEST_F(InstanceFactoryTest, ControlsReadBackInTheirUnits) {
    start_instances();
    openal::Instance* instance = play(placed("tone", {0, 100, 0}));
    ASSERT_NE(instance, nullptr);
    const struct {
        const char* control;
        float set;
        float read;
    } cases[] = {
        {"gain_db", -50.0f, -100.0f}, // -50 dB is silence
        {"gain_db", 200.0f, 140.0f},  // limited to 140 dB: 10^7
        {"gain_abs", 0.25f, 0.25f},
        {"pitch_tones", 12.0f, 12.0f},
        {"pitch_abs", 1.5f, 1.5f},
        {"lf_filter_db", 6.0f, 6.0f},
        {"hf_filter_db", 12.0f, 12.0f},
        {"internal_crossfade", 0.5f, 0.0f},
        {"unknown", 3.0f, 0.0f},
    };
    for (const auto& c : cases) {
        instance->set_control(id(c.control), c.set);
        EXPECT_NEAR(instance->get_control(id(c.control)), c.read, 1e-3f) << c.control;
    }
    instance->set_control(id("gain_db"), 200.0f);
    EXPECT_FLOAT_EQ(dynamic_cast<openal::PlayingInstance*>(instance)->driver().gain, 1e7f);
}

} // namespace instance_factory_test
