#include "machine_xml.h"

#include <gtest/gtest.h>

#include <bit>

namespace {

using animation::State;
using kvl::idstring;
using statemachine_test::channel_lines;
using statemachine_test::machine_with;
using statemachine_test::state_of;
using statemachine_test::texts;

TEST(StateDefinition, NamesAndGroupPaths) {
    kvl::LogCapture log;
    const auto machine = machine_with(R"(<state name="walk" type="empty"/>
        <state name="combat/sword/attack" type="empty" group="old/style"/><state name="/a//b/" type="empty"/>)");
    EXPECT_TRUE(state_of<State>(*machine, "walk").group().empty());
    EXPECT_EQ(texts(state_of<State>(*machine, "combat/sword/attack").group()),
              (std::vector<std::string>{"combat", "sword"}));
    EXPECT_EQ(texts(state_of<State>(*machine, "/a//b/").group()), (std::vector<std::string>{"a"}));
    EXPECT_EQ(state_of<State>(*machine, "walk").type(), idstring("empty"));
    EXPECT_EQ(channel_lines(log, "WRN"),
              (std::vector<std::string>{"[State] Group old/style for state combat/sword/attack was ignored; "
                                        "explicit group assignment is deprecated"}));
    for (const char* name : {"", "//"}) {
        const std::string error =
            statemachine_test::reading_error(std::string("<state type=\"empty\" name=\"") + name + "\"/>");
        EXPECT_TRUE(statemachine_test::ends_with(error, " _group.size() != 0 Empty state name")) << error;
    }
}

TEST(StateDefinition, WeightedExitsAndTemplateExits) {
    const auto machine = machine_with(R"(<state name="hero/idle" type="empty">
            <exit name="look" weight="3"/><exit name="yawn"/><exit name="never" weight="0"/></state>
        <state name="hero" type="template_state"><exit name="a"/><exit name="b" weight="2"/></state>
        <state name="hero/walk" type="empty"/>
        <state name="hero/run" type="empty"><exit name="c"/></state>)");
    EXPECT_EQ(texts(state_of<State>(*machine, "hero/idle").exits()),
              (std::vector<std::string>{"look", "look", "look", "yawn"}));
    EXPECT_EQ(texts(state_of<State>(*machine, "hero/walk").exits()), (std::vector<std::string>{"a", "b", "b"}));
    EXPECT_EQ(texts(state_of<State>(*machine, "hero/run").exits()), (std::vector<std::string>{"c"}));
}

TEST(StateDefinition, SegmentsAndMutes) {
    kvl::LogCapture log;
    const auto machine = machine_with(R"(<segment name="base"/><segment name="upper"/><segment name="face"/>
        <state name="a" type="empty" segments="face  base"/>
        <state name="b" type="empty" segment="upper" segments="face"/>
        <state name="c" type="empty"/>
        <state name="d" type="empty" mute="face upper"/>
        <state name="e" type="empty" segments="tail"/>
        <state name="t" type="template_state" segments="upper" mute="face"/>
        <state name="t/x" type="empty" mute="base"/>)");
    struct Case {
        const char* state;
        std::vector<int32_t> segments;
        std::vector<int32_t> muted;
    };
    for (const Case& c : {Case{"a", {0, 2}, {}}, Case{"b", {1}, {}}, Case{"c", {0}, {}}, Case{"d", {0}, {1, 2}},
                          Case{"e", {-1}, {}}, Case{"t/x", {1}, {0, 2}}}) {
        EXPECT_EQ(state_of<State>(*machine, c.state).segments(), c.segments) << c.state;
        EXPECT_EQ(state_of<State>(*machine, c.state).muted_segments(), c.muted) << c.state;
    }
    EXPECT_EQ(channel_lines(log, "ERR"),
              (std::vector<std::string>{"[StateMachine] State machine m has no segment named tail."}));
}

TEST(StateDefinition, TimesScaleWithTheTimebase) {
    struct Case {
        const char* attributes;
        float time;
        bool relative;
    };
    for (const Case& c : {Case{"timebase=\"frames\"", 0.5f, false}, Case{"timebase=\"seconds\"", 15.0f, false},
                          Case{"", 15.0f, true}, Case{"timebase=\"ticks\"", 15.0f, true}}) {
        const auto machine = machine_with(R"(<state name="idle" type="empty" length="15"><to name="run" time="15"/>
            <modifier name="look" blend="15"/></state>)",
                                          c.attributes);
        const State& idle = state_of<State>(*machine, "idle");
        EXPECT_FLOAT_EQ(idle.transitions().find_target(idstring("run"))->time, c.time) << c.attributes;
        EXPECT_FLOAT_EQ(state_of<animation::EmptyState>(*machine, "idle").length(), c.time) << c.attributes;
        EXPECT_FLOAT_EQ(idle.modifiers_on().at(0).blend, c.time) << c.attributes;
        EXPECT_EQ(machine->relative_times(), c.relative) << c.attributes;
    }
    const auto frames = machine_with("", "timebase=\"frames\"");
    EXPECT_EQ(std::bit_cast<uint32_t>(frames->time_scale()), 0x3D088889u);
}

TEST(StateDefinition, KindsAndTheirLengths) {
    const auto machine = machine_with(R"(<constant name="long" value="60"/>
        <state name="e1" type="empty"/><state name="e2" type="emptyloop" length="long"/>
        <state name="s" type="snapshot"/><state name="tb" type="timeblend"/>
        <state name="seq" type="sequence"><anim name="ignored"/><sequence>
            <entry at="0" time="30" anim="a" from="0.1" to="0.9"/><x at="15" time="60" anim="b"/></sequence></state>
        <state name="one" type="loop"><sequence><e at="0" time="99" anim="c"/></sequence>
            <anim name="walk" weight="0.25"/><anim name="limp"/></state>
        <state name="off" type="offset_loop" modifier="recoil"><anim name="kick"/></state>
        <state name="idle" type="once"><anim name="idle"/></state>)",
                                      "timebase=\"frames\"");
    EXPECT_EQ(state_of<animation::EmptyState>(*machine, "e1").length(), 1.0f);
    EXPECT_FALSE(state_of<animation::EmptyState>(*machine, "e1").loop());
    EXPECT_FLOAT_EQ(state_of<animation::EmptyState>(*machine, "e2").length(), 2.0f);
    EXPECT_TRUE(state_of<animation::EmptyState>(*machine, "e2").loop());
    EXPECT_EQ(state_of<animation::SnapshotState>(*machine, "s").length(), 31536000.0f);
    EXPECT_EQ(state_of<animation::TimeBlendState>(*machine, "tb").length(), 31536000.0f);

    const auto& seq = state_of<animation::SequenceState>(*machine, "seq");
    ASSERT_EQ(seq.entries().size(), 2u);
    EXPECT_FLOAT_EQ(seq.length(), 2.5f) << "0.5 s lasting 2 s ends after 0 lasting 1";
    EXPECT_EQ(seq.entries()[0].animation, idstring("a"));
    EXPECT_FLOAT_EQ(seq.entries()[0].time, 1.0f);
    EXPECT_FLOAT_EQ(seq.entries()[0].from, 0.1f) << "not scaled";
    EXPECT_FLOAT_EQ(seq.entries()[0].to, 0.9f);
    EXPECT_FLOAT_EQ(seq.entries()[1].at, 0.5f);
    EXPECT_EQ(seq.entries()[1].from, 0.0f) << "missing attributes read as 0";
    EXPECT_EQ(seq.entries()[1].to, 0.0f);

    const auto& one = state_of<animation::SingleState>(*machine, "one");
    EXPECT_TRUE(one.loop());
    ASSERT_EQ(one.animations().size(), 2u);
    EXPECT_EQ(one.animations()[0].name, idstring("walk"));
    EXPECT_EQ(one.animations()[0].weight, 0.25f);
    EXPECT_EQ(one.animations()[1].weight, 1.0f);
    EXPECT_FALSE(state_of<animation::SingleState>(*machine, "idle").loop());

    const auto& off = state_of<animation::OffsetState>(*machine, "off");
    EXPECT_TRUE(off.loop());
    EXPECT_EQ(off.offset_modifier(), idstring("recoil"));
    ASSERT_EQ(off.animations().size(), 1u);
    EXPECT_EQ(off.animations()[0].name, idstring("kick"));
}

TEST(StateDefinition, ExpressionsParamsAndModifiers) {
    kvl::LogCapture log;
    const auto machine = machine_with(R"xml(<global name="lean" value="0.5"/>
        <state name="mix" type="mixloop" speed="speed * 2"><anim name="a" weight="lean + 1"/><anim name="b"/>
            <param name="tilt" value="0.25"/><param name="speed" value="3"/><param name="sway" value="nothing"/>
            <modifier name="look" blend="0.5"/><remove_modifier name="ik" blend_out="1"/></state>
        <state name="tb" type="timeblend"><anim name="x"/><anim name="y" weight="0.5" time="range(lean, 0, 1, 0)"/>
        </state><state name="idle" type="empty"/>)xml",
                                      "timebase=\"seconds\"");
    EXPECT_EQ(channel_lines(log, "ERR"), (std::vector<std::string>{"[XMLConstants] No constant defined named nothing"}));
    kvl::Expression& environment = machine->environment();
    const auto& mix = state_of<animation::MixState>(*machine, "mix");
    EXPECT_TRUE(mix.loop());
    EXPECT_EQ(mix.animation_count(), 2);
    EXPECT_EQ(mix.speed_variable(), environment.has_variable("speed"));
    EXPECT_GE(mix.speed_variable(), 0);
    EXPECT_FALSE(mix.speed().instructions.empty());
    EXPECT_EQ(environment.evaluate(mix.speed()), 2.0f);
    EXPECT_EQ(environment.evaluate(mix.weights()[0]), 1.5f);
    EXPECT_EQ(environment.evaluate(mix.weights()[1]), 0.0f) << "no weight text";
    EXPECT_TRUE(state_of<State>(*machine, "idle").speed().instructions.empty());
    EXPECT_EQ(environment.evaluate(state_of<State>(*machine, "idle").speed()), 1.0f);

    ASSERT_EQ(mix.params().size(), 3u);
    EXPECT_EQ(mix.params()[0].variable, environment.has_variable("tilt"));
    EXPECT_EQ(environment.variable(mix.params()[0].variable).x, 0.25f) << "a new variable takes the value";
    EXPECT_EQ(mix.params()[1].variable, environment.has_variable("speed"));
    EXPECT_EQ(mix.params()[1].value, 3.0f);
    EXPECT_EQ(environment.variable(mix.params()[1].variable).x, 1.0f) << "a known variable keeps its value";
    EXPECT_EQ(mix.params()[2].value, 0.0f);

    ASSERT_EQ(mix.modifiers_on().size(), 1u);
    EXPECT_EQ(mix.modifiers_on()[0].name, idstring("look"));
    EXPECT_TRUE(mix.modifiers_on()[0].blend_given);
    EXPECT_EQ(mix.modifiers_on()[0].blend, 0.5f);
    EXPECT_FALSE(mix.modifiers_on()[0].blend_out_given);
    ASSERT_EQ(mix.modifiers_off().size(), 1u);
    EXPECT_TRUE(mix.modifiers_off()[0].blend_out_given);
    EXPECT_EQ(mix.modifiers_off()[0].blend_out, 1.0f);

    const auto& tb = state_of<animation::TimeBlendState>(*machine, "tb");
    ASSERT_EQ(tb.weights().size(), 2u);
    EXPECT_EQ(environment.evaluate(tb.weights()[0]), 1.0f);
    EXPECT_EQ(environment.evaluate(tb.times()[0]), 0.0f);
    EXPECT_EQ(environment.evaluate(tb.weights()[1]), 0.5f);
    EXPECT_EQ(environment.evaluate(tb.times()[1]), 1.0f) << "lean 0.5 lies in [0, 1]";
}

TEST(StateDefinition, RangeFunction) {
    const auto machine = machine_with("");
    kvl::Expression& environment = machine->environment();
    struct Case {
        const char* text;
        float value;
    };
    for (const Case& c : {Case{"range(0.5, 0, 1, 0)", 1.0f}, Case{"range(1, 0, 1, 0)", 1.0f},
                          Case{"range(1.5, 0, 1, 0)", 0.0f}, Case{"range(-0.5, 0, 1, 2)", 0.75f},
                          Case{"range(-3, 0, 1, 2)", 0.0f}, Case{"range(0.5, 0, 1, 2)", 1.0f},
                          Case{"range(1, 0, 1, 2)", 1.0f}, Case{"range(2, 0, 1, 4)", 0.75f}}) {
        kvl::ExpressionProgram program;
        ASSERT_TRUE(environment.compile(c.text, "", -1, program)) << c.text << environment.last_error();
        EXPECT_FLOAT_EQ(environment.evaluate(program), c.value) << c.text;
    }
    EXPECT_EQ(environment.variable(environment.has_variable("speed")).y, 1.0f);
}

TEST(StateDefinition, StatesWithoutAnimationsToChooseAreLeftOut) {
    kvl::LogCapture log;
    const auto machine = machine_with(R"(<state name="limp" type="once"><to name="ghost"/></state>
        <state name="drift" type="offset_loop"/><state name="blend" type="mix"/><state name="tb" type="timeblend"/>
        <state name="idle" type="loop"><anim name="idle"/></state>)");
    EXPECT_EQ(channel_lines(log, "ERR"),
              (std::vector<std::string>{
                  "[StateMachine] State limp in state machine m has no animations; it was left out.",
                  "[StateMachine] State drift in state machine m has no animations; it was left out.",
                  "[StateMachine] State blend in state machine m has no animations; it was left out."}));
    EXPECT_EQ(machine->find_state(idstring("limp")), nullptr);
    EXPECT_EQ(machine->find_state(idstring("drift")), nullptr);
    EXPECT_EQ(machine->find_state(idstring("blend")), nullptr);
    EXPECT_NE(machine->find_state(idstring("tb")), nullptr) << "a time blend chooses nothing";
    EXPECT_EQ(texts(machine->names()), (std::vector<std::string>{"idle", "tb"}));
}

} // namespace
