// What a started application gives every program of units and slots: the
// value class "SlotMask" and the utility's table methods.
#include "../application/application_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

class WorldGlobals : public kvl_test::ApplicationFixture {};

TEST_F(WorldGlobals, ProgramsGetTheSlotMaskClass) {
    start_idle_game();
    EXPECT_EQ(run("return SlotMask(3, 40)"), "[SlotMask 3 40]");
    EXPECT_EQ(run("return __classes.SlotMask == SlotMask and SlotMask.script_value"), "true");
}

TEST_F(WorldGlobals, UtilitySplitsPacksAndUnpacks) {
    start_idle_game();
    const std::pair<const char*, const char*> cases[] = {
        {"return table.concat(Utility:split_string('a,b,,c,', ',', false), '|')", "a|b|c"},
        {"return table.concat(Utility:split_string('a,b,,c,', ',', true), '|')", "a|b||c|"},
        {"return #Utility:split_string('', ',', false)", "0"},
        {"return table.concat(Utility:split_string('one--two', '--', false), '|')", "one|two"},
        {"local t = Utility:pack(4, 'x', true) return #t .. t[2] .. tostring(t[3])", "3xtrue"},
        {"return #Utility:pack()", "0"},
        {"local a, b, c = Utility:unpack({7, 8, 9}) return a + b * c", "79"},
        {"return select('#', Utility:unpack({}))", "0"},
        {"return select('#', Utility:unpack(Utility:pack(1, 2, 3, 4, 5)))", "5"},
    };
    for (const auto& [code, expected] : cases)
        EXPECT_EQ(run(code), expected) << code;
}

TEST_F(WorldGlobals, UtilityMethodsRefuseAnotherReceiver) {
    start_idle_game();
    for (const char* code : {"return Utility.pack(5)", "return Utility.unpack({1})",
                             "return Utility.split_string('a b', ' ', false)"})
        EXPECT_NE(run(code).find("ScriptUtility"), std::string::npos) << code << ": " << run(code);
}

} // namespace
