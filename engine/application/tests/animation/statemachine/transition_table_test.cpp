#include "machine_xml.h"

#include "korvelx/utility/maths/shared_random.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using animation::State;
using animation::StateMachine;
using kvl::idstring;
using statemachine_test::channel_lines;
using statemachine_test::ends_with;
using statemachine_test::machine_with;
using statemachine_test::reading_error;

const State* transitions_state(const StateMachine& machine, const char* name) {
    const State* state = machine.find_state(idstring(name));
    EXPECT_NE(state, nullptr) << name;
    return state;
}

const char* const transition_targets = R"(<state name="combat/sword/slash" type="empty"/>
    <state name="combat/fist/punch" type="empty"/><state name="walk" type="empty"/>)";

TEST(StateMachineTransitions, DeeperToGroupWinsOverShallowerAndRoot) {
    const auto machine = machine_with(std::string(R"(<state name="hero" type="empty">
        <to_group name="combat" time="1"/><to_group name="combat/sword" time="2"/>
        <default time="0.5" blend_out="0.25"/></state>)") + transition_targets,
                                      "timebase=\"seconds\"");
    const animation::TransitionTable& table = transitions_state(*machine, "hero")->transitions();
    EXPECT_EQ(table.transition_to(transitions_state(*machine, "combat/sword/slash")).time, 2.0f);
    EXPECT_EQ(table.transition_to(transitions_state(*machine, "combat/fist/punch")).time, 1.0f);
    EXPECT_EQ(table.transition_to(transitions_state(*machine, "walk")).time, 0.5f) << "the root: the default";
    EXPECT_EQ(table.transition_to(nullptr).time, 0.5f);
    // Defaults are read first, so the groups start from the whole default.
    EXPECT_EQ(table.transition_to(transitions_state(*machine, "combat/fist/punch")).blend_out, 0.25f);
    EXPECT_FALSE(table.has_transition(nullptr));
    EXPECT_TRUE(table.has_transition(transitions_state(*machine, "walk")));
}

TEST(StateMachineTransitions, GeneralGroupAfterSpecificFails) {
    const std::string conflict =
        "Unable to set data for combat, there are other directories below created by earlier definitions, "
        "ex:\ncombat/sword\n";
    for (const char* elements : {R"(<to_group name="combat/sword" time="2"/><to_group name="combat" time="1"/>)",
                                 R"(<to_group name="combat" time="1"/><to_group name="combat/sword" time="2"/>
                                    <to_group name="combat" time="3"/>)",
                                 R"(<to_group name="combat/sword" time="2"/><from_group name="combat/sword"/>
                                    <block_group name="combat"/>)"}) {
        const std::string error =
            reading_error(std::string("<state name=\"hero\" type=\"empty\">") + elements + "</state>");
        EXPECT_NE(error.find(conflict), std::string::npos) << elements << "\n" << error;
    }
}

TEST(StateMachineTransitions, BlockGroupStartsFromTheDeepestGroupAndBeatsUnblock) {
    const auto machine = machine_with(std::string(R"(<state name="hero" type="empty">
        <to_group name="combat" time="1"/><block_group name="combat/sword"/>
        <unblock name="combat/sword/slash"/><block name="walk"/></state>)") + transition_targets,
                                      "timebase=\"seconds\"");
    const animation::TransitionTable& table = transitions_state(*machine, "hero")->transitions();
    const State* slash = transitions_state(*machine, "combat/sword/slash");
    EXPECT_TRUE(table.is_blocked(slash));
    EXPECT_EQ(table.transition_to(slash).time, 0.0f) << "the unblock entry names the target itself";
    EXPECT_EQ(table.to_groups().get(animation::name_path(idstring("combat/sword"))).time, 1.0f);
    EXPECT_FALSE(table.is_blocked(transitions_state(*machine, "combat/fist/punch")));
    EXPECT_TRUE(table.is_blocked(transitions_state(*machine, "walk")));
    EXPECT_FALSE(table.is_blocked(nullptr));
}

// The generator's draws, as the tests know it: the state after n steps
// from seed, and an index among count.
uint32_t lcg_step(uint32_t state) { return state * 1664525u + 1013904223u; }

TEST(StateMachineTransitions, RedirectAlternativesAreDrawnEvenly) {
    const auto machine = machine_with(R"(<state name="hero" type="empty">
        <to name="run" redirect="sprint"/><to name="run" redirect="jog" time="2"/><to name="run"/></state>
        <state name="run" type="empty"/>)");
    const animation::TransitionTable& table = transitions_state(*machine, "hero")->transitions();
    const animation::TransitionData* run = table.find_target(idstring("run"));
    ASSERT_NE(run, nullptr);
    ASSERT_EQ(run->redirects.size(), 3u);
    EXPECT_TRUE(run->redirects[2].is_unset());

    const int draws = 3000;
    uint32_t oracle = 2026;
    std::map<std::string, int> expected;
    for (int i = 0; i < draws; ++i) {
        oracle = lcg_step(oracle);
        expected[run->redirects[static_cast<size_t>((uint64_t(oracle) * 3) >> 32)].redirect.to_string()]++;
    }
    kvl::set_random_state(2026);
    std::map<std::string, int> counts;
    for (int i = 0; i < draws; ++i)
        counts[table.redirect_for(idstring("run")).redirect.to_string()]++;
    EXPECT_EQ(counts, expected);
    EXPECT_EQ(kvl::random_state(), oracle);
    for (const char* name : {"sprint", "jog", ""}) {
        EXPECT_GT(counts[name], 900) << name;
        EXPECT_LT(counts[name], 1100) << name;
    }
    // One alternative is taken without a draw; none gives the unset redirect.
    kvl::set_random_state(5);
    EXPECT_TRUE(table.redirect_for(idstring("hero")).is_unset());
    EXPECT_TRUE(table.redirect_for(idstring("sprint")).is_unset()) << "the partner has no redirects of its own";
    EXPECT_EQ(kvl::random_state(), 5u);
}

TEST(StateMachineTransitions, RedirectPartnerSharesTheTiming) {
    const auto machine = machine_with(R"(<state name="hero" type="empty">
        <to name="run" redirect="sprint" time="0.5" ready="trigger" ready_trigger="go" blend_out="0.2"/>
        <to name="stop" redirect="" time="exit"/></state>)",
                                      "timebase=\"seconds\"");
    const animation::TransitionTable& table = transitions_state(*machine, "hero")->transitions();
    for (const char* name : {"run", "sprint"}) {
        const animation::TransitionData* data = table.find_target(idstring(name));
        ASSERT_NE(data, nullptr) << name;
        EXPECT_EQ(data->time, 0.5f) << name;
        EXPECT_EQ(data->ready, 0.0f) << name;
        EXPECT_EQ(data->ready_trigger, idstring("go")) << name;
        EXPECT_EQ(data->blend_out, 0.2f) << name;
        EXPECT_FALSE(data->time_at_exit) << name;
    }
    const animation::TransitionData* stop = table.find_target(idstring("stop"));
    ASSERT_NE(stop, nullptr);
    EXPECT_TRUE(stop->time_at_exit);
    ASSERT_EQ(stop->redirects.size(), 1u);
    EXPECT_EQ(stop->redirects[0].redirect, idstring("(empty)"));
    EXPECT_TRUE(stop->redirects[0].leads_to_no_state());
    EXPECT_EQ(table.find_target(idstring("(empty)")), nullptr) << "no state is no partner";
}

TEST(StateMachineTransitions, BeatRedirects) {
    const auto machine = machine_with(R"(<state name="hero" type="empty">
        <to name="run" beat="sync"><beat_redirect on="left" redirect=""/><note/>
        <beat_redirect on="right" redirect="run_r"/></to></state>)");
    const animation::TransitionData* run =
        transitions_state(*machine, "hero")->transitions().find_target(idstring("run"));
    ASSERT_NE(run, nullptr);
    ASSERT_EQ(run->redirects.size(), 1u);
    const animation::RedirectData& redirect = run->redirects[0];
    EXPECT_EQ(redirect.sync_type, animation::SYNC_SYNC_TARGET);
    EXPECT_TRUE(redirect.redirect.empty());
    ASSERT_EQ(redirect.beat_redirects.size(), 2u);
    EXPECT_EQ(redirect.beat_redirects[0].on, idstring("left"));
    EXPECT_EQ(redirect.beat_redirects[0].redirect, idstring("(empty)"));
    EXPECT_EQ(redirect.beat_redirects[1].redirect, idstring("run_r"));
    EXPECT_FALSE(redirect.is_unset());
    EXPECT_FALSE(redirect.leads_to_no_state());
}

TEST(StateMachineTransitions, BeatErrors) {
    struct Case {
        const char* to;
        const char* condition_and_message;
    };
    const Case cases[] = {
        {R"(<to name="run" beat="wait"/>)",
         " !redirect.beat_redirects.empty() [AnimationStateMachine] Beat syncronization selected but no "
         "beat_redirect sub nodes were specified."},
        {R"(<to name="run" beat="wait"><beat_redirect redirect="x"/></to>)",
         " node.has_parameter(ID(on)) && node.has_parameter(ID(redirect)) [AnimationStateMachine] A beat redirect "
         "node must have both 'on' and 'redirect' parameters."},
        {R"(<to_group name="combat" beat="sync"><beat_redirect on="x"/></to_group>)",
         "[AnimationStateMachine] A beat redirect node must have both 'on' and 'redirect' parameters."},
        {R"(<to name="run" beat="often"/>)", " false Unknown beat sync type"},
    };
    for (const Case& c : cases) {
        kvl::LogCapture log;
        const std::string error = reading_error(std::string("<state name=\"hero\" type=\"empty\">") + c.to + "</state>");
        EXPECT_TRUE(ends_with(error, c.condition_and_message)) << c.to << "\n" << error;
        const std::vector<std::string> errors = channel_lines(log, "ERR");
        if (std::string(c.to).find("often") != std::string::npos) {
            ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(errors);
            EXPECT_EQ(errors[0].rfind("Unknown beat sync type often in <to ", 0), 0u) << errors[0];
        } else {
            EXPECT_TRUE(errors.empty()) << errors.front();
        }
    }
}

TEST(StateMachineTransitions, DefaultTimeExitIsAConstantName) {
    kvl::LogCapture log;
    const auto machine = machine_with(R"(<constant name="slow" value="0.75"/><state name="hero" type="empty">
        <default time="exit" ready="slow" blend="0.5"/><from name="walk" blend="0.3"/>
        <from_group name="combat" blend="0.2"/></state>
        <state name="walk" type="empty"/><state name="combat/sword/slash" type="empty"/>)",
                                      "timebase=\"seconds\"");
    EXPECT_EQ(channel_lines(log, "ERR"), (std::vector<std::string>{"[XMLConstants] No constant defined named exit"}));
    const animation::TransitionTable& table = transitions_state(*machine, "hero")->transitions();
    EXPECT_EQ(table.default_transition().time, 0.0f);
    EXPECT_FALSE(table.default_transition().time_at_exit);
    EXPECT_EQ(table.default_transition().ready, 0.75f);
    EXPECT_EQ(table.blend_from(nullptr), 0.5f);
    EXPECT_EQ(table.blend_from(transitions_state(*machine, "walk")), 0.3f);
    EXPECT_EQ(table.blend_from(transitions_state(*machine, "combat/sword/slash")), 0.2f);
    EXPECT_EQ(table.blend_from(transitions_state(*machine, "hero")), 0.5f) << "the from-groups root";
}

TEST(StateMachineTransitions, TemplateTokensBecomeTheStatesTargets) {
    const auto machine = machine_with(R"(
        <state name="$who/walk" type="template_state"><to name="$who/run" time="1" redirect="$who/jog"/>
            <to name="idle" time="3"/><from name="$who/run" blend="0.4"/></state>
        <state name="soldier/walk" type="once"><anim name="walk"/><to name="idle" time="4"/></state>)",
                                      "timebase=\"seconds\"");
    const State* walk = transitions_state(*machine, "soldier/walk");
    const animation::TransitionTable& table = walk->transitions();
    EXPECT_EQ(table.template_table(), nullptr) << "flattened by the substitution";
    ASSERT_NE(table.find_target(idstring("soldier/run")), nullptr);
    EXPECT_EQ(table.find_target(idstring("soldier/run"))->time, 1.0f);
    EXPECT_EQ(table.find_target(idstring("soldier/run"))->redirects.at(0).redirect, idstring("soldier/jog"));
    EXPECT_EQ(table.find_target(idstring("idle"))->time, 4.0f) << "the state's own entry wins";
    EXPECT_EQ(table.find_target(idstring("$who/run")), nullptr);
    ASSERT_NE(table.find_source(idstring("soldier/run")), nullptr);
    EXPECT_EQ(*table.find_source(idstring("soldier/run")), 0.4f);
    EXPECT_EQ(walk->group(), (std::vector<idstring>{idstring("soldier")}));
}

TEST(StateMachineTransitions, TemplateWithoutTokensIsReachedThroughItsLink) {
    const auto machine = machine_with(R"(
        <state name="combat" type="template_state"><to name="idle" time="3"/><to_group name="move" time="2"/></state>
        <state name="combat/slash" type="once"><anim name="slash"/></state>
        <state name="move/walk" type="empty"/>)",
                                      "timebase=\"seconds\"");
    const animation::TransitionTable& table = transitions_state(*machine, "combat/slash")->transitions();
    ASSERT_NE(table.template_table(), nullptr);
    EXPECT_TRUE(table.targets().empty());
    EXPECT_EQ(table.find_target(idstring("idle"))->time, 3.0f);
    EXPECT_EQ(table.transition_to(transitions_state(*machine, "move/walk")).time, 2.0f) << "groups were copied";
    EXPECT_EQ(statemachine_test::texts(table.target_names()), (std::vector<std::string>{"idle"}));
}

} // namespace
