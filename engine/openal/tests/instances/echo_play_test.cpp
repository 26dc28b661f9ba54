// Echoes heard on the loopback device: a shot's echo cue sounds after the
// time sound takes over the environment's echo distance, and not at all when
// the shot was stopped first.
#include "instance_fixture.h"

#include "openal/banks/environment_list.h"

#include "korvelx/utility/maths/shared_random.h"

#include <string>
#include <vector>

namespace echo_play_test {

using openal_test::InstanceFixture;

// Two environments whose echoes come 0.29387 s and 0.58773 s after the shot
// (echo distance × 5.87734e-5 s): 17.6 and 35.3 frames at 60 a second.
const char* const echo_config = R"(<sound_config>
    <devices><device name="OpenAL Soft" min_voices="8" max_voices="64"/></devices>
    <environments>
        <environment name="valley" echo_distance="5000" echo_gain="1"/>
        <environment name="canyon" echo_distance="10000" echo_gain="1"/>
    </environments>
</sound_config>)";

// The shot is a short 440 Hz beep (the long shot a second of it); its echo a
// 1 kHz tone, told apart by frequency.
const char* const echo_bank = R"(<soundbank default_wavebank="shots">
    <sound name="shot" wave="beep440" attenuation="none" reverb="-60" echo="answer"/>
    <sound name="long_shot" wave="tone440" attenuation="none" reverb="-60" echo="answer"/>
    <sound name="answer" wave="tone1k" attenuation="none" reverb="-60"/>
</soundbank>)";

class EchoPlayTest : public InstanceFixture {
protected:
    void SetUp() override {
        InstanceFixture::SetUp();
        add_wave("beep440", "wav", openal_test::pcm_wav(1, rate, openal_test::tone(1, rate, rate / 10, 440.0)));
        add_wave("tone440", "wav", openal_test::pcm_wav(1, rate, openal_test::tone(1, rate, rate, 440.0)));
        add_wave("tone1k", "wav", openal_test::pcm_wav(1, rate, openal_test::tone(1, rate, rate, 1000.0)));
        add_bank("shots", R"(<wavebank><wave name="beep440"/><wave name="tone440"/><wave name="tone1k"/></wavebank>)");
        add_soundbank("echoes", echo_bank);
    }

    // Whether a frame's mix holds the echo's 1 kHz. A full-scale tone over
    // one frame gives about (800 / 4)^2; the shot's 440 Hz leaks a little
    // into the 1 kHz bin.
    static bool echo_heard(const std::vector<float>& mix) {
        const double echo = openal_test::band_power(mix, 1000.0);
        return echo > 100.0 && echo > 0.1 * openal_test::band_power(mix, 440.0);
    }
    // The first frame whose mix holds the echo, or -1.
    int first_echo_frame(int frames) {
        for (int frame = 0; frame < frames; ++frame)
            if (echo_heard(run(1))) return frame;
        return -1;
    }
};

TEST_F(EchoPlayTest, TheEchoSoundsAfterTheTimeSoundTakesOverTheEchoDistance) {
    const struct {
        const char* environment;
        double delay;
    } cases[] = {{"valley", 5000 * 5.87734e-5}, {"canyon", 10000 * 5.87734e-5}};
    std::vector<int> onsets;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.environment);
        start_instances(32, echo_config);
        device->environments().select(kvl::idstring(c.environment));
        kvl::set_random_state(0);
        // Longer than the quiet spell since any earlier echo.
        step(3.0f);
        ASSERT_NE(play(placed("shot", {1000, 0, 0})), nullptr);
        const int onset = first_echo_frame(60);
        ASSERT_GE(onset, 0);
        // Not before the delay, and within a few frames of it (the echo's
        // wave loads and starts on the frames after the event fires).
        EXPECT_GE(onset, int(c.delay * 60.0));
        EXPECT_LE(onset, int(c.delay * 60.0) + 4);
        onsets.push_back(onset);
        stop_sound();
    }
    // Twice the distance, twice the wait: 17.6 frames more.
    ASSERT_EQ(onsets.size(), 2u);
    EXPECT_NEAR(onsets[1] - onsets[0], (cases[1].delay - cases[0].delay) * 60.0, 1.5);
}

// The echo lasts as long as its shot did: a shot stopped before any time
// passed has no echo, one stopped after ten frames an echo of about ten.
TEST_F(EchoPlayTest, AShotStoppedFirstCutsItsEchoToTheTimeTheShotPlayed) {
    for (const int played : {0, 10}) {
        SCOPED_TRACE(played);
        start_instances(32, echo_config);
        device->environments().select(kvl::idstring("canyon"));
        kvl::set_random_state(0);
        step(3.0f);
        kvl::WeakPointer<kvl::SoundInstance> shot(play(placed("long_shot", {1000, 0, 0})));
        ASSERT_NE(shot.get(), nullptr);
        int echo_frames = 0;
        for (int frame = 0; frame < 90; ++frame) {
            if (frame == played) {
                ASSERT_NE(shot.get(), nullptr);
                shot.get()->stop();
            }
            if (echo_heard(run(1))) ++echo_frames;
        }
        if (played == 0) EXPECT_EQ(echo_frames, 0);
        else EXPECT_NEAR(echo_frames, played, 2);
        stop_sound();
    }
}

} // namespace echo_play_test
