// Sound banks read from the database: every node kind, the mistakes a bank
// can hold and what loading says of them, and the device's queries over the
// loaded banks.
#include "../support/bank_fixture.h"

#include "openal/banks/wave.h"
#include "openal/banks/wave_bank_list.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"

#include <cmath>

namespace {

using openal_test::BankFixture;

constexpr const char* grouped_sound_config = R"(<sound_config>
    <devices><device name="OpenAL Soft" min_voices="8" max_voices="64"/></devices>
    <groups><group name="ui" priority="3" category="menu" zero_distance="20" reverb="0.25"
                   air_absorption_factor="0.5"/></groups>
</sound_config>)";

class SoundBankTest : public BankFixture {
protected:
    // Two wave banks that both hold "boom".
    void add_waves() {
        for (const char* name : {"boom", "tick", "zap", "hello"}) add_seconds_wave(name, 0.25);
        add_bank("ambient", R"(<wavebank><wave name="boom"/><wave name="hello"/></wavebank>)");
        add_bank("sfx", R"(<wavebank><wave name="boom"/><wave name="tick"/><wave name="zap"/></wavebank>)");
    }
    // The ERR and WRN lines captured, without their line ends.
    static std::vector<std::string> warnings(const kvl::LogCapture& log) {
        std::vector<std::string> out;
        for (const kvl::LogCapture::Line& line : log.lines()) {
            if (line.channel != "ERR" && line.channel != "WRN") continue;
            std::string text = line.text;
            while (!text.empty() && text.back() == '\n') text.pop_back();
            if (text.empty()) continue;
            out.push_back(line.channel + " " + text);
        }
        return out;
    }
    openal::Wave* wave_of(const char* bank, const char* name, size_t variation = 0) {
        openal::SoundDefinition* definition = sound(bank, name);
        if (!definition || definition->variations.size() <= variation) return nullptr;
        return definition->variations[variation]->wave;
    }
    openal::WaveBank* wave_bank(const char* name) { return device->wave_banks().find(kvl::idstring(name)); }
};

TEST_F(SoundBankTest, LoadingReadsEveryNodeKindAndLogsEachMistakeOnce) {
    add_waves();
    add_soundbank("weapons", R"(<soundbank default_wavebank="sfx">
        <sound name="boom"/>
        <group>
            <group><sound name="tick" group="ui" priority="7" zero_distance_multiplier="2" reverb="0.5"/></group>
        </group>
        <sound name="early"><sound name="late"/><wave name="zap" weight="3" monitor="true"/></sound>
        <sound name="late" wave="tick"><wave name="ghost"/><silent/><humming/></sound>
        <sound name="lost"><wave name="boom" bank="nobank"/></sound>
        <bogus/>
        <sound name="mute" wave=""/>
        <sound name="fade"><crossfade><sound name="boom"/><sound name="nothing"/><control_point at="0.5"/><knob/></crossfade></sound>
        <sound name="seq"><sequence synchronized_start="true"><sound name="boom"/><sound name="nothing"/><wait/>
            <wait time="3"/><wait min="1"/><wait max="2" min="0.5"/><tune/></sequence></sound>
        <sound name="param"><parametric><sound name="boom"><key t="0.5" blend="1"/><key t="0.1" pitch="2"/>
            <key t="0.5" blend="0.25"/><lever/></sound><sound name="nothing"/><slider/></parametric></sound>
        <sound name="queued"><queue><sound name="boom"/><sound name="nothing"/><sound name="tick"/><pause/></queue></sound>
        <sound name="mapped"><distance_map><sound name="boom" max_distance="10"/><sound name="far"/>
            <sound name="tick" max_distance="30"/></distance_map></sound>
        <sound name="keyed"><parameter_map><sound name="boom" key="floor" value="wood"/><sound name="void"/>
            <sound name="tick"/></parameter_map></sound>
        <sound name="next"><wave name="boom" next_variation="1 2 5" next_variation_weights="0.5 0.25"/>
            <wave name="tick" next_variation="0"/><wave name="zap" next_variation_weights="4"/></sound>
        <sound name="primer" prime_when_played="boom misc/hello  weapons/tick" crossfade_with="boom"
               crossfade_time="0.5"/>
        <sound name="Zulu" gain="-60" pitch="-12" random_gain="3" random_pitch="1.5" positioning="stereo"
               attenuation="none" cone_outer_gain="-20" inverted_occlusion="true" occlusion="false" loop="true"
               category="loud" echo="cave" priority="2" max_instances_soft="4" max_instances_hard="5"
               has_custom_distances="true" zero_distance="12" disable_direct_path="true" wave="boom"/>
    </soundbank>)");
    add_soundbank("misc", R"(<soundbank><sound name="hello"/><sound name="boom"/><sound name="moan"/></soundbank>)");
    kvl::LogCapture log;
    start(grouped_sound_config);
    ASSERT_TRUE(device->enabled());
    kvl::log_err.flush();
    kvl::log_wrn.flush();

    const std::vector<std::string> expected = {
        "ERR [OpenAL] Error loading soundbank weapons, sound early - sound not found: late",
        "ERR [OpenAL] Error loading soundbank weapons, sound late - wave not found: ghost",
        "ERR [OpenAL] Unknown node humming",
        "ERR [Sound] Cannot make wave, no wavebank named nobank loaded",
        "ERR [OpenAL] Error loading soundbank weapons, sound lost - wave not found: boom",
        "WRN [OpenAL] Unknown soundbank node bogus",
        "ERR [OpenAL] No variations for sound mute",
        "ERR [OpenAL] Unexpected node knob",
        "ERR [OpenAL] Unknown sequence event node tune",
        "ERR [OpenAL] Unexpected node lever",
        "ERR [OpenAL] Unexpected node slider",
        "ERR [OpenAL] Distance sound far not found in bank weapons",
        "ERR [OpenAL] Parameter sound void not found in bank weapons",
    };
    EXPECT_EQ(warnings(log), expected);

    // Bare sounds play the wave of their name: from the default wave bank,
    // else from the first bank that holds it.
    EXPECT_EQ(wave_of("weapons", "boom"), wave_bank("sfx")->find(kvl::idstring("boom")));
    EXPECT_EQ(wave_of("misc", "boom"), device->wave_banks().find_wave(kvl::idstring("boom")));
    EXPECT_EQ(wave_of("misc", "hello"), wave_bank("ambient")->find(kvl::idstring("hello")));
    // An unresolved wave of a bare sound still makes a variation, which plays
    // nothing; it is not a "wave" node, so nothing is said.
    ASSERT_EQ(sound("misc", "moan")->variations.size(), 1u);
    EXPECT_EQ(wave_of("misc", "moan"), nullptr);
    EXPECT_FALSE(sound("misc", "moan")->variations[0]->silent);

    // The group gives priority, category, distance, reverb and air absorption;
    // the sound's own attributes come after.
    const openal::SoundDefinition* tick = sound("weapons", "tick");
    ASSERT_NE(tick, nullptr);
    EXPECT_EQ(tick->priority, 7);
    EXPECT_EQ(tick->category, kvl::idstring("menu"));
    EXPECT_FLOAT_EQ(tick->source.zero_distance, 40.0f);
    EXPECT_FLOAT_EQ(tick->source.reverb, 0.75f);
    EXPECT_FLOAT_EQ(tick->source.air_absorption_factor, 0.5f);

    // A sound defined later is not found; the attribute's wave comes last.
    const openal::SoundDefinition* early = sound("weapons", "early");
    ASSERT_EQ(early->variations.size(), 2u);
    EXPECT_EQ(early->variations[0]->sound, nullptr);
    EXPECT_FALSE(early->variations[0]->silent);
    EXPECT_FLOAT_EQ(early->variations[1]->weight, 3.0f);
    EXPECT_TRUE(early->variations[1]->monitor);
    const openal::SoundDefinition* late = sound("weapons", "late");
    ASSERT_EQ(late->variations.size(), 4u);
    EXPECT_EQ(late->variations[0]->wave, nullptr);
    EXPECT_TRUE(late->variations[1]->silent);
    EXPECT_TRUE(late->variations[2]->silent);
    EXPECT_EQ(late->variations[3]->wave, wave_bank("sfx")->find(kvl::idstring("tick")));
    EXPECT_TRUE(sound("weapons", "mute")->variations.empty());

    // One control point gives the two default points; a missing sound stays null.
    const openal::CrossfadeDefinition& fade = *sound("weapons", "fade")->variations[0]->crossfade;
    EXPECT_EQ(fade.count, 2);
    EXPECT_EQ(fade.sounds[0], sound("weapons", "boom"));
    EXPECT_EQ(fade.sounds[1], nullptr);
    ASSERT_EQ(fade.points.size(), 2u);
    EXPECT_EQ(fade.points[0].at, 0.0f);
    EXPECT_EQ(fade.points[0].blend[0], 1.0f);
    EXPECT_EQ(fade.points[0].blend[1], 0.0f);
    EXPECT_EQ(fade.points[1].at, 1.0f);
    EXPECT_EQ(fade.points[1].blend[0], 0.0f);
    EXPECT_EQ(fade.points[1].blend[1], 1.0f);

    // Sequence events: a missing sound is dropped, waits with and without time.
    const openal::SequenceDefinition& seq = *sound("weapons", "seq")->variations[0]->sequence;
    EXPECT_TRUE(seq.synchronized_start);
    const struct {
        int32_t kind;
        float min, max;
    } events[] = {{0, 0, 0}, {1, 0, 0}, {2, 3, 3}, {2, 1, 0}, {2, 0.5f, 2}};
    ASSERT_EQ(seq.events.size(), std::size(events));
    for (size_t i = 0; i < std::size(events); ++i) {
        EXPECT_EQ(seq.events[i].kind, events[i].kind) << i;
        EXPECT_EQ(seq.events[i].min, events[i].min) << i;
        EXPECT_EQ(seq.events[i].max, events[i].max) << i;
    }
    EXPECT_EQ(seq.events[0].sound, sound("weapons", "boom"));

    // Curve keys sorted by position, a repeated position replacing the key.
    const openal::ParametricDefinition& param = *sound("weapons", "param")->variations[0]->parametric;
    ASSERT_EQ(param.entries.size(), 2u);
    EXPECT_EQ(param.entries[1].sound, nullptr);
    const openal::ParametricCurve& curve = param.entries[0].curve;
    ASSERT_EQ(curve.keys.size(), 2u);
    EXPECT_FLOAT_EQ(curve.keys[0].t, 0.1f);
    EXPECT_FLOAT_EQ(curve.keys[0].pitch, 2.0f);
    EXPECT_FLOAT_EQ(curve.keys[1].t, 0.5f);
    EXPECT_FLOAT_EQ(curve.keys[1].blend, 0.25f);
    EXPECT_FLOAT_EQ(curve.min_t, 0.1f);
    EXPECT_FLOAT_EQ(curve.max_t, 0.5f);
    EXPECT_FALSE(curve.empty);

    const openal::QueueDefinition& queue = *sound("weapons", "queued")->variations[0]->queue;
    ASSERT_EQ(queue.sounds.size(), 2u);
    EXPECT_EQ(queue.sounds[0], sound("weapons", "boom"));
    EXPECT_EQ(queue.sounds[1], tick);
    const openal::DistanceMap& mapped = *sound("weapons", "mapped")->variations[0]->distance_map;
    ASSERT_EQ(mapped.entries.size(), 2u);
    EXPECT_FLOAT_EQ(mapped.entries[0].max_distance, 10.0f);
    EXPECT_FLOAT_EQ(mapped.entries[1].max_distance, 30.0f);
    const openal::ParameterMap& keyed = *sound("weapons", "keyed")->variations[0]->parameter_map;
    ASSERT_EQ(keyed.entries.size(), 2u);
    EXPECT_EQ(keyed.entries[0].key, "floor");
    EXPECT_EQ(keyed.entries[0].value, "wood");
    EXPECT_EQ(keyed.entries[1].key, "");
    EXPECT_EQ(keyed.entries[1].sound, tick);

    // More indices than weights: the rest weigh nothing; weights alone make no list.
    const openal::SoundDefinition* next = sound("weapons", "next");
    const auto& first = next->variations[0]->next;
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[2].index, 5);
    EXPECT_FLOAT_EQ(first[0].weight, 0.5f);
    EXPECT_FLOAT_EQ(first[1].weight, 0.25f);
    EXPECT_FLOAT_EQ(first[2].weight, 0.0f);
    EXPECT_EQ(next->variations[1]->next.size(), 1u);
    EXPECT_TRUE(next->variations[2]->next.empty());

    const openal::SoundDefinition* primer = sound("weapons", "primer");
    using Pair = std::pair<kvl::idstring, kvl::idstring>;
    EXPECT_EQ(primer->prime_list,
              (std::vector<Pair>{{kvl::idstring(), kvl::idstring("boom")},
                                 {kvl::idstring("misc"), kvl::idstring("hello")},
                                 {kvl::idstring("weapons"), kvl::idstring("tick")}}));
    EXPECT_EQ(primer->crossfade_target(), sound("weapons", "boom"));
    EXPECT_FLOAT_EQ(primer->crossfade_time, 0.5f);
    EXPECT_EQ(sound("weapons", "boom")->crossfade_target(), nullptr);

    // Every attribute of a sound, with its conversion.
    const openal::SoundDefinition* zulu = sound("weapons", "Zulu");
    EXPECT_EQ(zulu->levels.gain, 0.0f);
    EXPECT_FLOAT_EQ(zulu->levels.pitch, 0.5f);
    EXPECT_FLOAT_EQ(zulu->levels.random_gain, 3.0f);
    EXPECT_FLOAT_EQ(zulu->levels.random_pitch, 1.5f);
    EXPECT_EQ(zulu->source.positioning, openal::SourceSettings::POSITIONING_3D);
    EXPECT_EQ(zulu->source.attenuation, openal::SourceSettings::ATTENUATION_NONE);
    EXPECT_NEAR(zulu->source.cone_outer_gain, 0.1f, 1e-6f);
    EXPECT_TRUE(zulu->source.occlusion);
    EXPECT_TRUE(zulu->source.inverted_occlusion);
    EXPECT_TRUE(zulu->source.disable_direct_path);
    EXPECT_FLOAT_EQ(zulu->source.zero_distance, 12.0f);
    EXPECT_TRUE(zulu->loop);
    EXPECT_EQ(zulu->category, kvl::idstring("loud"));
    EXPECT_EQ(zulu->echo, kvl::idstring("cave"));
    EXPECT_EQ(zulu->priority, 2);
    EXPECT_EQ(zulu->max_instances_soft, 4);
    EXPECT_EQ(zulu->max_instances_hard, 5);
    EXPECT_EQ(zulu->last_index, -1);
    EXPECT_EQ(zulu->last_played, -1);
}

TEST_F(SoundBankTest, QueriesNumberEachSoundNameOnceInByteOrder) {
    add_waves();
    add_soundbank("b_second", R"(<soundbank><sound name="boom"/><sound name="apple"/><sound name="Zed"/></soundbank>)");
    add_soundbank("a_first", R"(<soundbank><sound name="boom"/><sound name="tick"/><sound name="Alpha"/></soundbank>)");
    start();
    openal::Device& sound = *device;

    const std::vector<kvl::idstring>& names = sound.sound_banks().names();
    std::vector<std::string> texts;
    for (kvl::idstring name : names) texts.push_back(name.to_string());
    EXPECT_EQ(texts, (std::vector<std::string>{"Alpha", "Zed", "apple", "boom", "tick"}));

    const struct {
        const char* name;
        int32_t index;
    } sounds[] = {{"Alpha", 0}, {"Zed", 1}, {"apple", 2}, {"boom", 3}, {"tick", 4}, {"nothing", -1}, {"", -1}};
    for (const auto& c : sounds) {
        EXPECT_EQ(sound.sound_index(kvl::idstring(c.name)), c.index) << c.name;
        if (c.index >= 0) {
            EXPECT_EQ(sound.sound_name(c.index), kvl::idstring(c.name));
        }
    }
    for (int32_t index : {-1, 5, 1000}) EXPECT_TRUE(sound.sound_name(index).empty()) << index;

    const struct {
        const char* bank;
        int32_t index;
    } banks[] = {{"a_first", 0}, {"b_second", 1}, {"c_none", -1}};
    for (const auto& c : banks) {
        EXPECT_EQ(sound.soundbank_index(kvl::idstring(c.bank)), c.index) << c.bank;
        if (c.index >= 0) {
            EXPECT_EQ(sound.soundbank_name(c.index), kvl::idstring(c.bank));
        }
    }
    for (int32_t index : {-1, 2}) EXPECT_TRUE(sound.soundbank_name(index).empty()) << index;

    EXPECT_EQ(sound.find_soundbank(kvl::idstring("b_second")), sound.sound_banks().banks()[1].get());
    EXPECT_EQ(sound.find_soundbank(kvl::idstring("c_none")), nullptr);
    EXPECT_TRUE(sound.has_sound(kvl::idstring("a_first"), kvl::idstring("tick")));
    EXPECT_FALSE(sound.has_sound(kvl::idstring("b_second"), kvl::idstring("tick")));
    EXPECT_FALSE(sound.has_sound(kvl::idstring("c_none"), kvl::idstring("tick")));
    EXPECT_TRUE(sound.find_sound(kvl::idstring("Zed")));
    EXPECT_FALSE(sound.find_sound(kvl::idstring("nothing")));
}

TEST_F(SoundBankTest, ADuplicateSoundFailsTheLoad) {
    add_waves();
    add_soundbank("dup", R"(<soundbank><sound name="boom"/><group><sound name="boom" wave="tick"/></group></soundbank>)");
    try {
        start();
        FAIL() << "a duplicate sound loaded";
    } catch (const kvl::ErrorWithCStack& error) {
        EXPECT_NE(std::string(error.what()).find("Duplicate sound 'boom' in bank 'dup'"), std::string::npos)
            << error.what();
    }
}

} // namespace
