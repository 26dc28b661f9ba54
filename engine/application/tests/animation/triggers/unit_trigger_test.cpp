// Keys on states and animations of a factory-made unit, fired by the state
// machine and carried out after the unit's animation pass: callbacks with
// their arguments, globals, extensions, unblocks, the test key and its
// sphere, the sound, decal and physic-effect seams and the strongest keys of
// a mix.
#include "unit_trigger_fixture.h"

#include "../statemachine/machine_xml.h"

#include "korvelx/drawing/line_object3d.h"
#include "korvelx/korvel.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/maths/shared_random.h"

#include <sstream>

namespace unit_trigger_test {

using kvl::idstring;

const char* const keyed_machine = R"xml(<state_machine name="m" timebase="seconds">
    <segment name="base"/>
    <global name="speed" value="1"/>
    <default state="idle"/>
    <state name="idle" type="loop" segment="base"><anim name="walk"/>
        <keys><key name="idle_in" at="enter" callback="seen"/>
              <key name="tick" at="0.5" callback="seen" param1="7" param2="word"/></keys>
    </state>
    <state name="swing" type="loop" segment="base"><anim name="walk"/>
        <keys><key name="open" at="enter" unblock_group="upper"/>
              <key name="out" at="exit" callback="seen"/>
              <key name="fast" at="enter" set_global="speed" value="3"/>
              <key name="probe" at="enter" callback="seen" class_name="probe" param1="from_probe"/>
              <key name="flag" at="enter" set_extension="probe" extension_key="flag" extension_value="true"/>
              <key name="count" at="enter" set_extension="probe" extension_key="count" extension_value="12.5"/>
              <key name="look" at="enter" test="true"/>
              <key name="boom" at="enter" sound="boom"/>
              <key name="tune" at="enter" sound="boom" parameter="pitch" value="2"/>
              <key name="foot" at="enter" sound="step" source="head"/>
              <key name="mark" at="enter" decal="scorch" object="head" slot_mask="3 40"/>
              <key name="shake" at="enter" physic_effect="quake" object="head"/>
              <key name="thud" at="enter" physic_effect="quake" object="nothing"/></keys>
    </state>
</state_machine>)xml";

TEST_F(UnitTriggers, EnterAndTimeKeysCallBackAfterTheFrameWithTheKeysNameOrItsParams) {
    animation::StateMachineInstance& instance = keyed_rig(keyed_machine);
    EXPECT_TRUE(calls().empty()) << "queued, not run";
    EXPECT_EQ(instance.pending_action_count(), 1u);
    frame();
    EXPECT_EQ(calls(), std::vector<std::string>{"idle_in"});
    // 0.5 s of walk: the time key fires once in the frame that passes it.
    int frames = 1;
    while (calls().size() < 2 && frames < 40) {
        frame();
        ++frames;
    }
    EXPECT_EQ(calls(), (std::vector<std::string>{"idle_in", "7,word"}));
    EXPECT_GE(instance.instances()[0]._time, 0.5f - 1e-5f);
    EXPECT_LT(instance.instances()[0]._time - machine_world_test::frame_step, 0.5f + 1e-5f);
    for (int i = 0; i < 10; ++i)
        frame();
    EXPECT_EQ(calls().size(), 2u) << "once per cycle";
    // The next cycle fires it again.
    for (int i = 0; i < 30; ++i)
        frame();
    EXPECT_EQ(calls(), (std::vector<std::string>{"idle_in", "7,word", "7,word"}));
}

TEST_F(UnitTriggers, EnterKeysSetGlobalsExtensionsUnblocksTheTestSphereAndTheSeams) {
    animation::StateMachineInstance& instance = keyed_rig(keyed_machine);
    frame();
    kvl::LineObject3D& lines = *kvl::Korvel::line_object(kvl::Korvel::LINES_NORMAL);
    const size_t vertices_before = lines.drawn_vertices().size();
    kvl::LogCapture log;
    const idstring swing("swing");
    ASSERT_EQ(instance.play(swing), swing);
    EXPECT_EQ(instance.get_global("speed"), 1.0f) << "nothing before the frame";
    EXPECT_FALSE(instance.is_unblocked(swing, {idstring("upper")}));
    const uint32_t random_before = kvl::random_state();
    frame();
    EXPECT_EQ(instance.get_global("speed"), 3.0f);
    EXPECT_TRUE(instance.is_unblocked(swing, {idstring("upper")})) << "the state's own name was filled in";
    EXPECT_EQ(calls(), (std::vector<std::string>{"idle_in", "probe:from_probe"}));
    world_test::run(L, "assert(probe.flag == true) assert(probe.count == 12.5)");
    // The decal key reaches the decal request, which draws one up vector
    // for the direction it is given and three seeds; the effect on the
    // head's model, then, with no such object, on the unit: the world's
    // effects have no "quake".
    uint32_t expected = random_before;
    for (int draw = 0; draw < 4; ++draw)
        expected = expected * 1664525u + 1013904223u;
    EXPECT_EQ(kvl::random_state(), expected);
    EXPECT_EQ(statemachine_test::channel_lines(log, "INF"), (std::vector<std::string>{"[Trigger] Test key."}));
    // Radius 200 with 20 segments and 2 rings: three great circles of 20
    // lines, and six circles of radius 200 cos 30 at +-100 along each axis,
    // of round(20 cos 30) = 17 lines; every point 200 from the unit.
    const std::vector<kvl::LineVertex> drawn = lines.drawn_vertices();
    ASSERT_EQ(drawn.size() - vertices_before, 2u * (3 * 20 + 6 * 17));
    const kvl::Vector3 centre = instance.unit()->transform().translation();
    for (size_t i = vertices_before; i < drawn.size(); ++i) {
        const kvl::Vector3 point(drawn[i].x, drawn[i].y, drawn[i].z);
        EXPECT_NEAR((point - centre).length(), 200.0f, 0.05f) << i;
        EXPECT_EQ(drawn[i].color, 0xFFFFFFFFu) << i;
    }
    // The game's sound world has no bank with these cues: the sound keys
    // find nothing to play and report nothing (the game test plays one).
    // The two effect keys reach the world's effects, which have no "quake".
    EXPECT_EQ(statemachine_test::channel_lines(log, "ERR"),
              (std::vector<std::string>{"[PhysicEffectManager] Cannot find effect quake",
                                        "[PhysicEffectManager] Cannot find effect quake"}));

    // Leaving swing fires its exit keys: the callback and the clearing key.
    ASSERT_EQ(instance.play(idstring("idle")), idstring("idle"));
    frame();
    EXPECT_EQ(calls(), (std::vector<std::string>{"idle_in", "probe:from_probe", "out", "idle_in"}));
    EXPECT_FALSE(instance.is_unblocked(swing, {idstring("upper")})) << "cleared as swing exited";
}

// A key's callback that deletes its own unit: the rest of that key and the
// keys after it carry out nothing on the deleted unit (its trigger and state
// machine go with it), and the frame ends cleanly.
TEST_F(UnitTriggers, ACallbackThatDeletesItsUnitEndsTheUnitsKeys) {
    const char* const machine = R"xml(<state_machine name="m" timebase="seconds">
    <segment name="base"/>
    <global name="speed" value="1"/>
    <default state="idle"/>
    <state name="idle" type="loop" segment="base"><anim name="walk"/></state>
    <state name="doom" type="loop" segment="base"><anim name="walk"/>
        <keys><key name="bye" at="enter" callback="bye" test="true" decal="scorch" object="head"/>
              <key name="after" at="enter" callback="seen" test="true" physic_effect="quake"/></keys>
    </state>
</state_machine>)xml";
    animation::StateMachineInstance& instance = keyed_rig(machine);
    frame();
    world_test::run(L, "function callbacks.bye(self, unit) World:delete_unit(unit) calls[#calls + 1] = 'bye' end");
    ASSERT_EQ(instance.play(idstring("doom")), idstring("doom"));
    kvl::LogCapture log;
    frame();
    EXPECT_EQ(calls(), std::vector<std::string>{"bye"});
    EXPECT_TRUE(statemachine_test::channel_lines(log, "INF").empty());
    EXPECT_TRUE(statemachine_test::channel_lines(log, "ERR").empty());
    frame();
}

TEST_F(UnitTriggers, DisabledExitKeysKeepUnblocksAndSkipExitCallbacks) {
    animation::StateMachineInstance& instance = keyed_rig(keyed_machine);
    instance.play(idstring("swing"));
    frame();
    instance.disable_exit_keys(true);
    instance.play(idstring("idle"));
    frame();
    const std::vector<std::string> seen = calls();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "out"), 0);
    EXPECT_TRUE(instance.is_unblocked(idstring("swing"), {idstring("upper")}));
}

// Mix of two animations whose entries carry strongest keys; "always", as
// the key of the animation that stops being strongest fires with the flag
// already down.
TEST_F(UnitTriggers, AMixChangingItsStrongestFiresExitStrongestBeforeEnterStrongest) {
    extra_anims = R"(
        <anim name="kwalk" file="anims/walk.blb"><keys>
            <key name="walk_in" at="enter_strongest" mix="always" callback="seen"/>
            <key name="walk_out" at="exit_strongest" mix="always" callback="seen"/></keys></anim>
        <anim name="krun" file="anims/run.blb"><keys>
            <key name="run_in" at="enter_strongest" mix="always" callback="seen"/>
            <key name="run_out" at="exit_strongest" mix="always" callback="seen"/></keys></anim>)";
    animation::StateMachineInstance& instance = keyed_rig(R"xml(<state_machine name="m" timebase="seconds">
        <segment name="base"/>
        <default state="both"/>
        <state name="both" type="mixloop" segment="base">
            <param name="w0" value="1"/><param name="w1" value="0"/>
            <anim name="kwalk" weight="w0"/><anim name="krun" weight="w1"/>
        </state>
    </state_machine>)xml");
    frame();
    frame();
    EXPECT_EQ(calls(), std::vector<std::string>{"walk_in"});
    instance.set_parameter(idstring("both"), "w1", 2.0f);
    frame();
    frame();
    EXPECT_EQ(calls(), (std::vector<std::string>{"walk_in", "walk_out", "run_in"}));
}

// "fade_in" blends in from idle over 0.2 s; "turn" plays the 2 s long
// once and blends into idle over 0.5 s, so it reaches its exit at phase
// 0.75, before its key at 1.8 s (0.9 of its cycle).
const char* const blend_machine = R"xml(<state_machine name="m" timebase="seconds">
    <segment name="base"/>
    <default state="idle"/>
    <state name="idle" type="loop" segment="base"><anim name="walk"/>
        <from name="turn" blend="0.5"/></state>
    <state name="fade_in" type="loop" segment="base"><anim name="walk"/><from name="idle" blend="0.2"/>
        <keys><key name="full" at="full_blend" callback="seen"/></keys></state>
    <state name="turn" type="once" segment="base"><anim name="long"/><exit name="idle"/>
        <keys><key name="late" at="1.8" callback="seen"/><key name="out" at="exit" callback="seen"/></keys></state>
</state_machine>)xml";

TEST_F(UnitTriggers, FullBlendKeysFireOncePerPlayWhenTheBlendIsDone) {
    animation::StateMachineInstance& instance = keyed_rig(blend_machine);
    frame();
    ASSERT_EQ(instance.play(idstring("fade_in")), idstring("fade_in"));
    for (int i = 0; i < 4; ++i)
        frame();
    EXPECT_TRUE(calls().empty()) << "still blending after 0.13 s";
    for (int i = 0; i < 60; ++i)
        frame();
    EXPECT_EQ(calls(), std::vector<std::string>{"full"}) << "once over two cycles";
    ASSERT_EQ(instance.play(idstring("idle")), idstring("idle"));
    frame();
    ASSERT_EQ(instance.play(idstring("fade_in")), idstring("fade_in"));
    for (int i = 0; i < 30; ++i)
        frame();
    EXPECT_EQ(calls(), (std::vector<std::string>{"full", "full"})) << "again for the next play";
}

TEST_F(UnitTriggers, AStateThatReachedItsExitFiresTheRestOfItsWindowBeforeItsExitKeys) {
    animation::StateMachineInstance& instance = keyed_rig(blend_machine);
    frame();
    // Interrupted by a request, the state fires only its exit keys.
    ASSERT_EQ(instance.play(idstring("turn")), idstring("turn"));
    for (int i = 0; i < 15; ++i)
        frame();
    ASSERT_EQ(instance.play(idstring("idle")), idstring("idle"));
    frame();
    EXPECT_EQ(calls(), std::vector<std::string>{"out"});
    // Left at its exit (phase 0.75), the key at 0.9 still fires, first.
    ASSERT_EQ(instance.play(idstring("turn")), idstring("turn"));
    for (int i = 0; i < 60 && instance.segment_state(0)->name() == idstring("turn"); ++i)
        frame();
    frame();
    EXPECT_EQ(instance.segment_state(0)->name(), idstring("idle"));
    EXPECT_EQ(calls(), (std::vector<std::string>{"out", "late", "out"}));
}

} // namespace unit_trigger_test
