// The Steam singleton and the overlay as scripts reach them, on the Steam
// layer of the process with user 1; events come from the layer's
// participant as the Steam client would send them.
#include "online_fixture.h"

#include "context/steam_language.h"
#include "online/light_fx.h"

#include "platform/steam/steam_id.h"

#include <cstring>

namespace {

using online_test::OnlineFixture;

class SteamScript : public OnlineFixture {
protected:
    void SetUp() override {
        files.write_profile(1, "name \"Ünïcödé Player With A Name Longer Téa Forty\"\nlanguage german\n"
                               "low_violence 1\nfriend 2\n");
        files.write_profile(2, "name Two\n");
        files.write("apps/0/languages.txt", "kvl-steam-languages 1\nlanguage english\nlanguage german\n");
        start();
    }
    platform::steam::Client& client() { return *platform::steam::process_client(); }
};

TEST_F(SteamScript, TheLocalUserAndTheAppsLanguages) {
    EXPECT_EQ(run("return Steam:userid()"), std::to_string(platform::steam::user_id(1)));
    EXPECT_EQ(run("return Steam:is_local_account(Steam:userid())"), "true");
    EXPECT_EQ(run("return Steam:is_local_account('" + std::to_string(platform::steam::user_id(2)) + "')"), "false");
    EXPECT_EQ(run("return Steam:is_local_account('abc')"), "false");
    // 40 bytes at most, cut before a character that would not fit whole:
    // "Ünïcödé " is 12 bytes, "Player With A Name Longer T" 27 more, and
    // "é" would take bytes 40 and 41.
    EXPECT_EQ(run("return Steam:username()"), "Ünïcödé Player With A Name Longer T");
    EXPECT_EQ(run("return Steam:username('" + std::to_string(platform::steam::user_id(2)) + "')"), "Two");
    EXPECT_EQ(run("return Steam:username('abc')"), "abc");
    EXPECT_EQ(run("return Steam:username(5)"), "");
    EXPECT_EQ(run("return Steam:username('a', 'b')"), "");
    EXPECT_EQ(run("return Steam:current_language()"), "german");
    EXPECT_EQ(run("return Steam:available_languages()"), "english,german");
    EXPECT_EQ(run("return Steam:is_low_violence()"), "true");
    EXPECT_EQ(run("return Steam:logged_on()"), "true");
    EXPECT_EQ(run("return Steam:client_running()"), "true");
    // Init again changes nothing and answers the running flag.
    EXPECT_EQ(run("return Steam:init()"), "true");
}

TEST_F(SteamScript, OverlayPagesPassByTheTextOfAcceptedNames) {
    kvl::LogCapture capture;
    const std::string enabled = "[SteamOverlayHandler] enabled TRUE \n";
    const std::string invalid =
        "Invalid overlay name, valid input ( Friends,Community,Players,Settings,LobbyInvite,OfficialGameGroup,Stats,"
        "Achievements ), provided ( Store ) \n";
    const struct {
        const char* page;
        bool passes;
    } cases[] = {{"Stats", true}, {"Achievements", true}, {"Stat", true}, {"", true}, {"Store", false}};
    int calls = 0;
    for (const auto& c : cases) {
        client().activate_overlay("<none>");
        run(std::string("Steam:overlay_activate('") + c.page + "')");
        ++calls;
        EXPECT_EQ(client().overlay_page(), c.passes ? c.page : "<none>") << c.page;
        EXPECT_EQ(count(capture, "ERR", invalid), c.passes ? 0 : 1) << c.page;
        EXPECT_EQ(count(capture, "INF", enabled), calls) << c.page;
        // The enabled line comes last.
        ASSERT_FALSE(capture.lines().empty());
        EXPECT_EQ(capture.lines().back().text, enabled);
    }
    run("Steam:overlay_show_webpage('https://example.org/news')");
    EXPECT_EQ(client().overlay_page(), "https://example.org/news");
}

TEST_F(SteamScript, NotificationPositionWordsIgnoreCase) {
    // init placed notifications at the bottom right.
    EXPECT_EQ(client().notification_position(), 3);
    const struct {
        const char* word;
        int position;
    } cases[] = {{"TOP_RIGHT", 1}, {"top_left", 0}, {"Bottom_Left", 2}, {"top-right", 3}, {"top_right", 1},
                 {"", 3}};
    for (const auto& c : cases) {
        run(std::string("Steam:overlay_set_position('") + c.word + "')");
        EXPECT_EQ(client().notification_position(), c.position) << c.word;
    }
}

TEST_F(SteamScript, OverlayShownAndHiddenReachFlagAndListeners) {
    run("shown, hidden = 0, 0\n"
        "listener = Steam:overlay_listener(function() shown = shown + 1 end, function() hidden = hidden + 1 end)");
    EXPECT_EQ(run("return listener.type_name"), "ScriptSteamOverlayListener");
    EXPECT_EQ(run("return Steam:overlay_listener(function() end)"), "nil");
    EXPECT_EQ(run("return Steam:overlay_listener(function() end, 5)"), "nil");
    EXPECT_EQ(run("return Steam:overlay_listener(function() end, function() end, function() end)"), "nil");

    client().activate_overlay("Friends");
    run_callbacks();
    EXPECT_EQ(run("return Steam:overlay_open()"), "true");
    EXPECT_EQ(run("return shown .. ' ' .. hidden"), "1 0");
    client().close_overlay();
    run_callbacks();
    EXPECT_EQ(run("return Steam:overlay_open()"), "false");
    EXPECT_EQ(run("return shown .. ' ' .. hidden"), "1 1");

    // A byte other than 0 and 1: shown for listeners, not for the flag.
    GameOverlayActivated_t odd;
    odd.active = 2;
    raise(odd);
    run_callbacks();
    EXPECT_EQ(run("return Steam:overlay_open()"), "false");
    EXPECT_EQ(run("return shown .. ' ' .. hidden"), "2 1");

    run("listener:deactivate()");
    client().activate_overlay("Friends");
    client().close_overlay();
    run_callbacks();
    EXPECT_EQ(run("return shown .. ' ' .. hidden"), "2 1");
    run("listener:activate()");
    client().activate_overlay("Friends");
    run_callbacks();
    EXPECT_EQ(run("return shown .. ' ' .. hidden"), "3 1");
}

TEST_F(SteamScript, ACallbackMayDropAnotherListenerWhileEventsAreDelivered) {
    // The first listener's callback lets go of the second, which a full
    // collection then deletes; the event's delivery goes on without it.
    run("calls = 0\n"
        "second = Steam:overlay_listener(function() calls = calls + 10 end, function() end)\n"
        "first = Steam:overlay_listener(function() calls = calls + 1; second = nil; collectgarbage('collect') end,\n"
        "                               function() end)");
    client().activate_overlay("Friends");
    run_callbacks();
    const std::string calls = run("return calls");
    EXPECT_TRUE(calls == "1" || calls == "11") << calls;
    client().activate_overlay("Friends");
    run_callbacks();
    EXPECT_EQ(run("return calls"), std::to_string(std::stoi(calls) + 1));
}

TEST_F(SteamScript, RequestsReachTheRequestListener) {
    run("joins, servers = {}, {}\n"
        "requests = Steam:request_listener(function(...) joins[#joins + 1] = {...} end,\n"
        "                                  function(...) servers[#servers + 1] = {...} end)");
    EXPECT_EQ(run("return requests.type_name"), "ScriptSteamRequestListener");
    const uint64_t lobby = platform::steam::make_id(1, 8, 0x40000, 66);
    GameLobbyJoinRequested_t invitation;
    invitation.lobby = lobby;
    invitation.friend_id = platform::steam::user_id(2);
    raise(invitation);
    invitation.friend_id = platform::steam::make_id(1, 1, 0, 2); // instance 0: no valid individual
    raise(invitation);
    GameServerChangeRequested_t change;
    std::strcpy(change.server, "127.0.0.1:27015");
    raise(change);
    std::strcpy(change.password, "hunter2");
    raise(change);
    run_callbacks();
    EXPECT_EQ(run("return #joins .. ' ' .. #joins[1] .. ' ' .. #joins[2]"), "2 2 1");
    EXPECT_EQ(run("return joins[1][1] .. ' ' .. joins[1][2]"),
              std::to_string(lobby) + " " + std::to_string(platform::steam::user_id(2)));
    EXPECT_EQ(run("return joins[2][1]"), std::to_string(lobby));
    EXPECT_EQ(run("return #servers .. ' ' .. #servers[1] .. ' ' .. #servers[2]"), "2 2 2");
    EXPECT_EQ(run("return servers[1][1] .. '|' .. servers[1][2] .. '|' .. servers[2][2]"), "127.0.0.1:27015||hunter2");
    run("requests:deactivate()");
    raise(change);
    run_callbacks();
    EXPECT_EQ(run("return #servers"), "2");
}

TEST_F(SteamScript, AnIpcFailureWritesTwentyIdenticalLinesAfterAnyNumberOfInits) {
    EXPECT_TRUE(steam->init());
    EXPECT_EQ(run("return Steam:init()"), "true");
    kvl::LogCapture capture;
    IPCFailure_t failure;
    failure.failure_type = 1;
    raise(failure);
    run_callbacks();
    EXPECT_EQ(count(capture, "ERR", "Steam::on_ipc_failure_callback( ... ) : 1\n"), 20);
    int errors = 0;
    for (const auto& line : capture.lines())
        errors += line.channel == "ERR";
    EXPECT_EQ(errors, 20);
}

TEST_F(SteamScript, AGoneSteamIsADeadHandleWhoseMethodsRaise) {
    run("held = Steam");
    delete steam;
    steam = nullptr;
    EXPECT_EQ(run("return held:alive()"), "false");
    EXPECT_EQ(run("return tostring(held)"), "[Steam NULL]");
    for (const char* method : {"init", "username", "overlay_activate", "overlay_listener", "gameserver_id"})
        EXPECT_NE(error_of(std::string("return held:") + method + "('Stats')").find(std::string("Steam:") + method),
                  std::string::npos)
            << method;
}

TEST_F(SteamScript, LayerWarningsComeThroughTheHook) {
    kvl::LogCapture capture;
    platform::steam::warn("peer 3 is gone");
    EXPECT_EQ(count(capture, "INF", "[STEAM] : peer 3 is gone\n"), 1);
}

class SteamWithoutUser : public OnlineFixture {
protected:
    void SetUp() override { start(false); }
};

TEST_F(SteamWithoutUser, EveryMethodAnswersEmpty) {
    kvl::LogCapture capture;
    const struct {
        const char* call;
        const char* answer;
    } cases[] = {
        {"Steam:init()", "true"},
        {"Steam:client_running()", "false"},
        {"Steam:username()", ""},
        {"Steam:username('" "76561197960265730" "')", ""},
        {"Steam:userid()", "0"},
        {"Steam:is_local_account('0')", "false"},
        {"Steam:logged_on()", "false"},
        {"Steam:current_language()", ""},
        {"Steam:available_languages()", ""},
        {"Steam:is_low_violence()", "false"},
        {"Steam:overlay_open()", "false"},
        {"Steam:friends()", "nil"},
        {"Steam:lobby('5')", "nil"},
        {"Steam:usa_viewer('abc')", "nil"},
        {"Steam:usa_viewer('5'):state()", "invalid"},
        {"Steam:sa_handler().type_name", "SteamSAHandler"},
        {"Steam:lb_handler().type_name", "SteamLBHandler"},
        {"Steam:gs_handler().type_name", "SteamGameServerHandler"},
        {"Steam:join_lobby('5', function() end)", "false"},
        {"Steam:create_lobby(function() end)", "false"},
        {"Steam:gameserver_start(nil, {port_server = 70000})", "false"},
        {"Steam:gameserver_id()", "0"},
        {"Steam:update()", "nil"},
        {"Steam:gameserver_stop()", "nil"},
        {"Steam:overlay_activate('Stats')", "nil"},
        {"Steam:overlay_show_webpage('https://example.org')", "nil"},
        {"Steam:overlay_set_position('top_left')", "nil"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(std::string("return ") + c.call), c.answer) << c.call;
    for (const char* line : {"zq::SteamOverlayHandler::activate_overlay, Steam handle is invalid\n",
                             "zq::SteamOverlayHandler::open_web_page, Steam handle is invalid\n",
                             "SteamGameServerHandler::start(), port_server 70000 is not a port (0 to 65535)\n"})
        EXPECT_EQ(count(capture, "ERR", line), 1) << line;
    EXPECT_EQ(count(capture, "WRN",
                    "SteamGameServerHandler::GetSteamID() Cannot retrieve steam id from gameserver that isn't "
                    "started.\n"),
              1);
    // Without arguments "create_lobby" fails its check.
    EXPECT_NE(error_of("Steam:create_lobby()").find("num_args != 0"), std::string::npos);
}

} // namespace

namespace {

// The start-up's call: the singleton made and started, and the context's
// language source answering from the profile.
TEST(OnlineServices, StartMakesTheSingletonAndTheContextAsksTheProfilesLanguage) {
    steam_test::AppFixture files;
    files.write_profile(1, "name One\nlanguage german\n");
    steam_test::SteamEnvironment environment(files.temp.path.c_str(), "1");
    ASSERT_TRUE(SteamAPI_Init()) << platform::steam::init_refusal();
    delete zq::Steam::instance();
    zq::start_online_services();
    ASSERT_NE(zq::Steam::instance(), nullptr);
    EXPECT_TRUE(zq::Steam::instance()->initialised());
    EXPECT_EQ(steam_current_game_language(), "german");
    // Globals of a new state: "Steam" is the singleton, "LightFX" one too.
    kvl::LuaInterpreter interpreter(0, true, true, false, kvl::LUA_ALLOCATOR_PLAIN);
    zq::register_script_globals(interpreter.state());
    const kvl::script::Stack results =
        kvl::script::State(interpreter.state()).run_string("return Steam:username() .. ' ' .. LightFX.type_name");
    EXPECT_STREQ(lua_tostring(interpreter.state(), results.first()), "One LightFX");
    lua_settop(interpreter.state(), 0);
    set_steam_language_source(nullptr);
    delete zq::Steam::instance();
    delete LightFX::instance();
}

} // namespace
