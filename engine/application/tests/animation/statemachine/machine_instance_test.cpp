// State machine instances of factory-made units in a World, stepped frame
// by frame at 1/30 s: what each segment plays, its phase, time and layer
// weight, the requests that are refused, redirected or postponed, exits,
// ends, mutes and speeds.
#include "machine_world_fixture.h"

#include "animation/blending/playing_animation.h"
#include "animation/definitions/animation.h"
#include "animation/definitions/animation_set.h"
#include "animation/statemachine/single_state_instance.h"
#include "animation/statemachine/state_kinds.h"
#include "world/unit_factory.h"

#include "korvelx/utility/log.h"
#include "korvelx/utility/maths/shared_random.h"

#include <cmath>
#include <limits>

namespace {

using kvl::idstring;

// Two segments, "upper" below "base". The rig's animations: walk 1 s, run
// 0.5 s, long 2 s.
const char* const two_segment_machine = R"xml(<state_machine name="m" timebase="seconds">
    <segment name="base"/>
    <segment name="upper" parent="base"/>
    <default state="idle"/>
    <default state="wave"/>
    <state name="idle" type="loop" segment="base">
        <anim name="walk"/>
        <block name="jump"/>
        <from name="turn" blend="0.5"/>
        <to name="go" redirect="hop"/>
        <to name="nowhere" redirect="(empty)"/>
    </state>
    <state name="wave" type="once" segment="upper"><anim name="run"/></state>
    <state name="aim" type="loop" segment="upper" mute="base"><anim name="walk"/></state>
    <state name="jump" type="once" segment="base"><anim name="run"/></state>
    <state name="stand" type="once" segment="base"><anim name="run"/></state>
    <state name="go" type="once" segment="base"><anim name="walk"/></state>
    <state name="hop" type="once" segment="base"><anim name="run"/></state>
    <state name="nowhere" type="once" segment="base"><anim name="run"/></state>
    <state name="turn" type="once" segment="base"><anim name="long"/><exit name="idle"/></state>
    <state name="choose" type="once" segment="base">
        <anim name="walk" weight="3"/><anim name="run" weight="1"/>
        <exit name="idle" weight="3"/><exit name="jump"/>
    </state>
    <state name="zero" type="once" segment="base"><anim name="walk" weight="0"/><anim name="run" weight="0"/></state>
</state_machine>)xml";

class MachineInstance : public machine_world_test::MachineWorld {
protected:
    animation::StateMachineInstance& rig() {
        start(two_segment_machine);
        unit = spawn("rig");
        EXPECT_NE(unit, nullptr);
        animation::StateMachineInstance* instance = unit ? unit->state_machine_instance() : nullptr;
        if (instance == nullptr)
            throw std::runtime_error("the rig has no state machine instance");
        return *instance;
    }

    // The traces after each frame, frames 1 to count.
    std::vector<std::string> run_frames(const animation::StateMachineInstance& instance, int count) {
        std::vector<std::string> traces;
        for (int i = 0; i < count; ++i) {
            frame();
            traces.push_back(trace(instance));
        }
        return traces;
    }

    Unit* unit = nullptr;
};

TEST_F(MachineInstance, DefaultStatesStartFromTheEntryMarkerAndAnUpperOnceStateEndsOverALowerOne) {
    animation::StateMachineInstance& instance = rig();
    // Both defaults start at once with no blend; nothing advances before a frame.
    EXPECT_EQ(trace(instance), "idle p=0.0000 t=0.0000 w=1.000 | wave p=0.0000 t=0.0000 w=1.000");
    const std::vector<std::string> traces = run_frames(instance, 31);
    // walk (1 s) gains 1/30 of its cycle a frame, run (0.5 s) 1/15.
    EXPECT_EQ(traces[0], "idle p=0.0333 t=0.0333 w=1.000 | wave p=0.0667 t=0.0333 w=1.000");
    EXPECT_EQ(traces[13], "idle p=0.4667 t=0.4667 w=1.000 | wave p=0.9333 t=0.4667 w=1.000");
    // Once past its end the once state leaves in the next frame's switches:
    // a state plays in the segment below, and its layer fades out with no blend.
    EXPECT_EQ(traces[17], "idle p=0.6000 t=0.6000 w=1.000 | - w=0.000");
    // The looping state wraps its phase but not its time.
    EXPECT_EQ(traces[30], "idle p=0.0333 t=1.0333 w=1.000 | - w=0.000");
    EXPECT_EQ(instance.segment_state(1), nullptr);
}

TEST_F(MachineInstance, AnEndWithoutALowerStateWarnsAndKeepsPlaying) {
    animation::StateMachineInstance& instance = rig();
    EXPECT_EQ(instance.play(idstring("stand")), idstring("stand"));
    kvl::LogCapture log;
    const std::vector<std::string> traces = run_frames(instance, 18);
    EXPECT_EQ(traces[17].substr(0, 27), "stand p=1.2000 t=0.6000 w=1");
    EXPECT_EQ(instance.segment_state(0), instance.state_machine()->find_state(idstring("stand")));
    EXPECT_TRUE(log.contains("WRN", "[AnimationStateMachine] Cannot exit from stand because there is no lower state "
                                    "playing.\n"));
}

TEST_F(MachineInstance, BlockedRequestsAreRefusedUnlessBlockingIsOffOrTheGroupUnblocked) {
    animation::StateMachineInstance& instance = rig();
    kvl::LogCapture log;
    // idle blocks jump; a refused request says nothing.
    EXPECT_EQ(instance.play(idstring("jump")), idstring());
    EXPECT_EQ(instance.segment_state(0)->name(), idstring("idle"));
    EXPECT_TRUE(log.lines().empty());

    instance.disable_blocking(true);
    EXPECT_EQ(instance.play(idstring("jump")), idstring("jump"));
    instance.disable_blocking(false);
    EXPECT_EQ(instance.play(idstring("idle")), idstring("idle"));
    EXPECT_EQ(instance.play(idstring("jump")), idstring());

    // Every group lies below the empty path.
    instance.unblock_group(idstring("idle"), {});
    EXPECT_EQ(instance.play(idstring("jump")), idstring("jump"));
    EXPECT_EQ(instance.segment_state(0)->name(), idstring("jump"));
}

TEST_F(MachineInstance, RedirectsPlayTheirTargetOrNothing) {
    animation::StateMachineInstance& instance = rig();
    struct Case {
        const char* request;
        bool redirect;
        const char* result;
        const char* playing;
    };
    const Case cases[] = {
        {"nowhere", false, "", "idle"},
        // A plain name that nothing redirects plays only at the end of a chain.
        {"jump", true, "", "idle"},
        {"(empty)", true, "", "idle"},
        {"go", true, "hop", "hop"},
        // The nested request waits for the outer one and then plays.
        {"go", false, "hop", "hop"},
    };
    for (const Case& c : cases) {
        instance.play(idstring("idle"));
        ASSERT_EQ(instance.segment_state(0)->name(), idstring("idle"));
        const idstring name = idstring::from_string(c.request);
        const idstring result = c.redirect ? instance.play_redirect(name) : instance.play(name);
        EXPECT_EQ(result.to_string(), c.result) << c.request;
        EXPECT_EQ(instance.segment_state(0)->name().to_string(), c.playing) << c.request;
        EXPECT_FALSE(instance._updating) << c.request;
    }
}

// "spin" redirects in a cycle within its own table; "idle" and "aim" make
// cycles together, one segment each: ra -> rb -> ra as redirects, sa -> sb
// -> sa as plays.
const char* const cycling_machine = R"xml(<state_machine name="m" timebase="seconds">
    <segment name="base"/>
    <segment name="upper" parent="base"/>
    <default state="idle"/>
    <default state="aim"/>
    <state name="idle" type="loop" segment="base"><anim name="walk"/>
        <to name="ra" redirect="rb"/><to name="sa" redirect="sb"/></state>
    <state name="aim" type="loop" segment="upper"><anim name="walk"/>
        <to name="rb" redirect="ra"/><to name="sb" redirect="sa"/></state>
    <state name="sa" type="loop" segment="base"><anim name="run"/></state>
    <state name="sb" type="loop" segment="upper"><anim name="run"/></state>
    <state name="spin" type="loop" segment="base"><anim name="run"/>
        <to name="x" redirect="y"/><to name="y" redirect="z"/>
        <to name="z" beat="wait"><beat_redirect on="b" redirect="x"/></to></state>
</state_machine>)xml";

TEST_F(MachineInstance, RedirectCyclesAreLeftOutWhenReadAndCutShortWhenPlayed) {
    kvl::LogCapture log;
    start(cycling_machine);
    unit = spawn("rig");
    ASSERT_NE(unit, nullptr);
    ASSERT_NE(unit->state_machine_instance(), nullptr);
    animation::StateMachineInstance& instance = *unit->state_machine_instance();
    EXPECT_TRUE(log.contains("ERR", "[StateMachine] State spin in state machine m redirects in a cycle: "
                                    "x -> y -> z -> x; it was left out.\n"));
    EXPECT_EQ(instance.state_machine()->find_state(idstring("spin")), nullptr);
    EXPECT_NE(instance.state_machine()->find_state(idstring("idle")), nullptr);

    for (const char* request : {"ra", "sa"}) {
        log.clear();
        const idstring result = std::string(request) == "ra" ? instance.play_redirect(idstring(request))
                                                             : instance.play(idstring(request));
        EXPECT_EQ(result, idstring()) << request;
        EXPECT_TRUE(log.contains("ERR", "[StateMachine] Requests in machine m in unit")) << request;
        EXPECT_TRUE(log.contains("ERR", "(a redirect cycle); nothing is played.")) << request;
        EXPECT_EQ(trace(instance).substr(0, 4), "idle") << request;
        EXPECT_EQ(instance.segment_state(1)->name(), idstring("aim")) << request;
        EXPECT_FALSE(instance._updating) << request;
    }
}

// A state that asks for another from inside its own update, once.
struct Requesting : animation::State {
    using State::State;
    void update(animation::StateInstance& instance, float time_step) override {
        State::update(instance, time_step);
        if (asked)
            return;
        asked = true;
        answer = instance._machine->play(idstring("jump"));
        playing_then = instance._machine->segment_state(0);
    }
    bool asked = false;
    idstring answer;
    const animation::State* playing_then = nullptr;
};

TEST_F(MachineInstance, ARequestFromInsideTheStateUpdatesPlaysAfterThem) {
    animation::StateMachineInstance& instance = rig();
    Requesting requesting(instance.state_machine());
    requesting.copy_template(*instance.state_machine()->find_state(idstring("stand")));
    instance.stop_segment(0);
    instance._states[0] = &requesting;
    requesting.enter(instance.instances()[0]);
    requesting.started(instance.instances()[0], nullptr, 0.0f);
    frame();
    // Answered at once, but the segment kept its state through the pass.
    EXPECT_EQ(requesting.answer, idstring("jump"));
    EXPECT_EQ(requesting.playing_then, &requesting);
    // Played as the pass ended: entered in this frame, it has not advanced,
    // while the upper segment, updated after the request, has.
    ASSERT_EQ(instance.segment_state(0)->name(), idstring("jump"));
    EXPECT_EQ(instance.instances()[0]._phase, 0.0f);
    EXPECT_EQ(instance.instances()[0]._time, 0.0f);
    EXPECT_NEAR(instance.instances()[1]._time, 1.0f / 30.0f, 1e-6f);
    EXPECT_EQ(instance._deferred_state, nullptr);
    EXPECT_FALSE(instance._updating);
    frame();
    EXPECT_NEAR(instance.instances()[0]._time, 1.0f / 30.0f, 1e-6f);
}

TEST_F(MachineInstance, AnExitIsReachedOneBlendBeforeTheEndAndSwitchesToTheExitState) {
    animation::StateMachineInstance& instance = rig();
    instance.play(idstring("turn"));
    // long: 2 s; idle blends in from turn over 0.5 s, so the exit comes at
    // the phase 1 - 0.5 / 2 = 0.75, reached in the frame the phase passes it.
    for (int k = 1; k <= 44; ++k) {
        frame();
        ASSERT_FALSE(instance.instances()[0]._exit_reached) << k;
    }
    EXPECT_NEAR(instance.instances()[0]._phase, 44.0f / 60.0f, 1e-5f);
    frame();
    frame();
    EXPECT_EQ(instance.segment_state(0)->name(), idstring("turn"));
    EXPECT_TRUE(instance.instances()[0]._exit_reached);
    EXPECT_NEAR(instance.instances()[0]._phase, 46.0f / 60.0f, 1e-5f);
    frame();
    // Entered in this frame's switch pass, idle has not advanced.
    EXPECT_EQ(trace(instance).substr(0, 30), "idle p=0.0000 t=0.0000 w=1.000");
    // turn fades out over the blend while walk fades in.
    const auto& playing = instance.blender().layers()[0]->_animations;
    ASSERT_EQ(playing.size(), 2u);
    EXPECT_EQ(playing[0]->_weight_ramp._target_weight, 0.0f);
    EXPECT_EQ(playing[0]->_weight_ramp._fade_time, 0.5f);
    EXPECT_EQ(playing[1]->_weight_ramp._target_weight, 1.0f);
    EXPECT_EQ(playing[1]->_weight_ramp._fade_time, 0.5f);
}

// The shared generator as the engine defines it, step by step.
uint32_t oracle_step(uint32_t& x) {
    x = x * 1664525u + 1013904223u;
    return x;
}

TEST_F(MachineInstance, ExitsAndAnimationsAreDrawnInProportionToTheirWeights) {
    animation::StateMachineInstance& instance = rig();
    animation::State* choose = instance.state_machine()->find_state(idstring("choose"));
    animation::StateInstance probe(&instance);
    const uint32_t seed = 0x2545F491u;
    kvl::set_random_state(seed);
    int idle_exits = 0, walks = 0;
    for (int i = 0; i < 4000; ++i) {
        choose->enter(probe);
        idle_exits += probe._exit_state->name() == idstring("idle");
        walks += probe.custom<animation::SingleStateInstance>()._animation->name() == idstring("walk");
    }
    // Each enter draws the exit, then the animation.
    uint32_t x = seed;
    int want_idle = 0, want_walks = 0;
    for (int i = 0; i < 4000; ++i) {
        want_idle += ((static_cast<uint64_t>(oracle_step(x)) * 4) >> 32) < 3;
        want_walks += static_cast<float>(4.0 * oracle_step(x) / 4294967296.0) < 3.0f;
    }
    EXPECT_EQ(idle_exits, want_idle);
    EXPECT_EQ(walks, want_walks);
    EXPECT_NEAR(idle_exits / 4000.0, 0.75, 0.03);
    EXPECT_NEAR(walks / 4000.0, 0.75, 0.03);

    animation::State* zero = instance.state_machine()->find_state(idstring("zero"));
    for (int i = 0; i < 50; ++i) {
        zero->enter(probe);
        ASSERT_EQ(probe.custom<animation::SingleStateInstance>()._animation->name(), idstring("run")) << i;
    }
}

TEST_F(MachineInstance, AStateMutesTheSegmentsItNamesWhilePlaying) {
    animation::StateMachineInstance& instance = rig();
    animation::PlayingAnimation* walk = instance.blender().layers()[0]->_animations.front().get();
    EXPECT_EQ(instance.play(idstring("aim")), idstring("aim"));
    EXPECT_TRUE(instance.segment_muted(0));
    EXPECT_FALSE(instance.segment_muted(1));
    EXPECT_TRUE(instance.instances()[0]._muted);
    EXPECT_TRUE(walk->_muted);
    EXPECT_EQ(walk->_mute_ramp._target_weight, 0.0f);
    frame();
    // Muted, idle still advances.
    EXPECT_NEAR(instance.instances()[0]._phase, 1.0f / 30.0f, 1e-6f);
    EXPECT_EQ(instance.play(idstring("wave")), idstring("wave"));
    EXPECT_FALSE(instance.segment_muted(0));
    EXPECT_FALSE(instance.instances()[0]._muted);
    EXPECT_FALSE(walk->_muted);
    EXPECT_EQ(walk->_mute_ramp._target_weight, 1.0f);
}

TEST_F(MachineInstance, SetSpeedFixesTheSpeedOfTheStateAndItsAnimation) {
    animation::StateMachineInstance& instance = rig();
    frame();
    instance.set_speed("idle", 2.0f);
    EXPECT_EQ(instance.get_speed("idle"), 2.0f);
    frame();
    EXPECT_EQ(trace(instance).substr(0, 30), "idle p=0.1000 t=0.1000 w=1.000");
    EXPECT_EQ(instance.blender().layers()[0]->_animations.front()->_speed, 2.0f);
    // A state that plays nowhere is left alone and reads 0.
    instance.set_speed("jump", 3.0f);
    EXPECT_EQ(instance.get_speed("jump"), 0.0f);
}

TEST_F(MachineInstance, ADisabledInstanceNeitherPlaysNorAdvances) {
    animation::StateMachineInstance& instance = rig();
    frame();
    const std::string before = trace(instance);
    instance.set_enabled(false);
    EXPECT_EQ(instance.play(idstring("stand")), idstring());
    EXPECT_EQ(instance.play_redirect(idstring("go")), idstring());
    frame();
    frame();
    EXPECT_EQ(trace(instance), before);
    instance.set_enabled(true);
    EXPECT_EQ(instance.play(idstring("stand")), idstring("stand"));
}

TEST_F(MachineInstance, ACycleWithoutUsableLengthStandsAtItsEnd) {
    animation::StateMachineInstance& instance = rig();
    struct Case {
        const char* state;
        float length;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {{"idle", 0.0f}, {"idle", nan}, {"idle", inf}, {"stand", 0.0f}, {"stand", nan}};
    for (const Case& c : cases) {
        animation::State* state = instance.state_machine()->find_state(idstring(c.state));
        animation::StateInstance probe(&instance);
        state->enter(probe);
        probe._length = c.length;
        // The common part of the state, without the animation it would play.
        state->animation::State::started(probe, nullptr, 0.5f);
        EXPECT_EQ(probe._phase, 1.0f) << c.state << " " << c.length;
        application->advance_frame_count();
        state->animation::State::update(probe, machine_world_test::frame_step);
        EXPECT_EQ(probe._phase, 1.0f) << c.state << " " << c.length;
        // A looping state does not wrap; a once state without exit ends.
        EXPECT_EQ(probe._end_reached, state->loop() ? 0 : 1) << c.state << " " << c.length;
    }
}

TEST_F(MachineInstance, SegmentIndicesOutOfRangeReadAsIdle) {
    animation::StateMachineInstance& instance = rig();
    for (int32_t segment : {-1, 2, 1000}) {
        EXPECT_EQ(instance.segment_state(segment), nullptr) << segment;
        EXPECT_EQ(instance.segment_real_time(segment), 0.0f) << segment;
        EXPECT_EQ(instance.segment_relative_time(segment), 0.0f) << segment;
        EXPECT_FALSE(instance.segment_muted(segment)) << segment;
        instance.stop_segment(segment);
        instance.mute_segment(segment);
        instance.unmute_segment(segment);
    }
    EXPECT_EQ(instance.index_to_state_name(-1), idstring());
    EXPECT_EQ(instance.index_to_state_name(1000), idstring());
    EXPECT_NE(instance.segment_state(0), nullptr);
    instance.stop_segment(0);
    EXPECT_EQ(instance.segment_state(0), nullptr);
}

TEST_F(MachineInstance, RawStatesPlayTheirAnimationAndTheirNamesKeepTheirIndices) {
    animation::StateMachineInstance& instance = rig();
    const std::vector<idstring> read_names = instance.state_machine()->names();
    world_test::run(L, "options = {type = 'loop', blend_set = 'upper'}");
    lua_getglobal(L, "options");
    const int index = lua_gettop(L);
    EXPECT_EQ(instance.play_raw(idstring("anims/raw_a.blb"), L, index), idstring("anims/raw_a.blb"));
    lua_pop(L, 1);
    const auto* raw_a_kind =
        dynamic_cast<animation::SingleState*>(instance.state_machine()->find_state(idstring("anims/raw_a.blb")));
    ASSERT_NE(raw_a_kind, nullptr);
    const animation::SingleState& raw_a = *raw_a_kind;
    EXPECT_TRUE(raw_a.loop());
    EXPECT_EQ(instance.animation_set()->animations().at(idstring("anims/raw_a.blb"))->blend_set(), idstring("upper"));
    // Filed under every segment, played in the first.
    EXPECT_EQ(raw_a.segments(), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(instance.segment_state(0), &raw_a);

    EXPECT_EQ(instance.play_raw(idstring("anims/raw_b.blb"), L, lua_gettop(L) + 1), idstring("anims/raw_b.blb"));
    EXPECT_NE(dynamic_cast<animation::TimeBlendState*>(
                  instance.state_machine()->find_state(idstring("anims/raw_b.blb"))),
              nullptr);

    // Every name finds its own place: those read with the machine, in text
    // order, and those added after them.
    const std::vector<idstring>& names = instance.state_machine()->names();
    ASSERT_EQ(names.size(), read_names.size() + 2);
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(instance.state_name_to_index(names[i]), static_cast<int32_t>(i)) << names[i];
    EXPECT_EQ(instance.state_name_to_index(idstring("anims/raw_b.blb")), static_cast<int32_t>(read_names.size() + 1));
    EXPECT_EQ(instance.state_name_to_index(idstring("absent")), -1);
}

} // namespace
