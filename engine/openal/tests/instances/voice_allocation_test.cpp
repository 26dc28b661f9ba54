// Voice allocation over four voices: limits, priority, count, distance and
// age decide which playing instance gives its voice to a new request.
#include "instance_fixture.h"

#include "openal/source/source.h"

#include <string>

namespace voice_allocation_test {

using openal_test::InstanceFixture;

// Every sound loops so that it is always in range; "v1".."v5" are equals.
const char* const voice_bank = R"(<soundbank default_wavebank="tones">
    <sound name="low" wave="a440" loop="true" priority="1"/>
    <sound name="high" wave="a440" loop="true" priority="5"/>
    <sound name="cap" wave="a440" loop="true" priority="5" max_instances_hard="2"/>
    <sound name="soft" wave="a440" loop="true" priority="9" max_instances_soft="1"/>
    <sound name="v1" wave="a440" loop="true" priority="1"/>
    <sound name="v2" wave="a440" loop="true" priority="1"/>
    <sound name="v3" wave="a440" loop="true" priority="1"/>
    <sound name="v4" wave="a440" loop="true" priority="1"/>
    <sound name="v5" wave="a440" loop="true" priority="1"/>
</soundbank>)";

struct Claim {
    const char* cue;
    float x = 100.0f;
    bool steal_by_distance = false;
};

struct VoiceCase {
    const char* name;
    // Played in order, one world frame apart (the first is the oldest).
    std::vector<Claim> playing;
    Claim request;
    // The index of the instance that gives its voice; -1: the request gets
    // none; -2: the request takes a free voice.
    int stolen;
};

class VoiceAllocationTest : public InstanceFixture, public ::testing::WithParamInterface<VoiceCase> {
protected:
    void SetUp() override {
        InstanceFixture::SetUp();
        add_soundbank("voices", voice_bank);
    }
};

TEST_P(VoiceAllocationTest, TheWeakestClaimGivesWay) {
    const VoiceCase& c = GetParam();
    start_instances(4);
    std::vector<kvl::WeakPointer<kvl::SoundInstance>> playing;
    for (const Claim& claim : c.playing) {
        openal::PlayOptions options;
        options.steal_by_distance = claim.steal_by_distance;
        openal::Instance* made = play(placed(claim.cue, {claim.x, 0, 0}), options);
        ASSERT_NE(made, nullptr) << claim.cue;
        playing.emplace_back(made);
        step();
    }
    openal::PlayOptions options;
    options.steal_by_distance = c.request.steal_by_distance;
    openal::Instance* request = play(placed(c.request.cue, {c.request.x, 0, 0}), options);

    int gone = -2;
    for (size_t i = 0; i < playing.size(); ++i)
        if (!playing[i].get()) gone = int(i);
    if (c.stolen == -1) {
        EXPECT_EQ(request, nullptr);
        EXPECT_EQ(gone, -2) << "nothing is stolen for a request that gets none";
        return;
    }
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(gone, c.stolen);
    EXPECT_EQ(dynamic_cast<openal::PlayingInstance*>(request)->source().owner,
              dynamic_cast<openal::PlayingInstance*>(request));
}

INSTANTIATE_TEST_SUITE_P(
    FourVoices, VoiceAllocationTest,
    ::testing::Values(
        VoiceCase{"FreeVoice", {{"low"}, {"low"}}, {"low"}, -2},
        VoiceCase{"HigherPriorityStealsTheOldest", {{"low"}, {"low"}, {"low"}, {"low"}}, {"high"}, 0},
        VoiceCase{"TheWeakestRequestGetsNone", {{"high"}, {"high"}, {"high"}, {"high"}}, {"low"}, -1},
        VoiceCase{"HardLimitStealsItsOwnOldestThoughVoicesAreFree", {{"cap"}, {"cap"}}, {"cap"}, 0},
        VoiceCase{"HardLimitStealsItsOwnFarthestByDistance",
                  {{"cap", 100, true}, {"cap", 500, true}, {"high"}},
                  {"cap", 50, true},
                  1},
        VoiceCase{"OverTheSoftLimitIsWeakerThanLowerPriority", {{"low"}, {"soft"}, {"soft"}, {"low"}}, {"high"}, 1},
        VoiceCase{"MoreOfOneDefinitionIsWeaker", {{"v1"}, {"v2"}, {"v2"}, {"v2"}}, {"v3"}, 1},
        VoiceCase{"TheStealByDistanceFlagIsWeaker", {{"v1"}, {"v2"}, {"v3", 100, true}, {"v4"}}, {"v5"}, 2},
        VoiceCase{"BothByDistanceTheFartherIsWeaker",
                  {{"v1", 900, true}, {"v2", 100, true}, {"v3", 2000, true}, {"v4", 300, true}},
                  {"v5", 50, true},
                  2}),
    [](const ::testing::TestParamInfo<VoiceCase>& info) { return std::string(info.param.name); });

class VoiceTest : public InstanceFixture {};

TEST_F(VoiceTest, NoVoicesPlayNothing) {
    start_instances(0);
    EXPECT_EQ(play(placed("tone", {0, 0, 0})), nullptr);
}

TEST_F(VoiceTest, AStereoWaveWithoutAPartnerEndsAtOnce) {
    start_instances(1);
    kvl::WeakPointer<kvl::SoundInstance> stereo(play(placed("pair", {0, 0, 0})));
    ASSERT_NE(stereo.get(), nullptr);
    run(3);
    EXPECT_EQ(stereo.get(), nullptr);
    for (openal::Source* voice : world->voices()) EXPECT_TRUE(voice->is_free());
}

TEST_F(VoiceTest, AStereoWaveHoldsAPartnerUntilItGoes) {
    start_instances(2);
    openal::Instance* stereo = play(placed("pair", {0, 0, 0}));
    ASSERT_NE(stereo, nullptr);
    run(3);
    ASSERT_TRUE(stereo->is_playing());
    openal::Source& own = dynamic_cast<openal::PlayingInstance*>(stereo)->source();
    ASSERT_NE(own.partner, nullptr);
    EXPECT_EQ(own.partner->held_by, &own);
    openal::Source* partner = own.partner;
    stereo->stop();
    EXPECT_TRUE(partner->is_free());
    EXPECT_TRUE(own.is_free());
}

} // namespace voice_allocation_test
