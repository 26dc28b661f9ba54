// When a playing state lets a request through, how long the switch waits,
// and which beat redirect it takes, on a factory-made unit: the ready
// window, block times in both time modes, time="exit", time triggers, and
// the "wait" and "sync" choices with their fallbacks.
#include "machine_world_fixture.h"
#include "machine_xml.h"

#include "animation/statemachine/state_kinds.h"
#include "animation/statemachine/transition_data.h"

#include "korvelx/utility/log.h"

#include <cfloat>
#include <cmath>

namespace exit_timing_test {

using animation::RedirectChoice;
using animation::RedirectData;
using kvl::idstring;

// Relative times: fractions of the playing state's cycle ("long", 2 s).
const char* const relative_machine = R"xml(<state_machine name="m" timebase="relative">
    <segment name="base"/>
    <default state="cycle"/>
    <state name="cycle" type="loop" segment="base">
        <anim name="long"/>
        <to name="window" ready="0.2" ready_end="0.8"/>
        <to name="open_end" ready="0.2"/>
        <to name="later" time="exit"/>
        <to name="blocked" time="0.5"/>
        <to name="on_step" time="trigger" time_trigger="step"/>
    </state>
    <state name="window" type="loop" segment="base"><anim name="walk"/></state>
    <state name="open_end" type="loop" segment="base"><anim name="walk"/></state>
    <state name="later" type="loop" segment="base"><anim name="walk"/></state>
    <state name="blocked" type="loop" segment="base"><anim name="walk"/></state>
    <state name="on_step" type="loop" segment="base"><anim name="walk"/></state>
</state_machine>)xml";

// Seconds; "beats" plays beat_main: y at 0.2, x and z at 0.5 of 1 s.
const char* const beat_machine = R"xml(<state_machine name="m" timebase="seconds">
    <segment name="base"/>
    <default state="beats"/>
    <state name="beats" type="loop" segment="base"><anim name="beat_main"/><to name="slow" time="0.5"/></state>
    <state name="slow" type="loop" segment="base"><anim name="walk"/></state>
    <state name="sx" type="loop" segment="base"><anim name="beat_main"/></state>
    <state name="sy" type="loop" segment="base"><anim name="beat_main"/></state>
    <state name="sz" type="loop" segment="base"><anim name="beat_main"/></state>
    <state name="once2" type="once" segment="base"><anim name="beat_x2"/></state>
    <state name="once3" type="once" segment="base"><anim name="beat_x3"/></state>
    <state name="plain" type="loop" segment="base"><anim name="walk"/></state>
    <state name="own" type="loop" segment="base"><anim name="walk"/></state>
</state_machine>)xml";

class ExitTiming : public machine_world_test::MachineWorld {
protected:
    animation::StateMachineInstance& rig(const char* machine) {
        start(machine);
        animation::StateMachineInstance& instance = spawn_rig();
        frame();
        return instance;
    }

    animation::State* state(animation::StateMachineInstance& instance, const char* name) {
        return instance.state_machine()->find_state(idstring(name));
    }
};

TEST_F(ExitTiming, TheReadyWindowInARelativeMachineWithATwoSecondCycle) {
    animation::StateMachineInstance& instance = rig(relative_machine);
    animation::State* cycle = state(instance, "cycle");
    animation::StateInstance& playing = instance.instances()[0];
    ASSERT_EQ(playing._length, 2.0f);
    struct Case {
        const char* target;
        float time;
        bool ready;
    };
    // ready 0.2 and ready_end 0.8 of 2 s: from 0.4 s until 1.6 s; without
    // an end, from 0.4 s on.
    for (const Case& c : {Case{"window", 0.3f, false}, Case{"window", 0.5f, true}, Case{"window", 1.6f, false},
                          Case{"window", 1.5f, true}, Case{"open_end", 0.3f, false}, Case{"open_end", 0.4f, true},
                          Case{"open_end", 1.9f, true}}) {
        playing._time = c.time;
        EXPECT_EQ(cycle->is_ready(playing, state(instance, c.target)), c.ready) << c.target << " at " << c.time;
    }
    // A request out of the window is refused and changes nothing.
    playing._time = 0.3f;
    EXPECT_EQ(instance.play(idstring("window")), idstring());
    EXPECT_EQ(instance.segment_state(0), cycle);
    playing._time = 0.5f;
    EXPECT_EQ(instance.play(idstring("window")), idstring("window"));
    EXPECT_EQ(instance.segment_state(0), state(instance, "window"));
}

TEST_F(ExitTiming, TimeExitDelaysOnlyTheFirstCycleAndBlockTimesSayWhyOnInf) {
    animation::StateMachineInstance& instance = rig(relative_machine);
    animation::State* cycle = state(instance, "cycle");
    animation::StateInstance& playing = instance.instances()[0];
    kvl::LogCapture log;
    playing._time = 0.5f;
    EXPECT_TRUE(cycle->is_exit_delayed(playing, state(instance, "later")));
    playing._time = 2.0f;
    EXPECT_FALSE(cycle->is_exit_delayed(playing, state(instance, "later"))) << "after one whole cycle";
    // 0.5 of the 2 s cycle: blocked until 1 s.
    playing._time = 0.3f;
    EXPECT_TRUE(cycle->is_exit_delayed(playing, state(instance, "blocked")));
    playing._time = 1.0f;
    EXPECT_FALSE(cycle->is_exit_delayed(playing, state(instance, "blocked")));
    // A time trigger the animation lacks leaves the block at 0; its notes
    // (the single state's accessor looked for it) begin the next line.
    EXPECT_FALSE(cycle->is_exit_delayed(playing, state(instance, "on_step")));
    playing._time = 0.3f;
    EXPECT_TRUE(cycle->is_exit_delayed(playing, state(instance, "blocked")));
    EXPECT_EQ(statemachine_test::channel_lines(log, "INF"),
              (std::vector<std::string>{
                  "At exit: delayed because of runtime / animation length < 10.52",
                  "delayed because of block_time * animation length > run time0.520.3",
                  "time_trigger not emptyfinding time triggerdelayed because of block_time * animation length > run "
                  "time0.520.3"}));

    // Scheduled, the switch to "later" comes as the first cycle ends (no
    // blend-out): the request names what will play and the cycle goes on.
    playing._time = 0.5f;
    EXPECT_EQ(instance.play(idstring("later")), idstring("later"));
    EXPECT_EQ(instance.segment_state(0), cycle);
    EXPECT_EQ(playing._next_state, state(instance, "later"));
    EXPECT_EQ(playing._switch_time, 1.0f);
    EXPECT_EQ(playing._switch_start, 0.0f);
    cycle->schedule_exit(playing, state(instance, "on_step"));
    EXPECT_EQ(playing._switch_time, 0.0f) << "no trigger: the element's 0";
}

TEST_F(ExitTiming, InSecondsABlockTimeIsComparedWithTheRunTime) {
    animation::StateMachineInstance& instance = rig(beat_machine);
    animation::State* beats = state(instance, "beats");
    animation::StateInstance& playing = instance.instances()[0];
    kvl::LogCapture log;
    playing._time = 0.25f;
    EXPECT_TRUE(beats->is_exit_delayed(playing, state(instance, "slow")));
    playing._time = 0.5f;
    EXPECT_FALSE(beats->is_exit_delayed(playing, state(instance, "slow")));
    EXPECT_EQ(statemachine_test::channel_lines(log, "INF"),
              std::vector<std::string>{"delayed because of block_time > run time0.50.25"});
    beats->schedule_exit(playing, state(instance, "slow"));
    EXPECT_EQ(playing._switch_time, 0.5f);
}

RedirectData beat_redirect(int32_t sync_type, std::vector<animation::BeatRedirect> beats, const char* own = "") {
    RedirectData data;
    data.sync_type = sync_type;
    data.beat_redirects = std::move(beats);
    if (*own)
        data.redirect = idstring(own);
    return data;
}

TEST_F(ExitTiming, BeatRedirectsWaitForTheNearestBeatOrSyncTheTarget) {
    animation::StateMachineInstance& instance = rig(beat_machine);
    animation::State* beats = state(instance, "beats");
    animation::StateInstance& playing = instance.instances()[0];
    playing._phase = 0.1f;
    playing._speed = 1.0f;
    const idstring x("x"), y("y"), z("z");
    struct Case {
        const char* what;
        RedirectData data;
        RedirectChoice expected;
    };
    // From phase 0.1 of beat_main: y comes in 0.1 s, x and z in 0.4 s. A
    // fresh target stands at 0: its y is 0.2 s away, x and z 0.5 s.
    const Case cases[] = {
        {"wait takes the sooner beat", beat_redirect(1, {{x, idstring("sx")}, {y, idstring("sy")}}),
         {idstring("sy"), 0.1f, 0.2f}},
        {"equal waits keep the earlier entry", beat_redirect(1, {{x, idstring("sx")}, {z, idstring("sz")}}),
         {idstring("sx"), 0.4f, 0.5f}},
        // Synced, sy stands 0.1 s into its cycle: its y is 0.1 s away.
        {"sync starts at once", beat_redirect(2, {{x, idstring("sx")}, {y, idstring("sy")}}),
         {idstring("sy"), 0.0f, 0.1f}},
        // Synced 0.4 s in, the once states have passed their x (0.2, 0.3):
        // the nearer report wins, with no delay or start.
        {"nearest reported time", beat_redirect(2, {{x, idstring("once2")}, {x, idstring("once3")}}),
         {idstring("once3"), 0.0f, 0.0f}},
        {"no usable time: the first entry",
         beat_redirect(1, {{x, idstring("missing")}, {x, idstring("plain")}, {y, idstring("own")}}),
         {idstring("missing"), 0.0f, 0.0f}},
        {"the element's own redirect", beat_redirect(1, {{x, idstring("plain")}}, "own"),
         {idstring("own"), 0.0f, 0.0f}},
        {"ignoring beats", beat_redirect(0, {}, "own"), {idstring("own"), 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        const RedirectChoice choice = beats->choose_redirect(instance, playing, c.data);
        EXPECT_EQ(choice.name, c.expected.name) << c.what;
        EXPECT_NEAR(choice.delay, c.expected.delay, 1e-5f) << c.what;
        EXPECT_NEAR(choice.start, c.expected.start, 1e-5f) << c.what;
    }
    EXPECT_EQ(instance.segment_state(0), beats) << "the candidates were only tried";

    RedirectData invalid = beat_redirect(3, {{x, idstring("sx")}});
    std::string message;
    try {
        beats->choose_redirect(instance, playing, invalid);
    } catch (const kvl::ErrorWithCStack& error) {
        message = error.what();
    }
    EXPECT_TRUE(statemachine_test::ends_with(message, "[AnimationStateMachine] invalid sync type in redirect data"))
        << message;
}

} // namespace exit_timing_test

namespace exit_timing_test {

// A redirect name with beats on the playing state, asked for through the
// instance as a script asks: "hit" waits for the nearer beat, "hit_sync"
// starts the target at once, in step with the playing cycle.
const char* const beat_redirect_machine = R"xml(<state_machine name="m" timebase="seconds">
    <segment name="base"/>
    <default state="beats"/>
    <state name="beats" type="loop" segment="base"><anim name="beat_main"/>
        <to name="hit" beat="wait"><beat_redirect on="x" redirect="sx"/><beat_redirect on="y" redirect="sy"/></to>
        <to name="hit_sync" beat="sync"><beat_redirect on="x" redirect="sx"/><beat_redirect on="y" redirect="sy"/></to>
    </state>
    <state name="sx" type="loop" segment="base"><anim name="beat_main"/></state>
    <state name="sy" type="loop" segment="base"><anim name="beat_main"/></state>
</state_machine>)xml";

TEST_F(ExitTiming, PlayRedirectWaitsForTheNextBeatThenStartsTheTargetAtItsBeat) {
    animation::StateMachineInstance& instance = rig(beat_redirect_machine);
    frame(0.05f);
    frame(0.05f);
    animation::StateInstance& playing = instance.instances()[0];
    const float phase = playing._phase;
    ASSERT_GT(phase, 0.0f);
    ASSERT_LT(phase, 0.15f);
    // beat_main's y is at 0.2 of its 1 s, x at 0.5: y comes first.
    EXPECT_EQ(instance.play_redirect(idstring("hit")), idstring("sy"));
    EXPECT_EQ(instance.segment_state(0), state(instance, "beats")) << "the switch waits for the beat";
    EXPECT_EQ(playing._next_state, state(instance, "sy"));
    EXPECT_NEAR(playing._switch_time, playing._time + (0.2f - phase), 1e-5f);
    EXPECT_NEAR(playing._switch_start, 0.2f, 1e-5f);
    // The frame that passes the beat asks for the switch; the next one makes it.
    int frames = 0;
    while (instance.segment_state(0) == state(instance, "beats") && frames < 30) {
        frame(0.04f);
        ++frames;
    }
    const int due = static_cast<int>(std::floor((0.2f - phase) / 0.04f)) + 1;
    EXPECT_EQ(frames, due + 1);
    ASSERT_EQ(instance.segment_state(0), state(instance, "sy"));
    EXPECT_NEAR(instance.instances()[0]._time, 0.2f, 1e-5f) << "the target starts at its own y";
    EXPECT_NEAR(instance.instances()[0]._phase, 0.2f, 1e-5f);
}

TEST_F(ExitTiming, PlayRedirectWithSyncStartsTheTargetNowAtThePlayingPhase) {
    animation::StateMachineInstance& instance = rig(beat_redirect_machine);
    frame(0.05f);
    frame(0.05f);
    const float phase = instance.instances()[0]._phase;
    ASSERT_GT(phase, 0.0f);
    ASSERT_LT(phase, 0.15f);
    EXPECT_EQ(instance.play_redirect(idstring("hit_sync")), idstring("sy"));
    ASSERT_EQ(instance.segment_state(0), state(instance, "sy"));
    EXPECT_NEAR(instance.instances()[0]._time, phase, 1e-5f);
    EXPECT_NEAR(instance.instances()[0]._phase, phase, 1e-5f);
    frame(0.04f);
    EXPECT_EQ(instance.segment_state(0), state(instance, "sy"));
}

} // namespace exit_timing_test
