#include "machine_xml.h"

#include "../animation_project.h"

#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"

#include <gtest/gtest.h>

namespace {

using animation::State;
using kvl::idstring;
using statemachine_test::channel_lines;
using statemachine_test::machine_from;
using statemachine_test::machine_with;
using statemachine_test::texts;

TEST(StateMachineDefinition, SegmentsAndTheirParents) {
    const auto plain = machine_with("");
    EXPECT_EQ(texts(plain->segments()), (std::vector<std::string>{"default"}));
    EXPECT_EQ(plain->segment_parents(), (std::vector<int32_t>{-1}));

    kvl::LogCapture log;
    const auto layered = machine_with(R"(<segment name="base"/><segment name="upper"/><segment name="face" parent="base"/>
        <segment name="tail" parent="nope"/><segment name="lip" parent=""/>)");
    EXPECT_EQ(texts(layered->segments()), (std::vector<std::string>{"base", "upper", "face", "tail", "lip"}));
    EXPECT_EQ(layered->segment_parents(), (std::vector<int32_t>{-1, 0, 0, -1, 3}));
    EXPECT_EQ(channel_lines(log, "ERR"),
              (std::vector<std::string>{"[StateMachine] State machine m has no segment named nope."}));
    log.clear();
    EXPECT_EQ(layered->segment_index(idstring("face")), 2);
    EXPECT_EQ(layered->segment_index(idstring("default")), -1);
    EXPECT_EQ(channel_lines(log, "ERR"),
              (std::vector<std::string>{"[StateMachine] State machine m has no segment named default."}));
}

TEST(StateMachineDefinition, ElementsLoggedOrSkipped) {
    kvl::LogCapture log;
    const auto machine = machine_from(R"(<state_machine name="m"><state name="a" type="dance"/><state name="b"/>
        <bogus/><constant name="k" value="1"/><constant name="k" value="2.5"/><constant name="z"/>
        <global name="lean" value="0.5"/><global name="speed" value="2"/><global name="flat"/>
        <state name="c" type="empty" length="k"/></state_machine>)");
    EXPECT_EQ(channel_lines(log, "ERR"),
              (std::vector<std::string>{"[StateMachine] Unexpected xml node bogus in state machine m",
                                        "[StateMachine] State machine m has no default states."}));
    EXPECT_EQ(machine->states().size(), 1u) << "unknown and missing types are skipped";
    EXPECT_EQ(machine->constants().at(idstring("k")), 2.5f);
    EXPECT_EQ(machine->constants().at(idstring("z")), 0.0f);
    EXPECT_FLOAT_EQ(statemachine_test::state_of<animation::EmptyState>(*machine, "c").length(), 2.5f);

    kvl::Expression& environment = machine->environment();
    ASSERT_EQ(machine->globals().size(), 3u);
    EXPECT_EQ(machine->globals()[0].variable, environment.has_variable("lean"));
    EXPECT_EQ(environment.variable(machine->globals()[0].variable).z, 0.5f);
    EXPECT_EQ(machine->globals()[1].variable, environment.has_variable("speed"));
    EXPECT_EQ(machine->globals()[1].value, 2.0f);
    EXPECT_EQ(environment.variable(machine->globals()[1].variable).x, 1.0f) << "a known variable keeps its value";
    EXPECT_EQ(machine->globals()[2].value, 0.0f);
    EXPECT_EQ(machine->name(), idstring("m"));
}

TEST(StateMachineDefinition, TemplatesFromGeneralToSpecific) {
    const std::string error = statemachine_test::reading_error(
        R"(<state name="a/b" type="template_state"/><state name="a" type="template_state"/>)");
    EXPECT_NE(error.find("Unable to set data for a, there are other directories below created by earlier "
                         "definitions, ex:\na/b\n"),
              std::string::npos)
        << error;

    const auto machine = machine_with(R"(<state name="a" type="template_state" speed="2"><exit name="x"/></state>
        <state name="a/b" type="template_state"><exit name="y"/></state>
        <state name="a/b/c" type="empty"/><state name="a/d" type="empty"/>)");
    EXPECT_EQ(machine->template_states().size(), 2u);
    EXPECT_EQ(texts(statemachine_test::state_of<State>(*machine, "a/b/c").exits()), (std::vector<std::string>{"y"}));
    EXPECT_EQ(texts(statemachine_test::state_of<State>(*machine, "a/d").exits()), (std::vector<std::string>{"x"}));
    EXPECT_EQ(machine->find_state(idstring("a")), nullptr) << "templates are not states";
    EXPECT_EQ(texts(machine->names()), (std::vector<std::string>{"a/b/c", "a/d"}));
}

TEST(StateMachineDefinition, NamesSortedByBytesAndScriptStatesAppended) {
    auto machine = machine_with(R"(<state name="beta" type="empty"><to name="alpha"/><to name="Zed"/></state>
        <state name="alpha" type="empty"><to name="beta"/><to name="_x"/></state>
        <state name="beta" type="emptyloop"/>)");
    EXPECT_EQ(texts(machine->names()), (std::vector<std::string>{"Zed", "_x", "alpha", "beta"}));
    EXPECT_EQ(machine->names().capacity(), machine->names().size());
    EXPECT_TRUE(machine->find_state(idstring("beta"))->loop()) << "the later state of a name is found";

    lua_State* L = luaL_newstate();
    lua_newtable(L);
    lua_pushstring(L, "loop");
    lua_setfield(L, -2, "type");
    State* looped = machine->add_script_state(nullptr, idstring("Aaa"), L, 1);
    lua_pushstring(L, "mix");
    lua_setfield(L, 1, "type");
    State* blended = machine->add_script_state(nullptr, idstring("beta"), L, 1);
    State* plain = machine->add_script_state(nullptr, idstring("plain"), L, 2);
    lua_close(L);

    EXPECT_NE(dynamic_cast<animation::SingleState*>(looped), nullptr);
    EXPECT_NE(dynamic_cast<animation::TimeBlendState*>(blended), nullptr);
    EXPECT_NE(dynamic_cast<animation::TimeBlendState*>(plain), nullptr) << "no options table";
    EXPECT_EQ(texts(machine->names()), (std::vector<std::string>{"Zed", "_x", "alpha", "beta", "Aaa", "beta", "plain"}));
    EXPECT_EQ(machine->find_state(idstring("Aaa")), looped);
    EXPECT_EQ(machine->find_state(idstring("beta")), blended);
    EXPECT_EQ(looped->name(), idstring("Aaa"));
    EXPECT_EQ(looped->segments(), (std::vector<int32_t>{0}));
    EXPECT_EQ(machine->environment().evaluate(looped->speed()), 1.0f);
}

class StateMachineIncludes : public animation_test::AnimationProject {};

TEST_F(StateMachineIncludes, FilesAndDatabaseEntriesReadInPlace) {
    write("data/more.xml", R"(<states><state name="walk" type="empty"/><segment name="upper"/></states>)");
    write("data/early.xml", R"(<states><state name="first" type="empty"/></states>)");
    write("db/combat.xml", R"(<whatever><state name="slash" type="empty"/><default state="slash"/></whatever>)");
    open(animation_test::db_entry("animation_states", "combat", "db/combat.xml"));
    kvl::LogCapture log;
    const auto machine = machine_from(R"(<state_machine name="m"><states file="data/early.xml"/>
        <default state="walk"/><segment name="lower"/><states file="data/more.xml"/>
        <states file="combat"/><segment name="face"/></state_machine>)");
    // The first include ends before any default or segment was read.
    EXPECT_EQ(channel_lines(log, "ERR"),
              (std::vector<std::string>{"[StateMachine] State machine m has no default states."}));
    EXPECT_EQ(texts(machine->segments()), (std::vector<std::string>{"default", "lower", "upper", "face"}));
    EXPECT_EQ(machine->segment_parents(), (std::vector<int32_t>{-1, 0, 1, 2}));
    EXPECT_EQ(texts(machine->default_states()), (std::vector<std::string>{"walk", "slash"}));
    EXPECT_EQ(texts(machine->names()), (std::vector<std::string>{"first", "slash", "walk"}));

    const std::string error = statemachine_test::reading_error(R"(<states file="nothing"/>)");
    EXPECT_TRUE(statemachine_test::ends_with(error, " e.valid() Animation states nothing not found in database."))
        << error;
}

} // namespace
