// Wave instances heard on the loopback device: placement, the gain, pitch and
// filter controls, occlusion, mute, and the instance's own life.
#include "instance_fixture.h"

#include "openal/source/source.h"

#include <string>

namespace wave_instance_test {

using openal_test::band_power;
using openal_test::channel_rms;
using openal_test::InstanceFixture;
using openal_test::zero_crossings;

kvl::idstring id(const char* text) { return kvl::idstring(text); }

class WaveInstanceTest : public InstanceFixture {};

TEST_F(WaveInstanceTest, AnObjectAtPlusXIsLouderOnTheRight) {
    start_instances();
    ASSERT_NE(play(placed("placed", {300, 0, 0})), nullptr);
    const std::vector<float> mix = run(20);
    const double left = channel_rms(mix, 0, 5 * frame_samples);
    const double right = channel_rms(mix, 1, 5 * frame_samples);
    EXPECT_GT(right, 0.05);
    EXPECT_GT(right, 2.0 * left);
}

TEST_F(WaveInstanceTest, GainDbMinusSixHalvesTheRms) {
    start_instances();
    openal::Instance* instance = play(placed("tone", {0, 100, 0}));
    ASSERT_NE(instance, nullptr);
    const double full = channel_rms(run(20), 0, 5 * frame_samples);
    instance->set_control(id("gain_db"), -6.0f);
    const double lower = channel_rms(run(20), 0, 5 * frame_samples);
    ASSERT_GT(full, 0.01);
    EXPECT_NEAR(lower / full, 0.50, 0.02);
    EXPECT_NEAR(instance->get_control(id("gain_db")), -6.0f, 1e-4f);
}

TEST_F(WaveInstanceTest, TwelvePitchTonesDoubleTheZeroCrossings) {
    start_instances();
    openal::Instance* instance = play(placed("tone", {0, 100, 0}));
    ASSERT_NE(instance, nullptr);
    const size_t plain = zero_crossings(run(20), 5 * frame_samples);
    instance->set_control(id("pitch_tones"), 12.0f);
    const size_t raised = zero_crossings(run(20), 5 * frame_samples);
    ASSERT_GT(plain, 100u);
    EXPECT_NEAR(double(raised) / double(plain), 2.0, 0.05);
    EXPECT_NEAR(instance->get_control(id("pitch_tones")), 12.0f, 1e-4f);
}

TEST_F(WaveInstanceTest, HighFrequencyFilterLowersEightKilohertzAgainstTwoHundredHertz) {
    start_instances();
    ASSERT_TRUE(device->efx_active());
    openal::Instance* instance = play(placed("bands", {0, 100, 0}));
    ASSERT_NE(instance, nullptr);
    const std::vector<float> open = run(20);
    instance->set_control(id("hf_filter_db"), 20.0f);
    const std::vector<float> filtered = run(20);
    const size_t from = 5 * frame_samples;
    const double open_ratio = band_power(open, 8000.0, from) / band_power(open, 200.0, from);
    const double filtered_ratio = band_power(filtered, 8000.0, from) / band_power(filtered, 200.0, from);
    EXPECT_GT(open_ratio, 0.1);
    EXPECT_LT(filtered_ratio, open_ratio * 0.1);
}

TEST_F(WaveInstanceTest, AnOccludingRayLowersEightKilohertzAgainstTwoHundredHertz) {
    // Every ray hits a wall at once: the source is fully occluded.
    openal::OcclusionHooks hooks;
    bool walled = false;
    hooks.ray = [&walled](openal::OcclusionRayResult& out, void*, const kvl::Vector3&, const kvl::Vector3&, void*) {
        out.hit = walled ? 1 : 0;
        out.distance = 0.0f;
    };
    start_instances(32, openal_test::plain_sound_config, &hooks);
    ASSERT_NE(play(placed("bands", {0, 2000, 0})), nullptr);
    const std::vector<float> open = run(30);
    walled = true;
    run(30);
    const std::vector<float> occluded = run(20);
    const double open_ratio = band_power(open, 8000.0, 10 * frame_samples) / band_power(open, 200.0, 10 * frame_samples);
    const double occluded_ratio = band_power(occluded, 8000.0) / band_power(occluded, 200.0);
    EXPECT_GT(open_ratio, 0.1);
    EXPECT_LT(occluded_ratio, open_ratio * 0.5);
}

TEST_F(WaveInstanceTest, AMutedDeviceRendersSilence) {
    start_instances();
    ASSERT_NE(play(placed("tone", {0, 100, 0})), nullptr);
    EXPECT_GT(channel_rms(run(10), 0, 5 * frame_samples), 0.01);
    device->set_muted(true);
    EXPECT_EQ(channel_rms(run(10), 0, 5 * frame_samples), 0.0);
}

// The reverb is heard after the instance stopped only when it sends to it.
TEST_F(WaveInstanceTest, TheReverbSendLeavesATailOnlyWhenNotZero) {
    start_instances();
    for (const char* cue : {"tone", "wet"}) {
        openal::Instance* instance = play(placed(cue, {0, 100, 0}));
        ASSERT_NE(instance, nullptr);
        run(20);
        instance->stop();
        const double tail = channel_rms(run(10), 0, 3 * frame_samples);
        if (std::string(cue) == "wet") EXPECT_GT(tail, 0.001) << cue;
        else EXPECT_LT(tail, 1e-6) << cue;
    }
}

TEST_F(WaveInstanceTest, AFinishedWaveLeavesTheWorldAndFreesItsVoice) {
    start_instances();
    kvl::WeakPointer<kvl::SoundInstance> instance(play(placed("pair", {0, 100, 0})));
    ASSERT_NE(instance.get(), nullptr);
    run(10);
    EXPECT_TRUE(instance.get()->is_playing());
    // Half a second of wave.
    run(30);
    EXPECT_EQ(instance.get(), nullptr);
    for (openal::Source* voice : world->voices()) EXPECT_TRUE(voice->is_free());
}

} // namespace wave_instance_test
