// What the online layer's classes share: the words of Steam results, the id
// validity test, the text forms of ids, "SteamId" as scripts use it and the
// script error of a method called without its object.
#include "network/steam/network_text.h"
#include "online/online_glue.h"
#include "online/steam_id_script.h"
#include "online_fixture.h"

#include "korvelx/script/binding/script_ref.h"

#include <gtest/gtest.h>

namespace {

using online_test::OnlineFixture;

// universe, type, instance, account: the id's fields from the top down.
constexpr uint64_t id_of(uint64_t universe, uint64_t type, uint64_t instance, uint64_t account) {
    return universe << 56 | type << 52 | instance << 32 | account;
}

TEST(OnlineGlue, ResultWordsFollowTheCodeUnlessTheCallFailed) {
    const struct {
        int32_t code;
        bool io_failure;
        const char* general;
        const char* lobby;
    } cases[] = {
        {1, false, "success", "success"},          {2, false, "servererror", "nonexisting"},
        {3, false, "noconnection", "notallowed"},   {4, false, "error", "isfull"},
        {5, false, "error", "servererror"},         {6, false, "error", "banned"},
        {15, false, "accessdenied", "error"},       {16, false, "timeout", "error"},
        {25, false, "limitexceeded", "error"},      {0, false, "error", "error"},
        {-1, false, "error", "error"},              {1, true, "iofailure", "iofailure"},
        {16, true, "iofailure", "iofailure"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(zq::result_word(c.code, c.io_failure), c.general) << c.code << " " << c.io_failure;
        EXPECT_STREQ(zq::lobby_enter_word(c.code, c.io_failure), c.lobby) << c.code << " " << c.io_failure;
    }
}

TEST(OnlineGlue, ValidityByTypeUniverseAccountAndInstance) {
    const struct {
        uint64_t id;
        bool valid;
    } cases[] = {
        {0, false},
        {id_of(1, 1, 1, 7), true},          // an individual's desktop account
        {id_of(1, 1, 0, 7), false},         // an individual needs instance 1
        {id_of(1, 1, 1, 0), false},         // and an account
        {id_of(0, 1, 1, 7), false},         // universe 0
        {id_of(5, 1, 1, 7), true},          {id_of(6, 1, 1, 7), false},
        {id_of(1, 0, 0, 7), false},         // type 0
        {id_of(1, 10, 0, 0), true},         {id_of(1, 11, 0, 7), false},
        {id_of(1, 7, 0, 9), true},          // a clan: instance 0, an account
        {id_of(1, 7, 1, 9), false},         {id_of(1, 7, 0, 0), false},
        {id_of(1, 8, 0x40000, 5), true},    // a lobby
        {id_of(1, 4, 0, 0), true},          // a blank anonymous game server
    };
    for (const auto& c : cases)
        EXPECT_EQ(kvl::network::steam_id_is_valid(c.id), c.valid) << std::hex << c.id;
}

TEST(OnlineGlue, IdTextsRoundTripAndAFailedReadKeepsTheId) {
    char text[64] = {};
    ASSERT_TRUE(zq::steam_id_to_text(id_of(1, 1, 1, 7), text));
    EXPECT_STREQ(text, "76561197960265735");
    char negative[64] = {};
    ASSERT_TRUE(zq::steam_id_to_text(0xFFFFFFFFFFFFFFFFull, negative));
    EXPECT_STREQ(negative, "-1");
    uint64_t id = 42;
    EXPECT_FALSE(zq::steam_id_from_text("abc", id));
    EXPECT_EQ(id, 42u); // the layer's own read leaves the id alone
    EXPECT_FALSE(zq::steam_id_from_text("", id));
    EXPECT_EQ(id, 42u);
    EXPECT_TRUE(zq::steam_id_from_text("-1", id));
    EXPECT_EQ(id, 0xFFFFFFFFFFFFFFFFull);
    EXPECT_FALSE(kvl::network::parse_steam_id("abc", id));
    EXPECT_EQ(id, 0u); // the engine's read gives the nil id
}

class SteamIdScript : public OnlineFixture {
protected:
    void SetUp() override { start(false); }
};

TEST_F(SteamIdScript, AnIndividualsTextRoundTripsAndNilIdsFailEveryTest) {
    run("individual = SteamId:new('76561197960265735')");
    EXPECT_EQ(run("return individual:tostring()"), "76561197960265735");
    EXPECT_EQ(run("return tostring(individual)"), "76561197960265735");
    EXPECT_EQ(run("return individual:individual() and individual:valid()"), "true");
    EXPECT_EQ(run("return individual.type_name"), "SteamId");
    const char* const tests[] = {"valid", "blank_anonymous", "gameserver", "contentserver", "clan", "chat",
                                 "lobby", "individual", "anonymous", "anonymous_user"};
    for (const char* made : {"SteamId:new()", "SteamId:new(5)", "SteamId:new('abc')"}) {
        run(std::string("nil_id = ") + made);
        EXPECT_EQ(run("return nil_id:tostring()"), "0") << made;
        for (const char* test : tests)
            EXPECT_EQ(run(std::string("return nil_id:") + test + "()"), "false") << made << " " << test;
    }
}

TEST_F(SteamIdScript, TestsReadTheIdsFields) {
    const struct {
        uint64_t id;
        const char* true_tests;
    } cases[] = {
        {id_of(1, 8, 0x40000, 5), "valid chat lobby"},
        {id_of(1, 8, 0, 5), "valid chat"},
        {id_of(1, 4, 0, 0), "valid gameserver anonymous blank_anonymous"},
        {id_of(1, 3, 1, 9), "valid gameserver"},
        {id_of(1, 10, 0, 0), "valid anonymous anonymous_user blank_anonymous"},
        {id_of(1, 10, 0, 3), "valid anonymous anonymous_user"},
        {id_of(1, 6, 0, 3), "valid contentserver"},
        {id_of(1, 7, 0, 3), "valid clan"},
        {id_of(0, 1, 1, 3), "individual"},
    };
    const char* const tests[] = {"valid", "blank_anonymous", "gameserver", "contentserver", "clan", "chat",
                                 "lobby", "individual", "anonymous", "anonymous_user"};
    for (const auto& c : cases) {
        char text[64] = {};
        ASSERT_TRUE(zq::steam_id_to_text(c.id, text));
        run(std::string("id = SteamId:new('") + text + "')");
        std::string passed;
        for (const char* test : tests)
            if (run(std::string("return id:") + test + "()") == "true")
                passed += (passed.empty() ? "" : " ") + std::string(test);
        // The table lists the passing tests in the order above.
        std::string expected;
        for (const char* test : tests)
            if ((" " + std::string(c.true_tests) + " ").find(" " + std::string(test) + " ") != std::string::npos)
                expected += (expected.empty() ? "" : " ") + std::string(test);
        EXPECT_EQ(passed, expected) << text;
    }
}

TEST_F(SteamIdScript, EqualityIsIdentityAndForeignSelvesRaiseNamingTheCall) {
    run("a = SteamId:new('76561197960265735') b = SteamId:new('76561197960265735')");
    EXPECT_EQ(run("return a == a"), "true");
    EXPECT_EQ(run("return a == b"), "false");
    // A method reached without its object: the script error names it.
    EXPECT_NE(error_of("return SteamId.valid(5)").find("SteamId:valid"), std::string::npos);
    EXPECT_NE(error_of("return SteamId.lobby()").find("SteamId:lobby"), std::string::npos);
    EXPECT_NE(error_of("return SteamId.chat(Steam)").find("SteamId:chat"), std::string::npos);
    EXPECT_NE(error_of("return Steam.init(5)").find("Steam:init"), std::string::npos);
    EXPECT_NE(error_of("return Steam.username({})").find("Steam:username"), std::string::npos);
    // Only a SteamId object passes as one.
    run("return Steam");
    lua_getglobal(L, "Steam");
    lua_getglobal(L, "a");
    EXPECT_EQ(zq::ScriptSteamId::at(L, -2), nullptr);
    ASSERT_NE(zq::ScriptSteamId::at(L, -1), nullptr);
    EXPECT_EQ(zq::ScriptSteamId::at(L, -1)->id(), id_of(1, 1, 1, 7));
    lua_pop(L, 2);
}

TEST_F(SteamIdScript, ACallbackThatCannotBeCalledIsLoggedByTheCheckedForm) {
    kvl::LogCapture capture;
    lua_pushnumber(L, 5);
    kvl::ScriptRef not_a_function(L, -1);
    lua_pop(L, 1);
    EXPECT_FALSE(zq::call_checked_callback(not_a_function, "zq::ScriptSteamLobbyHandler", [](lua_State*) {},
                                           " Data( ) lost!"));
    EXPECT_EQ(count(capture, "INF", "zq::ScriptSteamLobbyHandler : Can not deref/call lua callback. Data( ) lost!\n"),
              1);
    run("function got(a, b) seen = a .. '+' .. b end");
    lua_getglobal(L, "got");
    kvl::ScriptRef function(L, -1);
    lua_pop(L, 1);
    EXPECT_TRUE(zq::call_checked_callback(function, "zq::ScriptGSBrowser", [](lua_State* state) {
        lua_pushstring(state, "one");
        lua_pushstring(state, "two");
    }));
    EXPECT_EQ(run("return seen"), "one+two");
    zq::call_listener_callback(function, "three", "four");
    EXPECT_EQ(run("return seen"), "three+four");
    // Gone with its interpreter: nothing is called, nothing is logged.
    capture.clear();
    interpreter.reset();
    zq::call_listener_callback(function, "five", "six");
    EXPECT_FALSE(zq::call_checked_callback(function, "zq::ScriptGSBrowser", [](lua_State*) {}));
    EXPECT_EQ(count(capture, "INF", "zq::ScriptGSBrowser : Can not deref/call lua callback. Data lost!\n"), 1);
    function.release();
    not_a_function.release();
}

} // namespace
