// The sound device on OpenAL Soft's loopback device: its EFX reverb, its pool
// of sources and the configuration it reads.
#include "../support/child_run.h"
#include "../support/sound_fixture.h"

#include "openal/device/conversions.h"
#include "openal/device/efx.h"
#include "openal/source/source.h"

#include "korvelx/utility/engine_config.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/memory/memory_budgets.h"
#include "korvelx/utility/log.h"

#include <AL/efx.h>

#include <cmath>
#include <string>

namespace {

using openal_test::SoundFixture;

class DeviceTest : public SoundFixture {};

TEST_F(DeviceTest, OpensWithEveryEffectEntryPointAndOneReverbInItsSlot) {
    openal::Device& sound = start_device();
    ASSERT_TRUE(sound.enabled());
    EXPECT_EQ(sound.renderer(), kvl::idstring("OpenAL Soft"));
    EXPECT_NE(sound.al_device(), nullptr);
    EXPECT_EQ(alcGetCurrentContext(), sound.context());
    ASSERT_TRUE(sound.efx_active());
    // Each name resolved, each to OpenAL's own entry point.
    for (const char* name : openal::efx::entry_point_names) {
        SCOPED_TRACE(name);
        EXPECT_NE(alGetProcAddress(name), nullptr);
    }
    EXPECT_EQ(reinterpret_cast<void*>(openal::efx::alGetAuxiliaryEffectSlotfv),
              alGetProcAddress("alGetAuxiliaryEffectSlotfv"));
    EXPECT_TRUE(openal::efx::alIsEffect(sound.effect()));
    EXPECT_TRUE(openal::efx::alIsAuxiliaryEffectSlot(sound.effect_slot()));
    ALint type = 0;
    openal::efx::alGetEffecti(sound.effect(), AL_EFFECT_TYPE, &type);
    EXPECT_EQ(type, AL_EFFECT_EAXREVERB);
    ALint model = 0;
    alGetIntegerv(AL_DISTANCE_MODEL, &model);
    EXPECT_EQ(model, AL_NONE);
    EXPECT_EQ(sound.max_auxiliary_sends(), 0);
    // The device's IMA4 values are the process's.
    EXPECT_EQ(openal::mono_ima4_format(), alGetEnumValue("AL_FORMAT_MONO_IMA4"));
    EXPECT_EQ(openal::stereo_ima4_format(), alGetEnumValue("AL_FORMAT_STEREO_IMA4"));
    EXPECT_EQ(sound.wave_cache().budget(), int64_t{10} << 20);
    EXPECT_EQ(sound.memory_usage(), 0u);
}

TEST_F(DeviceTest, TheVoicePoolHoldsTheChosenNumberOfSources) {
    const struct {
        const char* quality;
        size_t pool;
    } cases[] = {{"<q name=\"q\" max_voices=\"24\"/>", 24}, {"<q name=\"q\" max_voices=\"0\"/>", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.quality);
        openal::Device& sound = start_device(openal_test::plain_sound_config,
                                             std::string("<s><quality_settings>") + c.quality +
                                                 "</quality_settings><settings renderer=\"OpenAL Soft\" quality=\"q\"/></s>");
        EXPECT_EQ(sound.voices(), static_cast<int32_t>(c.pool));
        ASSERT_EQ(sound.free_source_count(), c.pool);
        std::vector<openal::Source*> taken = sound.take_sources(0x7FFFFFFF);
        EXPECT_EQ(taken.size(), c.pool);
        EXPECT_EQ(sound.free_source_count(), 0u);
        for (openal::Source* source : taken)
            EXPECT_TRUE(alIsSource(source->name()));
        sound.return_sources(taken);
        EXPECT_EQ(sound.free_source_count(), c.pool);
        device.reset();
        delete kvl::Singleton<openal::DeviceInfo>::instance();
    }
}

TEST_F(DeviceTest, TakingSourcesTakesFromTheBackOfThePool) {
    openal::Device& sound = start_device(openal_test::plain_sound_config,
                                         R"(<s><quality_settings><q name="q" max_voices="5"/></quality_settings>
                                            <settings renderer="OpenAL Soft" quality="q"/></s>)");
    std::vector<openal::Source*> all = sound.take_sources(5);
    sound.return_sources(all);
    std::vector<openal::Source*> two = sound.take_sources(2);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0], all[4]);
    EXPECT_EQ(two[1], all[3]);
    EXPECT_EQ(sound.free_source_count(), 3u);
    EXPECT_EQ(sound.take_sources(10).size(), 3u);
}

TEST_F(DeviceTest, WithoutTheEffectsExtensionTheDevicePlaysWithoutReverb) {
    openal::al_backend().deny_extension("ALC_EXT_EFX");
    openal::Device& sound = start_device();
    EXPECT_TRUE(sound.enabled());
    EXPECT_FALSE(sound.efx_active());
    EXPECT_EQ(sound.effect_slot(), 0u);
    EXPECT_GT(sound.free_source_count(), 0u);
}

TEST_F(DeviceTest, AReverbThatCannotBeMadeLeavesEffectsOff) {
    if (!openal_test::in_child_run())
        return openal_test::run_child_with_openal_settings("[general]\ndrivers = null\nexcludefx = eaxreverb\n");
    openal::Device& sound = start_device();
    EXPECT_TRUE(sound.enabled());
    EXPECT_FALSE(sound.efx_active());
    EXPECT_GT(sound.free_source_count(), 0u);
}

TEST_F(DeviceTest, ARendererOpenALRefusesLeavesTheDeviceDisabled) {
    make_database(openal_test::plain_sound_config);
    info().set_settings(kvl::idstring("nil"), true, kvl::idstring());
    device = std::make_unique<openal::Device>();
    EXPECT_FALSE(device->enabled());
    EXPECT_EQ(device->free_source_count(), 0u);
    EXPECT_EQ(device->al_device(), nullptr);
}

TEST_F(DeviceTest, WithoutAConfigurationEntryTheDeviceCannotBeMade) {
    make_database(nullptr);
    info().set_settings(kvl::idstring("OpenAL Soft"), true, kvl::idstring());
    try {
        openal::Device sound;
        FAIL() << "made without a configuration";
    } catch (const kvl::ErrorWithCStack& error) {
        EXPECT_NE(std::string(error.what()).find("sound config database entry was not valid!"), std::string::npos);
    }
    // What the failed device opened is closed again.
    EXPECT_EQ(alcGetCurrentContext(), nullptr);
}

TEST_F(DeviceTest, TheConfigurationSetsGroupsMasterEchoAndOcclusion) {
    kvl::LogCapture log;
    openal::Device& sound = start_device(R"(<sound_config>
        <devices><d name="OpenAL Soft"/></devices>
        <ps3_devices/><soundcard_hacks/><settings/><quality_settings/><multistream/><environments/>
        <groups>
            <group name="voice" category="speech" priority="3" gain="-6" pitch="12" mix="dialog"
                   reference_distance="2" zero_distance="20" reverb="0.5" air_absorption_factor="0.25"/>
            <group name="music" mix="full"/>
            <group name="ambient" mix="other"/>
        </groups>
        <master gain="20" pitch="-12"/>
        <echo quiet_time_before_move="3" min_angle="10"/>
        <occlusion max="30" max_lf="15" samples="9"/>
        <reverbs/>
    </sound_config>)");
    ASSERT_TRUE(sound.enabled());
    kvl::log_err.flush();
    EXPECT_TRUE(log.contains("ERR", "[OpenAL] Unknown node reverbs"));
    for (const char* known : {"devices", "groups", "environments", "multistream", "settings"})
        EXPECT_FALSE(log.contains("ERR", std::string("[OpenAL] Unknown node ") + known));

    const openal::SoundGroup* voice = sound.groups().find(kvl::idstring("voice"));
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(voice->name, kvl::idstring("voice"));
    EXPECT_EQ(voice->category, kvl::idstring("speech"));
    EXPECT_EQ(voice->priority, 3);
    EXPECT_NEAR(voice->gain, 0.501187f, 1e-5f);
    EXPECT_NEAR(voice->pitch, 2.0f, 1e-5f);
    EXPECT_EQ(voice->mix, openal::SoundGroup::MIX_DIALOG);
    EXPECT_EQ(voice->reference_distance, 2.0f);
    EXPECT_EQ(voice->zero_distance, 20.0f);
    EXPECT_EQ(voice->reverb, 0.5f);
    EXPECT_EQ(voice->air_absorption_factor, 0.25f);
    EXPECT_EQ(sound.groups().find(kvl::idstring("music"))->mix, openal::SoundGroup::MIX_FULL);
    const openal::SoundGroup* ambient = sound.groups().find(kvl::idstring("ambient"));
    EXPECT_EQ(ambient->mix, openal::SoundGroup::MIX_NORMAL);
    EXPECT_EQ(ambient->gain, 1.0f);
    EXPECT_EQ(ambient->zero_distance, 10.0f);
    // A group the configuration does not name plays with the defaults.
    EXPECT_EQ(sound.groups().find(kvl::idstring("steps")), nullptr);
    EXPECT_TRUE(sound.groups().lookup(kvl::idstring("steps")).name.empty());

    EXPECT_NEAR(sound.master_gain(), 10.0f, 1e-4f);
    EXPECT_NEAR(sound.master_pitch(), 0.5f, 1e-6f);
    EXPECT_EQ(sound.quiet_time_before_move(), 3.0f);
    EXPECT_NEAR(sound.min_echo_angle(), 0.17453292f, 1e-7f);
    // Absent: the stored 30 degrees.
    EXPECT_NEAR(sound.max_echo_angle(), 0.5235988f, 1e-7f);

    EXPECT_NEAR(sound.occlusion().max_attenuation, 0.9684f, 1e-4f);
    EXPECT_NEAR(sound.occlusion().max_lf_attenuation, 0.8222f, 1e-4f);
    EXPECT_EQ(sound.occlusion().samples, 9);
    EXPECT_EQ(sound.occlusion().sample_radius, 100.0f);
}

TEST_F(DeviceTest, TheWaveCacheBudgetIsTheConfiguredMegabytesInSixtyFourBits) {
    const struct {
        int megabytes;
        int64_t bytes;
    } cases[] = {{10, 10485760}, {2047, int64_t{2047} << 20}, {2048, int64_t{1} << 31}, {4096, int64_t{1} << 32}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.megabytes);
        write("korvelx.cfg", "[all]\nmemory_sound_cache_limit=" + std::to_string(c.megabytes) + "\n");
        kvl::EngineConfig::set_file_path((root / "korvelx.cfg").string());
        kvl::MemoryBudgets::load();
        EXPECT_EQ(start_device().wave_cache().budget(), c.bytes);
        device.reset();
        delete kvl::Singleton<openal::DeviceInfo>::instance();
    }
    kvl::MemoryBudgets::reset_for_tests();
    kvl::EngineConfig::set_file_path((root / "none.cfg").string());
}

TEST_F(DeviceTest, DecibelAndSemitoneConversions) {
    const struct {
        float decibels;
        float gain;
    } gains[] = {{-50.0f, 0.0f}, {-60.0f, 0.0f}, {-49.0f, 0.0035481f}, {0.0f, 1.0f}, {6.0f, 1.995262f},
                 {140.0f, 1e7f}, {200.0f, 1e7f}};
    for (const auto& g : gains)
        EXPECT_NEAR(openal::decibels_to_gain(g.decibels), g.gain, g.gain * 1e-5f + 1e-7f) << g.decibels;
    EXPECT_NEAR(openal::semitones_to_pitch(7.0f), 1.4983071f, 1e-6f);
    EXPECT_NEAR(openal::semitones_to_pitch(-24.0f), 0.25f, 1e-6f);
}

TEST_F(DeviceTest, TheDeviceIsAScriptClassOfItsOwnOverTheEnginesSoundDevice) {
    openal::Device& sound = start_device();
    EXPECT_EQ(openal::Device::instance(), &sound);
    EXPECT_EQ(kvl::Singleton<kvl::SoundDevice>::instance(), &sound);
    EXPECT_TRUE(sound.is_script_class(956270464u));
    EXPECT_FALSE(sound.is_script_class(1660455010u));
    for (uint32_t id : {956270464u, 1660455010u, 2402961u})
        EXPECT_TRUE(sound.is_a(id)) << id;
    EXPECT_FALSE(sound.is_a(2322921157u));
    device.reset();
    EXPECT_EQ(openal::Device::instance(), nullptr);
    EXPECT_EQ(kvl::Singleton<kvl::SoundDevice>::instance(), nullptr);
}

TEST_F(DeviceTest, BankQueriesAnswerForNoBanks) {
    openal::Device& sound = start_device();
    EXPECT_EQ(sound.find_soundbank(kvl::idstring("any")), nullptr);
    EXPECT_FALSE(sound.find_sound(kvl::idstring("any")));
    EXPECT_FALSE(sound.has_sound(kvl::idstring("bank"), kvl::idstring("any")));
    EXPECT_EQ(sound.soundbank_index(kvl::idstring("bank")), -1);
    EXPECT_EQ(sound.sound_index(kvl::idstring("any")), -1);
    EXPECT_TRUE(sound.soundbank_name(-1).empty());
    EXPECT_TRUE(sound.soundbank_name(0).empty());
    EXPECT_TRUE(sound.sound_name(-1).empty());
    EXPECT_TRUE(sound.sound_name(0).empty());
}

} // namespace
