// The device information: the configuration entry, the devices OpenAL Soft
// reports, the sound-card hacks and the player's settings file.
#include "../support/child_run.h"
#include "../support/sound_fixture.h"

#include "openal/device/al_backend.h"

#include "korvelx/system_info.h"
#include "korvelx/utility/log.h"

#include <string>

namespace {

using openal::DeviceDescription;
using openal_test::SoundFixture;

class DeviceInfoTest : public SoundFixture {
protected:
    void TearDown() override {
        kvl::SystemInfo::set_sound_card_source(nullptr);
        SoundFixture::TearDown();
    }
    void load(const std::string& config, const std::string& settings) {
        make_database(config.c_str());
        write_settings(settings);
        info().load_settings();
    }
    // The card the hacks are matched against.
    static void set_card(const char* description, const char* id = "", const char* driver = "") {
        kvl::SystemInfo::SoundCard card;
        card.description = description;
        card.hardware_id = id;
        card.driver_name = driver;
        kvl::SystemInfo::set_sound_card(card);
    }
    const DeviceDescription& only_device() {
        EXPECT_EQ(info().devices().size(), 1u);
        return info().devices().front();
    }
};

TEST_F(DeviceInfoTest, WithoutAConfigurationEntryTheRendererIsNil) {
    kvl::LogCapture log;
    make_database(nullptr);
    info().load_settings();
    kvl::log_err.flush();
    EXPECT_TRUE(log.contains("ERR", "[DeviceInfo] No sound configuration found in database. Using nil device."));
    EXPECT_EQ(info().renderer(), kvl::idstring("nil"));
    EXPECT_TRUE(info().is_nil());
    EXPECT_TRUE(info().devices().empty());
}

TEST_F(DeviceInfoTest, NilFirstAmongTheDevicesChoosesNilWithoutAskingOpenAL) {
    load(R"(<c><devices><d name="nil"/><d name="OpenAL Soft"/></devices></c>)",
         R"(<s><settings renderer="OpenAL Soft"/></s>)");
    EXPECT_TRUE(info().is_nil());
    // No enumeration: not even the default device's name was read.
    EXPECT_TRUE(info().devices().empty());
    EXPECT_TRUE(info().default_device().empty());
    EXPECT_EQ(info().renderer_settings().size(), 2u);
}

TEST_F(DeviceInfoTest, OpenALSoftIsTheOneDeviceProbedToTheSourceLimit) {
    load(openal_test::plain_sound_config, "<s/>");
    EXPECT_EQ(info().default_device(), kvl::idstring("OpenAL Soft"));
    const DeviceDescription& device = only_device();
    EXPECT_EQ(device.name, kvl::idstring("OpenAL Soft"));
    EXPECT_EQ(device.kind, DeviceDescription::OTHER);
    // OpenAL Soft offers 256 sources; the probe stops at 128.
    EXPECT_EQ(device.max_voices, 128);
    EXPECT_TRUE(device.usable);
    EXPECT_TRUE(device.effects);
    EXPECT_EQ(device.alc_major_version, 1);
    EXPECT_EQ(device.alc_minor_version, 1);
    EXPECT_NE(device.mono_ima4_format, 0);
    EXPECT_NE(device.stereo_ima4_format, 0);
    // "custom" stands for the devices of the other kind.
    EXPECT_EQ(info().device_description(kvl::idstring("custom")).name, kvl::idstring("OpenAL Soft"));
    EXPECT_TRUE(info().is_valid_renderer(kvl::idstring("custom")));
    EXPECT_FALSE(info().is_valid_renderer(kvl::idstring("Generic Software")));
}

TEST_F(DeviceInfoTest, TheProbeCountsTheSourcesOpenALSoftIsToldToOffer) {
    if (!openal_test::in_child_run())
        return openal_test::run_child_with_openal_settings("[general]\ndrivers = null\nsources = 20\n");
    load(openal_test::plain_sound_config, "<s/>");
    EXPECT_EQ(only_device().max_voices, 20);
}

TEST_F(DeviceInfoTest, WithoutEnumerationBothGenericDevicesAreListedWhateverTheProbeFound) {
    openal::al_backend().deny_extension("ALC_ENUMERATION_EXT");
    load(openal_test::plain_sound_config, "<s/>");
    ASSERT_EQ(info().devices().size(), 2u);
    EXPECT_EQ(info().devices()[0].name, kvl::idstring("Generic Hardware"));
    EXPECT_EQ(info().devices()[0].kind, DeviceDescription::GENERIC_HARDWARE);
    EXPECT_EQ(info().devices()[1].name, kvl::idstring("Generic Software"));
    EXPECT_EQ(info().devices()[1].kind, DeviceDescription::GENERIC_SOFTWARE);
    // Neither opens as a loopback device: nothing found, kept all the same.
    for (const DeviceDescription& device : info().devices()) {
        EXPECT_EQ(device.mono_ima4_format, 0);
        EXPECT_EQ(device.max_voices, 0);
        EXPECT_TRUE(device.usable);
    }
}

// One hack on the card "Card X (Vendor)" with id "PCI\1" and driver "drv".
TEST_F(DeviceInfoTest, SoundCardHacks) {
    const struct {
        const char* hack;
        size_t devices;
        int32_t max_voices;
        bool effects;
        bool stereo_gain_workaround;
        float mono_2d_adjust;
    } cases[] = {
        // A name unequal to the card's is skipped though match_name matches.
        {R"x(<h name="Card X" match_name="Card X" clamp_voices="4"/>)x", 1, 128, true, false, 0.0f},
        {R"x(<h match_name="Card X" clamp_voices="4"/>)x", 1, 4, true, false, 0.0f},
        {R"x(<h name="Card X (Vendor)" clamp_voices="200"/>)x", 1, 128, true, false, 0.0f},
        {R"x(<h name="" match_name="" id="PCI\1" driver="drv" disable_effects="true"/>)x", 1, 128, false, false, 0.0f},
        {R"x(<h id="PCI\2" disable_effects="true"/>)x", 1, 128, true, false, 0.0f},
        {R"x(<h driver="other" clamp_voices="4"/>)x", 1, 128, true, false, 0.0f},
        {R"x(<h disable_device="true"/>)x", 0, 0, false, false, 0.0f},
        {R"x(<h disable_device="yes"/>)x", 1, 128, true, false, 0.0f},
        {R"x(<h match_device="custom" stereo_gain_workaround="true" adjust_mono_2d_sounds="-3.5"/>)x", 1, 128, true,
         true, -3.5f},
        {R"x(<h match_device="Soft" clamp_voices="16"/>)x", 1, 16, true, false, 0.0f},
        {R"x(<h match_device="Generic" clamp_voices="16"/>)x", 1, 128, true, false, 0.0f},
        // Several hacks apply in order; a hack without actions only matches.
        {R"x(<h clamp_voices="40"/><h/><h clamp_voices="60"/>)x", 1, 40, true, false, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hack);
        set_card("Card X (Vendor)", "PCI\\1", "drv");
        kvl::LogCapture log;
        load(std::string("<c><devices><d name=\"OpenAL Soft\"/></devices><soundcard_hacks>") + c.hack +
                 "</soundcard_hacks></c>",
             "<s/>");
        kvl::log_inf.flush();
        EXPECT_TRUE(log.contains("INF", "[SoundHack] Looking for sound card hacks for Card X (Vendor)"));
        ASSERT_EQ(info().devices().size(), c.devices);
        if (c.devices == 1) {
            const DeviceDescription& device = info().devices().front();
            EXPECT_EQ(device.max_voices, c.max_voices);
            EXPECT_EQ(device.effects, c.effects);
            EXPECT_EQ(device.stereo_gain_workaround, c.stereo_gain_workaround);
            EXPECT_EQ(device.mono_2d_adjust, c.mono_2d_adjust);
        } else {
            EXPECT_TRUE(log.contains("INF", "[SoundHack] Disabling device: OpenAL Soft"));
        }
        delete kvl::Singleton<openal::DeviceInfo>::instance();
    }
}

TEST_F(DeviceInfoTest, ClampingLogsTheDeviceAndTheCount) {
    set_card("Any");
    kvl::LogCapture log;
    load(R"(<c><soundcard_hacks><h clamp_voices="12"/></soundcard_hacks></c>)", "<s/>");
    kvl::log_inf.flush();
    EXPECT_TRUE(log.contains("INF", "[SoundHack] Clamping voices: OpenAL Soft to 12"));
}

TEST_F(DeviceInfoTest, ABrokenSettingsFileIsReportedAndTheChoiceIsMadeHere) {
    kvl::LogCapture log;
    load(openal_test::plain_sound_config, "<s><settings renderer=\"nil\"");
    kvl::log_err.flush();
    EXPECT_TRUE(log.contains("ERR", "[OpenAL] Could not parse settings xml /data/settings/sound_settings.xml"));
    EXPECT_EQ(info().renderer(), kvl::idstring("OpenAL Soft"));
}

TEST_F(DeviceInfoTest, TheSettingsFileKeepsOrOverwritesTheChoice) {
    const char* const qualities =
        R"(<quality_settings><q name="low" max_voices="16"/><q name="high" min_voices="32"/></quality_settings>)";
    const struct {
        std::string settings;
        const char* renderer;
        const char* quality;
        bool effects;
    } cases[] = {
        {std::string("<s>") + qualities + R"(<settings renderer="nil" quality="low" effects="false"/></s>)", "nil",
         "low", false},
        {std::string("<s>") + qualities + R"(<settings autodetect="true" renderer="nil" quality="low"/></s>)",
         "OpenAL Soft", "high", true},
        // Without a "settings" child the choice is made automatically.
        {std::string("<s>") + qualities + "</s>", "OpenAL Soft", "high", true},
        // The last "settings" child decides.
        {std::string("<s><settings autodetect=\"true\"/>") + qualities +
             R"(<settings renderer="OpenAL Soft" quality="low" effects="false"/></s>)",
         "OpenAL Soft", "low", false},
        // A renderer no device has is replaced.
        {std::string("<s>") + qualities + R"(<settings renderer="Card Y" quality="low"/></s>)", "OpenAL Soft",
         "high", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        load(openal_test::plain_sound_config, c.settings);
        EXPECT_EQ(info().renderer(), kvl::idstring(c.renderer));
        EXPECT_EQ(info().quality(), kvl::idstring(c.quality));
        EXPECT_EQ(info().effects(), c.effects);
        delete kvl::Singleton<openal::DeviceInfo>::instance();
    }
}

TEST_F(DeviceInfoTest, TheLastFittingQualityWinsAndBoundsTheVoices) {
    // 64 voices at most for the renderer: "ultra" needs more.
    load(openal_test::plain_sound_config, R"(<s><quality_settings>
        <q name="low" min_voices="0" max_voices="16"/>
        <q name="ultra" min_voices="100" max_voices="128"/>
        <q name="high" min_voices="48" max_voices="40"/>
        <q name="medium" min_voices="16" max_voices="24"/>
    </quality_settings></s>)");
    EXPECT_EQ(info().quality(), kvl::idstring("medium"));
    const openal::DeviceSettings settings = info().current_settings();
    EXPECT_EQ(settings.renderer, kvl::idstring("OpenAL Soft"));
    EXPECT_EQ(settings.voices, 24);
    EXPECT_TRUE(settings.effects);
    // Without a quality the device's count, bounded by the renderer's setting.
    info().set_settings(kvl::idstring("OpenAL Soft"), false, kvl::idstring());
    EXPECT_EQ(info().current_settings().voices, 64);
    EXPECT_FALSE(info().current_settings().effects);
}

TEST_F(DeviceInfoTest, LookUpsFallBackAndSay) {
    load(R"(<c><devices><d name="custom" min_voices="3" max_voices="7"/></devices></c>)", "<s/>");
    kvl::LogCapture log;
    // A renderer without a setting of its own takes "custom"'s.
    EXPECT_EQ(info().renderer_setting(kvl::idstring("OpenAL Soft")).max_voices, 7);
    EXPECT_EQ(info().quality_setting(kvl::idstring("none")).max_voices, 32);
    // An unknown device: the default device's description.
    EXPECT_EQ(info().device_description(kvl::idstring("Card Z")).name, kvl::idstring("OpenAL Soft"));
    kvl::log_err.flush();
    EXPECT_TRUE(log.contains("ERR", "[OpenAL] Device data not found for Card Z"));
    EXPECT_FALSE(log.contains("ERR", "[OpenAL] Device setting not found"));

    delete kvl::Singleton<openal::DeviceInfo>::instance();
    load(R"(<c><devices><d name="Other"/></devices></c>)", "<s/>");
    const openal::RendererSetting none = info().renderer_setting(kvl::idstring("OpenAL Soft"));
    EXPECT_TRUE(none.name.empty());
    EXPECT_EQ(none.min_voices, 0);
    EXPECT_EQ(none.max_voices, 32);
    kvl::log_err.flush();
    EXPECT_TRUE(log.contains("ERR", "[OpenAL] Device setting not found for OpenAL Soft"));
    const DeviceDescription nil = info().device_description(kvl::idstring("nil"));
    EXPECT_TRUE(nil.usable);
    EXPECT_EQ(nil.max_voices, 0);
}

} // namespace
