#include "animation/statemachine/directory.h"
#include "animation/statemachine/wildcard_tokens.h"

#include "machine_xml.h"

#include <gtest/gtest.h>

namespace {

using animation::Directory;
using kvl::idstring;

std::vector<idstring> directory_path(const char* text) { return animation::name_path(idstring(text)); }

TEST(StateMachineDirectory, DeeperEntriesOverrideAndNewNodesInherit) {
    Directory<int> groups;
    groups.set({}, 7);
    groups.set(directory_path("combat"), 1);
    groups.set(directory_path("combat/sword"), 2);
    EXPECT_EQ(groups.get(directory_path("combat/sword/slash")), 2);
    EXPECT_EQ(groups.get(directory_path("combat/fist/punch")), 1);
    EXPECT_EQ(groups.get(directory_path("walk")), 7);
    EXPECT_EQ(groups.get({}), 7);
    // Intermediate nodes take the value of the deepest node that existed.
    groups.set(directory_path("combat/bow/long"), 3);
    EXPECT_TRUE(groups.has(directory_path("combat/bow")));
    EXPECT_EQ(groups.get(directory_path("combat/bow")), 1);
    EXPECT_EQ(groups.get(directory_path("combat/bow/long")), 3);
    EXPECT_FALSE(groups.has(directory_path("combat/axe")));
    // A leaf may be set again.
    groups.set(directory_path("combat/sword"), 4);
    EXPECT_EQ(groups.get(directory_path("combat/sword")), 4);
    // Doubled and trailing separators change nothing.
    EXPECT_EQ(directory_path("combat//sword/"), directory_path("combat/sword"));
}

TEST(StateMachineDirectory, SettingAboveDeeperEntriesFailsWithAnExamplePath) {
    Directory<int> groups;
    groups.set(directory_path("combat/sword/slash"), 2);
    groups.set(directory_path("combat/fist"), 1);
    try {
        groups.set(directory_path("combat"), 1);
        FAIL() << "no conflict";
    } catch (const kvl::ErrorWithCStack& error) {
        EXPECT_TRUE(statemachine_test::ends_with(
            error.what(),
            "Unable to set data for combat, there are other directories below created by earlier definitions, "
            "ex:\ncombat/sword/slash\nThis error could be because a state encountered earlier defines a from/to "
            "group transition for a group lower in the hierarchy than this state does.\nIf this is a template "
            "state and the above does not apply, it could be because a template state lower in the hierarchy "
            "was encountered before this one."))
            << error.what();
    }
    EXPECT_EQ(groups.get(directory_path("combat")), 0) << "the failed set changed nothing";
}

TEST(StateMachineWildcards, MatchingTokens) {
    struct Case {
        const char* stored;
        const char* looked_up;
        bool match;
    };
    for (const Case& c : {Case{"walk", "walk", true}, Case{"walk", "run", false}, Case{"$who", "soldier", true},
                          Case{"soldier", "$who", true}, Case{"$who", "$who", true}})
        EXPECT_EQ(animation::wildcard_match(idstring(c.stored), idstring(c.looked_up)), c.match)
            << c.stored << " " << c.looked_up;
    try {
        animation::wildcard_match(idstring("$who"), idstring("$unit"));
        FAIL() << "two wildcards compared";
    } catch (const kvl::ErrorWithCStack& error) {
        EXPECT_TRUE(statemachine_test::ends_with(
            error.what(), "Unable to compare two wildcard tokens with different name: $who and $unit"))
            << error.what();
    }
}

TEST(StateMachineWildcards, ResolvingAndSubstitutingTokens) {
    const animation::TokenMap tokens = animation::resolve_tokens(idstring("$who/$how/walk"), idstring("soldier/slow/walk/x"));
    EXPECT_EQ(tokens, (animation::TokenMap{{"who", "soldier"}, {"how", "slow"}}));
    EXPECT_EQ(animation::substitute_name(idstring("$who/run/$how"), tokens), idstring("soldier/run/slow"));
    EXPECT_EQ(animation::substitute_name(idstring("idle"), tokens), idstring("idle"));
    EXPECT_EQ(animation::substitute_name(idstring("(empty)"), tokens), idstring("(empty)"));
    EXPECT_EQ(animation::substitute_name(idstring(), tokens), idstring());

    struct Failure {
        const char* pattern;
        const char* name;
        const char* message;
    };
    for (const Failure& f : {Failure{"a/$b/c", "x/y", "Unable to resolve a/$b/c using x/y, not enough tokens"},
                             Failure{nullptr, "$what/run", "Unable to resolve variable $what"}}) {
        try {
            if (f.pattern)
                animation::resolve_tokens(idstring(f.pattern), idstring(f.name));
            else
                animation::substitute_name(idstring(f.name), tokens);
            ADD_FAILURE() << "no error for " << f.name;
        } catch (const kvl::ErrorWithCStack& error) {
            EXPECT_TRUE(statemachine_test::ends_with(error.what(), f.message)) << error.what();
        }
    }
}

TEST(StateMachineWildcards, TemplateDirectoryMatchesThroughWildcards) {
    Directory<int, animation::WildcardTokens> templates;
    templates.set(directory_path("$who/walk"), 1);
    templates.set(directory_path("$who/run"), 2);
    EXPECT_EQ(templates.get(directory_path("soldier/walk")), 1);
    EXPECT_EQ(templates.get(directory_path("archer/run")), 2);
    EXPECT_EQ(templates.get(directory_path("soldier/idle")), 0) << "the intermediate $who node holds no template";
}

} // namespace
