// The instance factory and the life the world gives instances: kinds by
// variation, distance maps, the crossfade partner, and silent offsets.
#include "instance_fixture.h"

#include "openal/instances/instance_factory.h"
#include "openal/instances/silent_instance.h"
#include "openal/instances/wave_instance.h"

#include "korvelx/script/interpreter.h"

#include <memory>

namespace instance_factory_test {

using openal_test::InstanceFixture;

kvl::idstring id(const char* text) { return kvl::idstring(text); }

class InstanceFactoryTest : public InstanceFixture {};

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
    kvl::LuaInterpreter interpreter{0, true, true, false, kvl::LUA_ALLOCATOR_PLAIN};
    lua_State* L = interpreter.state();
    const kvl::SoundInstance::ScriptResults results = again->offset(L);
    ASSERT_EQ(results.count(), 2);
    EXPECT_STREQ(lua_tostring(L, results.first), "hush");
    EXPECT_NEAR(lua_tonumber(L, results.last), 0.25, 1e-4);
}

TEST_F(InstanceFactoryTest, AnInstanceDestroyedBeforeItStartedStopsItsCrossfadePartner) {
    start_instances();
    openal::Instance* partner = play(placed("tone", {0, 100, 0}));
    ASSERT_NE(partner, nullptr);
    run(2);
    kvl::WeakPointer<kvl::SoundInstance> partner_handle(partner);
    openal::PlayOptions options;
    options.crossfade_with.set(partner);
    openal::Instance* follower = play(placed("tone", {0, 100, 0}), options);
    ASSERT_NE(follower, nullptr);
    // Stopped before its first update: the start hook never ran.
    follower->stop();
    EXPECT_EQ(partner_handle.get(), nullptr);
}

TEST_F(InstanceFactoryTest, AStartedCrossfadeRampsThePartnerOutAndStopsIt) {
    start_instances();
    openal::Instance* partner = play(placed("tone", {0, 100, 0}));
    ASSERT_NE(partner, nullptr);
    run(2);
    kvl::WeakPointer<kvl::SoundInstance> partner_handle(partner);
    openal::PlayOptions options;
    options.crossfade_with.set(partner);
    options.crossfade_time = 0.1f;
    openal::Instance* follower = play(placed("tone", {0, 100, 0}), options);
    ASSERT_NE(follower, nullptr);
    run(2);
    ASSERT_TRUE(follower->hook_ran());
    ASSERT_NE(partner_handle.get(), nullptr);
    EXPECT_LT(dynamic_cast<openal::PlayingInstance*>(partner)->driver().internal_crossfade, 1.0f);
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
