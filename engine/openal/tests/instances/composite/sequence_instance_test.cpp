// Sequences on the loopback device: onsets found in the render, waits on the
// sequence's own timer, synchronized starts and children stopped from outside.
#include "composite_fixture.h"

#include "korvelx/utility/maths/shared_random.h"
#include "korvelx/utility/timers/timer.h"

namespace sequence_instance_test {

using openal_test::CompositeFixture;

class SequenceTest : public CompositeFixture {
protected:
    // Ten frames in which the streamer serves nothing (so "b" does not
    // load), then twenty in which it does.
    Levels held_then_served() {
        std::vector<float> mix;
        for (int i = 0; i < 10; ++i) {
            step();
            const std::vector<float> part = render(frame_samples);
            mix.insert(mix.end(), part.begin(), part.end());
        }
        const std::vector<float> rest = run(20);
        mix.insert(mix.end(), rest.begin(), rest.end());
        return levels(mix);
    }
};

TEST_F(SequenceTest, AnUntimedWaitStartsTheNextSoundWhenTheFirstHasEnded) {
    start_composite();
    ASSERT_NE(dynamic_cast<openal::SequenceInstance*>(play_cue("a_then_b")), nullptr);
    const Levels heard = levels(run(180));
    const int a = onset(heard.low), b = onset(heard.high);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    // Two seconds are 120 frames; the wait sees the end a frame or two late.
    EXPECT_GE(b - a, 119);
    EXPECT_LE(b - a, 124);
}

TEST_F(SequenceTest, ASoundThatDidNotStartIsStillWaitedForItsDuration) {
    start_composite();
    // 5 m ahead, "a_close" (zero distance 1 m) makes no instance.
    openal::SoundObject& far = placed("unheard_then_b", {0, 500, 0});
    ASSERT_NE(play(far), nullptr);
    const Levels heard = levels(run(180));
    EXPECT_EQ(onset(heard.low), -1);
    const int b = onset(heard.high);
    EXPECT_GE(b, 119);
    EXPECT_LE(b, 124);
}

TEST_F(SequenceTest, ALoopingSequenceStartsAgainAndAPlainOneEnds) {
    start_composite();
    openal::Instance* looping = play_cue("blips");
    ASSERT_NE(looping, nullptr);
    kvl::WeakPointer<kvl::SoundInstance> once(play_cue("blip_once"));
    ASSERT_NE(once.get(), nullptr);
    const Levels heard = levels(run(100));
    // A blip lasts 30 frames; only the loop is heard after the first.
    const int first = onset(heard.high);
    ASSERT_GE(first, 0);
    ASSERT_LT(first + 75, int(heard.high.size()));
    for (const int later : {first + 45, first + 75}) EXPECT_EQ(onset(heard.high, size_t(later)), later);
    EXPECT_TRUE(looping->is_playing());
    EXPECT_EQ(once.get(), nullptr);
}

TEST_F(SequenceTest, ASynchronizedStartIsSilentUntilEveryChildIsReady) {
    start_composite();
    ASSERT_NE(play_cue("together"), nullptr);
    const Levels heard = held_then_served();
    EXPECT_GE(onset(heard.low), 10);
    EXPECT_EQ(onset(heard.low), onset(heard.high));
}

TEST_F(SequenceTest, WithoutASynchronizedStartTheReadyChildPlaysAtOnce) {
    start_composite();
    ASSERT_NE(play_cue("apart"), nullptr);
    const Levels heard = held_then_served();
    EXPECT_GE(onset(heard.low), 0);
    EXPECT_LT(onset(heard.low), 10);
    EXPECT_GE(onset(heard.high), 10);
}

class TimedWaitTest : public SequenceTest, public testing::WithParamInterface<uint32_t> {};

TEST_P(TimedWaitTest, LastsBetweenItsBoundsOnTheSequencesTimer) {
    start_composite();
    kvl::set_random_state(GetParam());
    auto* sequence = dynamic_cast<openal::SequenceInstance*>(play_cue("pause_then_b"));
    ASSERT_NE(sequence, nullptr);
    kvl::Timer own;
    sequence->set_timer(&own);
    double started_at = -1.0;
    for (int i = 0; i < 60 && started_at < 0.0; ++i) {
        own.advance(0.1f);
        step();
        if (sequence->playing_instances().size() == 1) started_at = own.time();
    }
    EXPECT_GE(started_at, 1.0 - 1e-4);
    EXPECT_LE(started_at, 3.1 + 1e-4);
}

// The states before draws of 0, one half and nearly 1.
INSTANTIATE_TEST_SUITE_P(Draws, TimedWaitTest, testing::Values(0x25D60FE5u, 0xA5D60FE5u, 0x0690B5FDu));

TEST_F(SequenceTest, AChildStoppedFromOutsideGoesAtOnceAndTheSequenceGoesOn) {
    start_composite();
    auto* sequence = dynamic_cast<openal::SequenceInstance*>(play_cue("a_then_b"));
    ASSERT_NE(sequence, nullptr);
    run(2);
    ASSERT_EQ(sequence->playing_instances().size(), 1u);
    kvl::SoundInstance* a = sequence->playing_instances().live(0);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->is_playing());
    a->stop();
    EXPECT_FALSE(world->is_registered(a));
    EXPECT_TRUE(sequence->playing_instances().empty());
    run(2);
    ASSERT_EQ(sequence->playing_instances().size(), 1u);
    EXPECT_TRUE(sequence->is_playing());
}

TEST_F(SequenceTest, TheOffsetIsTheSequencesNameAndRunningTime) {
    start_composite();
    openal::Instance* sequence = play_cue("a_then_b");
    ASSERT_NE(sequence, nullptr);
    run(30);
    const auto [name, seconds] = offset_of(*sequence);
    EXPECT_EQ(name, "a_then_b");
    EXPECT_NEAR(seconds, 0.5, 1e-3);
}

} // namespace sequence_instance_test
