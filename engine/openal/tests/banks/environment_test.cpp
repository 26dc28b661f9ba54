// Reverb environments of the sound configuration: their conversion from EAX
// terms, selection, blends over time, reloads, and what reaches the device's
// effect, read back from OpenAL and heard through the loopback device.
#include "../support/bank_fixture.h"

#include "openal/banks/environment_list.h"
#include "openal/device/efx.h"
#include "openal/source/source.h"

#include <AL/alext.h>

#include <cmath>
#include <numbers>
#include <string>

namespace {

using openal_test::BankFixture;

std::string config_with(const std::string& environments) {
    return R"(<sound_config><devices><device name="OpenAL Soft" min_voices="8" max_voices="64"/></devices>
        <environments>)" +
           environments + "</environments></sound_config>";
}

const char* const test_environments = R"(
    <environment name="open" room="0" environment_size="1.0" echo_distance="100" echo_gain="0.5"/>
    <environment name="dead" room="-10000" environment_size="2.52" echo_distance="500" echo_gain="1"
                 echoes_disabled="true" reverb_auto_gain="true"/>
    <environment name="tenth" room="-2000" room_hf="-10000" reflections="-1000" reverb="200"
                 air_absorption_hf="-50" decay_time="2.5" reflections_pan="0.5 0 -0.5" echo_gain="0"/>
    <environment name="wild" room="2000" decay_time="100" echo_time="0.01" hf_reference="50000"
                 reflections_pan="3 4 0" modulation_depth="-1"/>
    <something name="not an environment"/>)";

class EnvironmentTest : public BankFixture {
protected:
    openal::Device& start_with(const std::string& environments) {
        config = config_with(environments);
        return start(config.c_str());
    }
    openal::EnvironmentList& list() { return device->environments(); }
    float effect_value(ALenum parameter) {
        float value = -1.0f;
        openal::efx::alGetEffectf(device->effect(), parameter, &value);
        return value;
    }
    void reload(const std::string& environments) {
        write("db/sound/sound_config.xml", config_with(environments));
        device->load_config();
    }

    std::string config;
};

TEST_F(EnvironmentTest, RoomsAndSizesConvertToTheirEfxValues) {
    start_with(test_environments);
    ASSERT_TRUE(device->efx_active());
    ASSERT_EQ(list().count(), 4);
    EXPECT_EQ(list().name(3), kvl::idstring("wild"));
    EXPECT_TRUE(list().name(4).empty());
    EXPECT_TRUE(list().name(-1).empty());

    const struct {
        const char* environment;
        ALenum parameter;
        float value;
    } cases[] = {
        {"open", AL_EAXREVERB_GAIN, 1.0f},
        {"dead", AL_EAXREVERB_GAIN, 0.0f},
        {"tenth", AL_EAXREVERB_GAIN, 0.1f},
        {"open", AL_EAXREVERB_DENSITY, 0.0625f},
        {"dead", AL_EAXREVERB_DENSITY, 1.0f},
        {"tenth", AL_EAXREVERB_GAINHF, 0.0f},
        {"tenth", AL_EAXREVERB_REFLECTIONS_GAIN, 0.31622776f},
        {"tenth", AL_EAXREVERB_LATE_REVERB_GAIN, 1.2589254f},
        {"tenth", AL_EAXREVERB_AIR_ABSORPTION_GAINHF, 0.94406088f},
        {"tenth", AL_EAXREVERB_DECAY_TIME, 2.5f},
        // Left out: EFX's defaults.
        {"tenth", AL_EAXREVERB_DIFFUSION, 1.0f},
        {"tenth", AL_EAXREVERB_LFREFERENCE, 250.0f},
        // Out of range: held to what EFX accepts.
        {"wild", AL_EAXREVERB_GAIN, 1.0f},
        {"wild", AL_EAXREVERB_DECAY_TIME, 20.0f},
        {"wild", AL_EAXREVERB_ECHO_TIME, 0.075f},
        {"wild", AL_EAXREVERB_HFREFERENCE, 20000.0f},
        {"wild", AL_EAXREVERB_MODULATION_DEPTH, 0.0f},
    };
    for (const auto& c : cases) {
        list().select(kvl::idstring(c.environment));
        device->update(0.0f);
        EXPECT_FALSE(list().dirty());
        EXPECT_NEAR(effect_value(c.parameter), c.value, 1e-6f) << c.environment << " " << c.parameter;
    }
    // The read values stay as the data gave them; only what is sent is held.
    const openal::Environment* wild = list().find(kvl::idstring("wild"));
    EXPECT_FLOAT_EQ(wild->reverb.gain, 10.0f);
    EXPECT_FLOAT_EQ(wild->reverb.decay_time, 100.0f);

    float pan[3] = {};
    list().select(kvl::idstring("tenth"));
    device->update(0.0f);
    openal::efx::alGetEffectfv(device->effect(), AL_EAXREVERB_REFLECTIONS_PAN, pan);
    EXPECT_FLOAT_EQ(pan[0], 0.5f);
    EXPECT_FLOAT_EQ(pan[2], -0.5f);
    list().select(kvl::idstring("wild"));
    device->update(0.0f);
    openal::efx::alGetEffectfv(device->effect(), AL_EAXREVERB_REFLECTIONS_PAN, pan);
    EXPECT_NEAR(pan[0], 0.6f, 1e-6f);
    EXPECT_NEAR(pan[1], 0.8f, 1e-6f);
    int limit = -1;
    openal::efx::alGetEffecti(device->effect(), AL_EAXREVERB_DECAY_HFLIMIT, &limit);
    EXPECT_EQ(limit, AL_TRUE);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);

    const struct {
        const char* environment;
        const char* parameter;
        float value;
    } parameters[] = {
        {"open", "echo_distance", 100.0f}, {"open", "echo_gain_abs", 0.5f},
        {"open", "echo_gain_db", -6.0206f}, {"dead", "echo_gain_db", 0.0f},
        {"tenth", "echo_gain_db", -100.0f}, {"tenth", "echo_distance", 500.0f},
        {"open", "room", 0.0f},             {"nowhere", "echo_distance", 0.0f},
    };
    for (const auto& p : parameters)
        EXPECT_NEAR(list().environment_parameter(kvl::idstring(p.environment), kvl::idstring(p.parameter)), p.value,
                    1e-4f)
            << p.environment << " " << p.parameter;
}

TEST_F(EnvironmentTest, ATimedBlendMovesLinearlyAndLandsOnTheTarget) {
    start_with(test_environments);
    EXPECT_EQ(list().current().name, kvl::idstring("open"));
    list().blend_environment(kvl::idstring("dead"), 2.0f);
    // Nothing moves while the device is switched off.
    device->set_enabled(false);
    device->update(0.5f);
    EXPECT_FLOAT_EQ(list().echo_distance(), 100.0f);
    device->set_enabled(true);

    const float distances[] = {200.0f, 300.0f, 400.0f, 500.0f};
    for (int frame = 0; frame < 4; ++frame) {
        device->update(0.5f);
        EXPECT_NEAR(list().echo_distance(), distances[frame], 1e-3f) << frame;
        EXPECT_NEAR(effect_value(AL_EAXREVERB_GAIN), 1.0f - 0.25f * float(frame + 1), 1e-5f) << frame;
    }
    EXPECT_EQ(list().blend_time_left(), 0.0f);
    EXPECT_EQ(list().current().name, kvl::idstring("dead"));
    EXPECT_TRUE(list().echoes_disabled());
    EXPECT_TRUE(list().reverb_auto_gain());

    // A frame longer than the time left selects the target.
    list().blend_environment(kvl::idstring("open"), 1.0f);
    device->update(2.0f);
    EXPECT_EQ(list().current().name, kvl::idstring("open"));
    EXPECT_FLOAT_EQ(list().echo_distance(), 100.0f);
    EXPECT_FALSE(list().echoes_disabled());
    // No time: at once.
    list().blend_environment(kvl::idstring("dead"), 0.0f);
    EXPECT_FLOAT_EQ(list().echo_distance(), 500.0f);
}

TEST_F(EnvironmentTest, ABlendOfTwoTakesTheSecondsNameAndFlags) {
    start_with(test_environments);
    list().set_environment_blend(kvl::idstring("open"), kvl::idstring("dead"), 0.25f);
    const openal::Environment& current = list().current();
    EXPECT_FLOAT_EQ(current.echo_distance, 0.75f * 100.0f + 0.25f * 500.0f);
    EXPECT_FLOAT_EQ(current.echo_gain, 0.75f * 0.5f + 0.25f * 1.0f);
    EXPECT_FLOAT_EQ(current.reverb.gain, 0.75f);
    EXPECT_FLOAT_EQ(current.reverb.density, 0.75f * 0.0625f + 0.25f);
    EXPECT_EQ(current.name, kvl::idstring("dead"));
    EXPECT_TRUE(list().echoes_disabled());
    EXPECT_TRUE(list().reverb_auto_gain());
    EXPECT_TRUE(list().dirty());
}

TEST_F(EnvironmentTest, AReloadKeepsTheCurrentNameWhenItCan) {
    start_with(test_environments);
    list().select(kvl::idstring("tenth"));
    reload(R"(<environment name="first" echo_distance="7"/><environment name="tenth" echo_distance="9"/>)");
    EXPECT_EQ(list().current().name, kvl::idstring("tenth"));
    EXPECT_FLOAT_EQ(list().echo_distance(), 9.0f);
    reload(R"(<environment name="first" echo_distance="7"/><environment name="second"/>)");
    EXPECT_EQ(list().current().name, kvl::idstring("first"));
    EXPECT_FLOAT_EQ(list().echo_distance(), 7.0f);
    reload("");
    EXPECT_EQ(list().count(), 0);
    EXPECT_EQ(list().current().name, kvl::idstring("first"));
}

TEST_F(EnvironmentTest, WithoutEffectsTheValuesStillBlend) {
    openal::al_backend().deny_extension("ALC_EXT_EFX");
    start_with(test_environments);
    ASSERT_TRUE(device->enabled());
    ASSERT_FALSE(device->efx_active());
    list().blend_environment(kvl::idstring("dead"), 1.0f);
    device->update(0.5f);
    EXPECT_NEAR(list().echo_distance(), 300.0f, 1e-3f);
    EXPECT_NEAR(list().current().reverb.gain, 0.5f, 1e-6f);
    EXPECT_FALSE(list().dirty());
}

// Root mean square of the left channel of stereo frames.
double left_rms(const std::vector<float>& frames) {
    double sum = 0.0;
    for (size_t i = 0; i < frames.size(); i += 2) sum += double(frames[i]) * frames[i];
    return frames.empty() ? 0.0 : std::sqrt(sum / double(frames.size() / 2));
}

TEST_F(EnvironmentTest, ALargeRoomRingsOnAfterAToneAndASilentOneDoesNot) {
    start_with(R"(<environment name="hall" room="0" reverb="0" decay_time="8" environment_size="20"/>
                  <environment name="dead" room="-10000"/>)");
    ASSERT_TRUE(device->efx_active());
    std::vector<openal::Source*> taken = device->take_sources(1);
    ASSERT_EQ(taken.size(), 1u);
    const ALuint source = taken.front()->name();
    std::vector<int16_t> pcm(48000 / 5);
    for (size_t n = 0; n < pcm.size(); ++n)
        pcm[n] = int16_t(std::lround(16000.0 * std::sin(2.0 * std::numbers::pi * 440.0 * double(n) / 48000.0)));
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, AL_FORMAT_MONO16, pcm.data(), ALsizei(pcm.size() * 2), 48000);
    alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSourcei(source, AL_BUFFER, ALint(buffer));
    alSource3i(source, AL_AUXILIARY_SEND_FILTER, ALint(device->effect_slot()), 0, AL_FILTER_NULL);

    const auto tail_in = [&](const char* environment) {
        list().select(kvl::idstring(environment));
        device->update(0.0f);
        alSourcePlay(source);
        render(48000 / 4);
        ALint state = 0;
        alGetSourcei(source, AL_SOURCE_STATE, &state);
        EXPECT_EQ(state, AL_STOPPED);
        const double tail = left_rms(render(48000 / 10));
        // Let the reverb die away before the next room.
        list().select(kvl::idstring("dead"));
        device->update(0.0f);
        render(48000 * 2);
        return tail;
    };
    EXPECT_GT(tail_in("hall"), 1e-3);
    EXPECT_LT(tail_in("dead"), 1e-6);

    alSourcei(source, AL_BUFFER, 0);
    alDeleteBuffers(1, &buffer);
    device->return_sources(taken);
}

} // namespace
