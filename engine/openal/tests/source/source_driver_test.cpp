// What the source driver leaves in OpenAL, read back from the source: the
// movement and direction thresholds, the clamps, 2-D placement and the
// mono 2-D adjustment, and the settings that must be finite.
#include "../instances/instance_fixture.h"

#include "openal/instances/wave_instance.h"
#include "openal/source/source.h"

#include "korvelx/utility/error.h"

#include <array>
#include <limits>

namespace source_driver_test {

using openal_test::InstanceFixture;

kvl::idstring id(const char* text) { return kvl::idstring(text); }

std::array<float, 3> al_vector(const openal::Source& source, ALenum parameter) {
    std::array<float, 3> v{-1, -1, -1};
    alGetSource3f(source.name(), parameter, &v[0], &v[1], &v[2]);
    return v;
}
float al_float(const openal::Source& source, ALenum parameter) {
    ALfloat value = -1.0f;
    alGetSourcef(source.name(), parameter, &value);
    return value;
}

class SourceDriverTest : public InstanceFixture {
protected:
    openal::Source& voice(openal::Instance* instance) {
        return dynamic_cast<openal::PlayingInstance&>(*instance).source();
    }
};

TEST_F(SourceDriverTest, AMoveOfNineCentimetresSendsNoPositionElevenDoes) {
    start_instances();
    openal::SoundObject& object = placed("placed", {0, 300, 0});
    openal::Instance* instance = play(object);
    ASSERT_NE(instance, nullptr);
    run(2);
    EXPECT_EQ(al_vector(voice(instance), AL_POSITION), (std::array<float, 3>{0.0f, 3.0f, 0.0f}));
    object.set_position({9, 300, 0});
    run(1);
    EXPECT_EQ(al_vector(voice(instance), AL_POSITION), (std::array<float, 3>{0.0f, 3.0f, 0.0f}));
    object.set_position({11, 300, 0});
    run(1);
    const std::array<float, 3> moved = al_vector(voice(instance), AL_POSITION);
    EXPECT_FLOAT_EQ(moved[0], 0.11f);
    EXPECT_FLOAT_EQ(moved[1], 3.0f);
}

TEST_F(SourceDriverTest, OnlyADirectionalConeSendsADirection) {
    start_instances();
    // Turned a quarter about z: the forward axis (second row) is -x.
    kvl::Matrix4 turned = kvl::Matrix4::identity();
    turned.set_row(0, {0, 1, 0});
    turned.set_row(1, {-1, 0, 0});
    turned.set_row(3, {0, 300, 0});
    openal::SoundObject& round = sound("round");
    round.set_transform(turned);
    openal::SoundObject& aimed = sound("aimed");
    aimed.set_transform(turned);
    openal::Instance* round_instance = play(round);
    openal::Instance* aimed_instance = play(aimed);
    ASSERT_NE(round_instance, nullptr);
    ASSERT_NE(aimed_instance, nullptr);
    run(2);
    EXPECT_EQ(al_vector(voice(round_instance), AL_DIRECTION), (std::array<float, 3>{0, 0, 0}));
    const std::array<float, 3> direction = al_vector(voice(aimed_instance), AL_DIRECTION);
    EXPECT_NEAR(direction[0], -1.0f, 1e-5f);
    EXPECT_NEAR(direction[1], 0.0f, 1e-5f);
}

TEST_F(SourceDriverTest, GainAndPitchArriveClamped) {
    start_instances();
    openal::Instance* instance = play(placed("tone", {0, 100, 0}));
    ASSERT_NE(instance, nullptr);
    instance->set_control(id("gain_abs"), 4.0f);
    instance->set_control(id("pitch_abs"), 3.0f);
    run(1);
    EXPECT_EQ(al_float(voice(instance), AL_GAIN), 1.0f);
    EXPECT_EQ(al_float(voice(instance), AL_PITCH), 2.0f);
    instance->set_control(id("gain_abs"), -1.0f);
    instance->set_control(id("pitch_abs"), -1.0f);
    run(1);
    EXPECT_EQ(al_float(voice(instance), AL_GAIN), 0.0f);
    EXPECT_EQ(al_float(voice(instance), AL_PITCH), 0.0f);
}

// A device whose hack lowers mono 2-D sounds by 6 dB.
const char* const adjusted_config = R"(<sound_config>
    <devices><device name="OpenAL Soft" min_voices="8" max_voices="64"/></devices>
    <soundcard_hacks><h match_device="Soft" adjust_mono_2d_sounds="-6"/></soundcard_hacks>
</sound_config>)";

TEST_F(SourceDriverTest, ATwoDimensionalSoundStaysOnTheListenerWithTheMonoAdjustment) {
    start_instances(32, adjusted_config);
    ASSERT_EQ(device->mono_2d_adjust(), -6.0f);
    openal::Instance* mono = play(placed("panel", {500, 500, 0}));
    openal::Instance* stereo = play(placed("pair_2d", {500, 500, 0}));
    ASSERT_NE(mono, nullptr);
    ASSERT_NE(stereo, nullptr);
    run(2);
    ALint relative = AL_FALSE;
    alGetSourcei(voice(mono).name(), AL_SOURCE_RELATIVE, &relative);
    EXPECT_EQ(relative, AL_TRUE);
    EXPECT_EQ(al_vector(voice(mono), AL_POSITION), (std::array<float, 3>{0, 0, 0}));
    EXPECT_NEAR(al_float(voice(mono), AL_GAIN), 0.5012f, 1e-4f);
    // A stereo wave has its partner and keeps its level.
    ASSERT_NE(voice(stereo).partner, nullptr);
    EXPECT_EQ(al_float(voice(stereo), AL_GAIN), 1.0f);
}

TEST_F(SourceDriverTest, SettingsMustBeFinite) {
    start_instances();
    openal::Source& source = *world->voices().front();
    openal::SourceSettings settings;
    settings.reverb = std::numeric_limits<float>::infinity();
    try {
        source.apply_parameters(settings);
        FAIL() << "an infinite reverb was applied";
    } catch (const kvl::ErrorWithCStack& error) {
        EXPECT_NE(std::string(error.what()).find("kvl::nice(p.reverb)"), std::string::npos) << error.what();
    }
}

TEST_F(SourceDriverTest, ATakenSourceIsNotFree) {
    start_instances(1);
    openal::Instance* first = play(placed("tone", {0, 100, 0}));
    ASSERT_NE(first, nullptr);
    openal::SoundObject& other = placed("tone", {0, 100, 0});
    openal::InstanceContext context = first->context();
    context.sound = &other;
    EXPECT_THROW({ openal::WaveInstance taken(context, nullptr); }, std::runtime_error);
}

} // namespace source_driver_test
