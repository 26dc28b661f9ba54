// What a definition plays when played, drawn from the shared generator with
// a fixed seed, and what it answers: looping, length and priming.
#include "../support/bank_fixture.h"

#include "openal/banks/wave.h"

#include <cmath>
#include <map>

namespace {

using openal_test::BankFixture;

// The generator's step, written out here as the oracle of a draw.
uint32_t next_state(uint32_t state) { return state * 1664525u + 1013904223u; }
double draw_after(uint32_t state) { return double(next_state(state)) / 4294967296.0; }

// The state whose next step is the given one.
uint32_t state_before(uint32_t wanted) {
    // 1664525 is odd: its inverse modulo 2^32 by Newton's iteration.
    uint32_t inverse = 1664525u;
    for (int i = 0; i < 5; ++i) inverse *= 2u - 1664525u * inverse;
    return (wanted - 1013904223u) * inverse;
}

class VariationChoiceTest : public BankFixture {
protected:
    void SetUp() override {
        BankFixture::SetUp();
        add_seconds_wave("two", 2.0);
        add_seconds_wave("half", 0.5);
        add_seconds_wave("cold", 3.0);
        add_seconds_wave("cool", 0.25);
        add_bank("sfx", R"(<wavebank><wave name="two" resident_win32="true"/><wave name="half" resident_win32="true"/>
            <wave name="cold"/><wave name="cool"/></wavebank>)");
    }
    void load(const std::string& sounds) {
        add_soundbank("bank", "<soundbank>" + sounds + "</soundbank>");
        start();
        ASSERT_TRUE(device->enabled());
        kvl::set_random_state(12345);
    }
    openal::SoundDefinition& def(const char* name) {
        openal::SoundDefinition* found = sound("bank", name);
        EXPECT_NE(found, nullptr) << name;
        return *found;
    }
    // The index of the variation chosen; -1 for none.
    static int32_t choose(openal::SoundDefinition& sound) {
        float gain = 1.0f, pitch = 1.0f;
        const openal::Variation* chosen = sound.choose_variation(gain, pitch);
        for (size_t i = 0; i < sound.variations.size(); ++i)
            if (sound.variations[i].get() == chosen) return int32_t(i);
        return -1;
    }
};

TEST_F(VariationChoiceTest, DrawsFollowTheWeights) {
    // Silent results lift the no-repeat rule, so the weights alone decide.
    load(R"(<sound name="w"><silent weight="1"/><silent weight="2"/><silent weight="3"/><silent weight="4"/></sound>)");
    openal::SoundDefinition& sound = def("w");
    const int draws = 10000;
    int counts[4] = {};
    for (int i = 0; i < draws; ++i) {
        const int32_t index = choose(sound);
        ASSERT_GE(index, 0);
        ++counts[index];
    }
    double chi_square = 0.0;
    for (int i = 0; i < 4; ++i) {
        const double expected = draws * (i + 1) / 10.0;
        chi_square += (counts[i] - expected) * (counts[i] - expected) / expected;
    }
    // Three degrees of freedom: 16.27 is the 0.1 % bound.
    EXPECT_LT(chi_square, 16.27) << counts[0] << " " << counts[1] << " " << counts[2] << " " << counts[3];
}

TEST_F(VariationChoiceTest, TheVariationJustPlayedDoesNotComeNextUnlessItWasSilent) {
    load(R"(<sound name="pair"><wave name="two"/><wave name="half"/></sound>
            <sound name="three"><wave name="two"/><wave name="half"/><wave name="two"/></sound>
            <sound name="hush"><wave name="two"/><wave name="half"/><silent/></sound>
            <sound name="hushed_pair"><wave name="two" weight="0.5"/><silent weight="4"/></sound>)");
    openal::SoundDefinition& pair = def("pair");
    int32_t last = choose(pair);
    for (int i = 0; i < 50; ++i) {
        const int32_t index = choose(pair);
        ASSERT_EQ(index, 1 - last) << i;
        last = index;
    }

    openal::SoundDefinition& three = def("three");
    int seen[3] = {};
    last = choose(three);
    for (int i = 0; i < 3000; ++i) {
        const int32_t index = choose(three);
        ASSERT_NE(index, last) << i;
        ++seen[index];
        last = index;
    }
    for (int count : seen) EXPECT_GT(count, 800);

    // After a silent result any variation may come, the silent one too.
    const auto repeats = [](openal::SoundDefinition& sound, int rounds) {
        std::map<int32_t, int> again;
        int32_t previous = choose(sound);
        for (int i = 0; i < rounds; ++i) {
            const int32_t index = choose(sound);
            if (index == previous) ++again[index];
            previous = index;
        }
        return again;
    };
    const std::map<int32_t, int> hush = repeats(def("hush"), 3000);
    EXPECT_EQ(hush.count(0), 0u);
    EXPECT_EQ(hush.count(1), 0u);
    EXPECT_GT(hush.count(2), 0u);
    const std::map<int32_t, int> hushed_pair = repeats(def("hushed_pair"), 3000);
    EXPECT_EQ(hushed_pair.count(0), 0u);
    EXPECT_GT(hushed_pair.count(1), 0u);
}

TEST_F(VariationChoiceTest, AMonitoredVariationWinsFromThreeOnButTwoStillAlternate) {
    load(R"(<sound name="three"><wave name="two"/><wave name="half" monitor="true"/><wave name="two" monitor="true"/></sound>
            <sound name="pair"><wave name="two" monitor="true"/><wave name="half"/></sound>)");
    openal::SoundDefinition& three = def("three");
    for (int i = 0; i < 20; ++i) EXPECT_EQ(choose(three), 1) << i;
    openal::SoundDefinition& pair = def("pair");
    std::vector<int32_t> chosen;
    for (int i = 0; i < 5; ++i) chosen.push_back(choose(pair));
    EXPECT_EQ(chosen, (std::vector<int32_t>{0, 1, 0, 1, 0}));
}

TEST_F(VariationChoiceTest, NextListsChooseTheFollowingVariation) {
    load(R"(<sound name="n"><wave name="two" next_variation="1 2 3" next_variation_weights="1"/>
                <wave name="half" next_variation="0 2 3"/><wave name="two" next_variation="6"/><wave name="half"/></sound>)");
    openal::SoundDefinition& sound = def("n");
    // Indices past the weights weigh nothing.
    for (int i = 0; i < 20; ++i) {
        sound.last_index = 0;
        EXPECT_EQ(choose(sound), 1) << i;
    }
    // No weights at all: each listed index as likely.
    int counts[4] = {};
    for (int i = 0; i < 3000; ++i) {
        sound.last_index = 1;
        ++counts[choose(sound)];
    }
    EXPECT_EQ(counts[1], 0);
    for (int index : {0, 2, 3}) EXPECT_NEAR(counts[index], 1000, 120) << index;
    // An index past the count wraps.
    sound.last_index = 2;
    EXPECT_EQ(choose(sound), 2);
}

TEST_F(VariationChoiceTest, ADrawOfTheLargestStatesStaysInRange) {
    load(R"(<sound name="weighted"><wave name="two"/><wave name="half"/><wave name="two" weight="0"/></sound>
            <sound name="listed"><wave name="two" next_variation="0 1 2"/><wave name="half"/><wave name="two"/></sound>)");
    // The state 2^32 - 1 reads as 1.0 in single precision.
    ASSERT_EQ(float(0xFFFFFFFFu) / 4294967296.0f, 1.0f);
    openal::SoundDefinition& weighted = def("weighted");
    kvl::set_random_state(state_before(0xFFFFFFFFu));
    // The last variation that weighs anything, never the weightless one.
    EXPECT_EQ(choose(weighted), 1);

    openal::SoundDefinition& listed = def("listed");
    listed.last_index = 0;
    kvl::set_random_state(state_before(0xFFFFFFFFu));
    EXPECT_EQ(choose(listed), 2);
}

TEST_F(VariationChoiceTest, LevelsAndRandomFactorsMultiplyThroughReferredSounds) {
    load(R"(<sound name="inner" gain="-6" pitch="7"><wave name="two"/></sound>
            <sound name="outer" gain="-6" pitch="12"><sound name="inner"/></sound>
            <sound name="wobble" random_gain="6" random_pitch="2"><wave name="two"/></sound>)");
    float gain = 0.5f, pitch = 1.0f;
    const openal::Variation* chosen = def("outer").choose_variation(gain, pitch);
    EXPECT_EQ(chosen, def("inner").variations[0].get());
    EXPECT_NEAR(gain, 0.5 * std::pow(10.0, -0.6), 1e-5);
    EXPECT_NEAR(pitch, std::pow(2.0, 19.0 / 12.0), 1e-4);

    for (uint32_t seed : {0u, 77u, 0x80000000u, 0xFFFFFF00u}) {
        kvl::set_random_state(seed);
        const double u1 = draw_after(seed);
        const double u2 = draw_after(next_state(seed));
        gain = 1.0f;
        pitch = 1.0f;
        def("wobble").choose_variation(gain, pitch);
        EXPECT_NEAR(gain, std::pow(10.0, (-6.0 + 12.0 * u1) / 20.0), 1e-4) << seed;
        EXPECT_NEAR(pitch, std::pow(2.0, (-2.0 + 4.0 * u2) / 12.0), 1e-4) << seed;
    }
}

TEST_F(VariationChoiceTest, DistanceAndParameterMapsChooseTheirSound) {
    load(R"(<sound name="near" wave="two"/><sound name="far" wave="half"/>
            <sound name="mapped"><distance_map><sound name="near" max_distance="10"/><sound name="far" max_distance="30"/></distance_map></sound>
            <sound name="keyed"><parameter_map><sound name="near" key="floor" value="wood"/>
                <sound name="far" key="room" value="hall"/><sound name="near"/></parameter_map></sound>)");
    const openal::DistanceMap& map = *def("mapped").variations[0]->distance_map;
    EXPECT_EQ(map.choose(5.0f), &def("near"));
    EXPECT_EQ(map.choose(20.0f), &def("far"));
    EXPECT_EQ(map.choose(40.0f), nullptr);

    const openal::ParameterMap& keyed = *def("keyed").variations[0]->parameter_map;
    using P = openal::ParameterMap::Parameters;
    const struct {
        P listener, request;
        const char* chosen;
    } cases[] = {
        {{}, {{"floor", "wood"}}, "near"},
        {{{"room", "hall"}}, {{"floor", "stone"}}, "far"},
        {{{"floor", "wood"}}, {{"floor", "stone"}, {"room", "hall"}}, "far"},
        {{{"floor", "stone"}}, {}, "near"},
    };
    for (const auto& c : cases) EXPECT_EQ(keyed.choose(c.listener, c.request), &def(c.chosen)) << c.chosen;

    openal::ParameterMap strict;
    strict.entries.push_back({"floor", "wood", &def("near")});
    EXPECT_EQ(strict.choose({{"floor", "wood"}}, {{"floor", "stone"}}), nullptr);
    EXPECT_EQ(strict.choose({}, {}), nullptr);
}

TEST_F(VariationChoiceTest, DurationsAndLoopingFollowTheStructure) {
    load(R"(<sound name="long" wave="two"/><sound name="short" wave="half"/><sound name="unloaded" wave="cold"/>
            <sound name="looped" loop="true" wave="half"/>
            <sound name="seq"><sequence><sound name="long"/><wait/><wait time="3"/></sequence></sound>
            <sound name="tail"><sequence><sound name="long"/><wait/><sound name="long"/></sequence></sound>
            <sound name="overlap"><sequence><sound name="long"/><wait time="0.5"/><sound name="short"/><wait/></sequence></sound>
            <sound name="queued"><queue><sound name="long"/><sound name="short"/><sound name="long"/></queue></sound>
            <sound name="fade"><crossfade><sound name="short"/><sound name="long"/></crossfade></sound>
            <sound name="ref"><sound name="queued"/></sound>
            <sound name="loops_inside"><sequence><sound name="looped"/></sequence></sound>
            <sound name="fade_loops"><crossfade><sound name="looped"/></crossfade></sound>
            <sound name="para"><parametric><sound name="looped"/></parametric></sound>
            <sound name="map_loops"><distance_map><sound name="looped" max_distance="5"/></distance_map></sound>)");
    const struct {
        const char* name;
        float seconds;
        bool looping;
    } cases[] = {
        {"long", 2.0f, false},   {"short", 1.0f, false},       {"unloaded", 1.0f, false},
        {"seq", 5.0f, false},    {"tail", 2.0f, false},        {"overlap", 2.0f, false},
        {"queued", 5.0f, false}, {"fade", 2.0f, false},        {"ref", 5.0f, false},
        {"looped", 1.0f, true},  {"loops_inside", 1.0f, true}, {"fade_loops", 1.0f, true},
        {"para", 1.0f, false},   {"map_loops", 1.0f, true},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(def(c.name).duration(), c.seconds, 1e-4) << c.name;
        EXPECT_EQ(def(c.name).is_looping(), c.looping) << c.name;
    }
}

TEST_F(VariationChoiceTest, PrimingLoadsTheWavesASoundMayPlay) {
    load(R"(<sound name="cold"/><sound name="cool"/>
            <sound name="seq"><sequence><sound name="cold"/></sequence></sound>
            <sound name="starter" prime_when_played="seq nobank/cool bank/nothing"/>
            <sound name="other" prime_when_played="bank/cool"/>)");
    openal::Wave* cold = def("cold").variations[0]->wave;
    openal::Wave* cool = def("cool").variations[0]->wave;
    ASSERT_NE(cold, nullptr);
    ASSERT_NE(cool, nullptr);
    EXPECT_FALSE(cold->loaded());

    // A wave that is not loaded has no length yet.
    EXPECT_NEAR(def("cold").duration(), 1.0f, 1e-6);

    def("starter").prime_when_played();
    pump();
    EXPECT_TRUE(cold->loaded());
    EXPECT_NEAR(def("cold").duration(), 3.0f, 1e-4);
    // A bank that is not loaded is skipped.
    EXPECT_FALSE(cool->loaded());

    def("other").prime_when_played();
    pump();
    EXPECT_TRUE(cool->loaded());
    // Priming a loaded wave marks it as just used: the other is now the oldest.
    const auto& by_age = device->wave_cache().by_age();
    ASSERT_EQ(by_age.size(), 2u);
    EXPECT_EQ(by_age.begin()->second, cold);
    device->update(0.0f);
    def("cold").prime();
    EXPECT_EQ(by_age.begin()->second, cool);
    EXPECT_TRUE(cold->loaded());
}

} // namespace
