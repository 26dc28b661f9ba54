// Lobbies as scripts meet them: created and joined through "Steam", held by
// a "LobbyHandler", found by a "LobbyBrowser", and friends as user objects.
// The process's user 1 plays against a second participant, user 2, that the
// test drives directly; both share the temporary root and talk over
// 127.0.0.1.
#include "online_fixture.h"

#include "online/steam_id_script.h"
#include "online/steam_lobby.h"
#include "online/steam_lobby_browser.h"
#include "online/steam_user.h"

#include "korvelx/script/binding/reference_cast.h"
#include "platform/steam/steam_id.h"

#include <unistd.h>

namespace {

using online_test::OnlineFixture;

const std::string kOne = std::to_string(platform::steam::user_id(1));
const std::string kTwo = std::to_string(platform::steam::user_id(2));
const std::string kThree = std::to_string(platform::steam::user_id(3));

class Lobbies : public OnlineFixture {
protected:
    void SetUp() override {
        files.write_profile(1, "name One\nfriend 2\n");
        files.write_profile(2, "name Two\nstate 3\n");
        files.write_profile(3, "name Three\n");
        start();
    }
    void TearDown() override {
        // Lua first: released handlers leave while the layer still runs.
        interpreter.reset();
        other.reset();
        third.reset();
    }

    // A participant of the process's app, as a second machine would be.
    std::unique_ptr<platform::steam::Client> participant(uint32_t user) {
        return files.start(user, nullptr, platform::steam::process_app_id());
    }
    void pump() {
        run_callbacks();
        if (other)
            other->run_callbacks();
        if (third)
            third->run_callbacks();
    }
    // Runs both sides' callbacks until the Lua condition holds; bounded.
    bool until(const std::string& condition) {
        for (int i = 0; i < 3000; ++i) {
            pump();
            if (run("return " + condition) == "true")
                return true;
            usleep(1000);
        }
        return false;
    }
    // Lua creates a lobby and keeps its handler in h with the three callbacks
    // collecting into status, data and chat.
    void create_with_callbacks() {
        ASSERT_EQ(run("made = nil; return Steam:create_lobby(function(word, handler) made, h = word, handler end)"),
                  "true");
        ASSERT_TRUE(until("made ~= nil"));
        ASSERT_EQ(run("return made"), "success");
        ASSERT_EQ(run("status, data, chat = {}, {}, {}\n"
                      "return h:setup_callbacks(function(s) status[#status + 1] = s end,\n"
                      "    function(d) data[#data + 1] = d end, function(m) chat[#chat + 1] = m end)"),
                  "true");
        lobby = std::stoull(run("return h:id()"));
    }

    std::unique_ptr<platform::steam::Client> other, third;
    uint64_t lobby = 0;
};

TEST_F(Lobbies, CreationAnswersAHandlerOfTenPublicAndRestoresItsDefaults) {
    EXPECT_NE(error_of("Steam:create_lobby()").find("num_args != 0"), std::string::npos);
    EXPECT_EQ(run("return Steam:create_lobby(7)"), "false");
    kvl::LogCapture capture;
    EXPECT_EQ(run("return Steam:create_lobby(function(word, handler) made, h = word, handler end)"), "true");
    // A refused call still hands its callback over: the same one here.
    EXPECT_EQ(run("return Steam:create_lobby(function(word, handler) made, h = word, handler end)"), "false");
    EXPECT_TRUE(capture.contains("INF", "LobbyCreationHandler::activate( ACTIVE )"));
    ASSERT_TRUE(until("made ~= nil"));
    EXPECT_EQ(run("return made"), "success");
    EXPECT_EQ(run("return h.type_name"), "LobbyHandler");
    EXPECT_EQ(run("return h:member_limit()"), "10");
    EXPECT_EQ(run("return h:lobby_type()"), "public");
    EXPECT_EQ(run("return h:owned()"), "true");
    // The defaults are back after the answer.
    EXPECT_FALSE(steam->lobby_creation().active());
    EXPECT_EQ(steam->lobby_creation().member_limit(), -1);
    EXPECT_EQ(steam->lobby_creation().lobby_type(), 2);

    // Letter case does not matter; the next lobby is invisible, for 3.
    run("h:leave_lobby()");
    EXPECT_EQ(run("made = nil; return Steam:create_lobby(function(word, handler) made, h = word, handler end, 3, "
                  "'InViSiBle')"),
              "true");
    ASSERT_TRUE(until("made ~= nil"));
    EXPECT_EQ(run("return h:member_limit()"), "3");
    EXPECT_EQ(run("return h:lobby_type()"), "invisible");
    EXPECT_EQ(run("return h:get_lobby_data('lobby_type')"), "invisible");
}

// Nobody takes the lobby when the callback's interpreter is gone: it is
// left, and the handlers are free again.
TEST_F(Lobbies, AnAnswerWithoutALiveCallbackLeavesTheLobby) {
    other = participant(2);
    ASSERT_TRUE(other);
    EXPECT_EQ(run("return Steam:create_lobby(function() end)"), "true");
    const uint64_t created = platform::steam::process_client()->lobby();
    ASSERT_NE(created, 0u);
    interpreter.reset();
    run_callbacks();
    EXPECT_EQ(platform::steam::process_client()->lobby(), 0u);
    EXPECT_FALSE(steam->lobby_creation().active());

    // The same for a join: the other's lobby keeps its one member.
    platform::steam::LobbyRecord seen;
    LobbyCreated_t answer;
    ASSERT_TRUE(files.answer(*other, other->create_lobby(2, 4), answer));
    interpreter = std::make_unique<kvl::LuaInterpreter>(0, true, true, false, kvl::LUA_ALLOCATOR_PLAIN);
    L = interpreter->state();
    zq::Steam::register_script(L);
    EXPECT_EQ(run("return Steam:join_lobby('" + std::to_string(answer.lobby) + "', function() end)"), "true");
    EXPECT_EQ(platform::steam::process_client()->lobby(), answer.lobby);
    interpreter.reset();
    run_callbacks();
    EXPECT_EQ(platform::steam::process_client()->lobby(), 0u);
    EXPECT_FALSE(steam->lobby_join().active());
    for (int i = 0; i < 50 && other->member_count(answer.lobby) != 1; ++i) {
        other->run_callbacks();
        usleep(1000);
    }
    EXPECT_EQ(other->member_count(answer.lobby), 1);
}

TEST_F(Lobbies, JoinsOnlyLobbyIdsAndAnswersTheEnterWord) {
    other = participant(2);
    LobbyCreated_t answer;
    ASSERT_TRUE(files.answer(*other, other->create_lobby(2, 1), answer));
    const std::string id = std::to_string(answer.lobby);
    EXPECT_EQ(run("return Steam:join_lobby(" + id + ", function() end)"), "false");
    EXPECT_EQ(run("return Steam:join_lobby('" + kTwo + "', function() end)"), "false");
    EXPECT_EQ(run("return Steam:join_lobby('" + id + "')"), "false");
    EXPECT_EQ(run("return Steam:join_lobby('" + id + "', function(w, h) word, handler = w, h end)"), "true");
    ASSERT_TRUE(until("word ~= nil"));
    EXPECT_EQ(run("return word .. ' ' .. tostring(handler)"), "isfull nil");
}

// Data, chat and the callbacks of a lobby the script owns and the other user joined.
TEST_F(Lobbies, AHandlerCarriesDataChatAndMemberChanges) {
    create_with_callbacks();
    // Pushed once at once: the type the creation wrote.
    EXPECT_EQ(run("return #data .. ' ' .. data[1].lobby_type"), "1 public");
    EXPECT_EQ(run("return h:setup_callbacks(function() end, function() end)"), "false");
    EXPECT_EQ(run("return h:setup_callbacks(status_cb, data_cb, chat_cb, 1)"), "false");

    other = participant(2);
    LobbyEnter_t entered;
    ASSERT_TRUE(files.answer(*other, other->join_lobby(lobby), entered));
    ASSERT_EQ(entered.response, 1u);
    ASSERT_TRUE(until("status[1] ~= nil"));
    EXPECT_EQ(run("return status[1]"), kTwo + ":entered");
    EXPECT_EQ(run("local m = h:lobby_members() return m['" + kOne + "'] .. ',' .. m['" + kTwo + "']"), "One,Two");

    // Pairs, a table, and what is refused with nothing set.
    EXPECT_EQ(run("return h:set_lobby_data('mode', 'ctf', 'map', 7)"), "true");
    EXPECT_EQ(run("return h:set_lobby_data({size = 'large'})"), "true");
    EXPECT_EQ(run("return h:set_lobby_data('x', 'y', 'z')"), "false");
    EXPECT_EQ(run("return h:set_lobby_data('x', true)"), "false");
    EXPECT_EQ(run("return h:set_lobby_data('x', {})"), "false");
    EXPECT_EQ(run("local d = h:get_lobby_data({map = 1, size = 2}) return d.map .. d.size .. tostring(d.x)"),
              "7largenil");
    EXPECT_EQ(run("return h:get_lobby_data('x')"), "");
    EXPECT_EQ(run("local d = h:get_lobby_data('mode', 3, 'map') return d.mode .. d.map"), "ctf7");

    // Chat: the four bytes "a:b" and its zero reach the other side; the
    // sender hears its own message too.
    EXPECT_EQ(run("return h:send_message('a', 'b')"), "true");
    EXPECT_EQ(run("return h:send_message('a')"), "false");
    EXPECT_EQ(run("return h:send_message('a', {})"), "false");
    EXPECT_EQ(run("return h:send_message('a', nil)"), "false");
    ASSERT_TRUE(until("chat[1] ~= nil"));
    EXPECT_EQ(run("return chat[1]"), kOne + ":a:b");
    EXPECT_EQ(run("return #chat"), "1");

    // A message of 300 bytes without a zero byte is cut at the 256 fetched.
    const std::string long_text(300, 'x');
    ASSERT_TRUE(other->send_lobby_chat(lobby, long_text.data(), int(long_text.size())));
    ASSERT_TRUE(until("chat[2] ~= nil"));
    EXPECT_EQ(run("return chat[2]"), kTwo + ":" + std::string(256, 'x'));

    // The other's member data comes as its id.
    ASSERT_TRUE(other->set_member_data(lobby, "ready", "yes"));
    ASSERT_TRUE(until("data[#data] == '" + kTwo + "'"));
    EXPECT_EQ(run("return h:get_member_data('" + kTwo + "', 'ready').ready"), "yes");
    EXPECT_EQ(run("return h:get_member_data('" + kTwo + "', {ready = 0}).ready"), "yes");

    // A state of 0 reads "invalid"; a kick is the own id's lost connection.
    LobbyChatUpdate_t nothing;
    nothing.lobby = lobby;
    nothing.changed = platform::steam::user_id(2);
    raise(nothing);
    LobbyKicked_t kick;
    kick.lobby = lobby;
    raise(kick);
    run_callbacks();
    EXPECT_EQ(run("return status[#status - 1]"), kTwo + ":invalid");
    EXPECT_EQ(run("return status[#status]"), kOne + ":lost_steam_connection");

    // The owner's departure of another member reads "left".
    other->leave_lobby(lobby);
    ASSERT_TRUE(until("status[#status] == '" + kTwo + ":left'"));

    // Without data at all, the whole-data reader answers nil.
    EXPECT_EQ(run("h:delete_lobby_data('lobby_type') h:set_lobby_data('mode') h:set_lobby_data('map')\n"
                  "return tostring(h:get_lobby_data({size = 1}).size)"),
              "large");
    EXPECT_EQ(run("h:set_lobby_data('size') return tostring(h:get_lobby_data())"), "nil");
    // The recorded type wins back the missing word.
    kvl::LogCapture capture;
    EXPECT_EQ(run("return h:lobby_type()"), "public");
    EXPECT_FALSE(capture.contains("INF", "Lobby type out of sync"));
}

// A member that inherits the lobby reads "left_become_owner" once; a later
// departure is a plain "left".
TEST_F(Lobbies, TheJoinerBecomesOwnerOnceWhenTheOwnerLeaves) {
    other = participant(2);
    third = participant(3);
    LobbyCreated_t created;
    ASSERT_TRUE(files.answer(*other, other->create_lobby(2, 4), created));
    ASSERT_TRUE(other->set_lobby_data(created.lobby, "lobby_type", "friend"));
    lobby = created.lobby;
    EXPECT_EQ(run("return Steam:join_lobby('" + std::to_string(lobby) + "', function(w, h2) word, h = w, h2 end)"),
              "true");
    ASSERT_TRUE(until("word ~= nil"));
    EXPECT_EQ(run("return word"), "success");
    EXPECT_EQ(run("return h:owned()"), "false");
    // The joiner read the type from the lobby's data.
    EXPECT_EQ(run("return h:lobby_type()"), "friend");
    EXPECT_EQ(run("status = {} return h:setup_callbacks(function(s) status[#status + 1] = s end, 0, 0)"), "true");
    EXPECT_EQ(run("return h:publish_server_details('" + kThree + "')"), "false");
    LobbyEnter_t entered;
    ASSERT_TRUE(files.answer(*third, third->join_lobby(lobby), entered));
    ASSERT_TRUE(until("status[1] ~= nil"));

    other->leave_lobby(lobby);
    ASSERT_TRUE(until("#status == 2"));
    EXPECT_EQ(run("return status[2]"), kTwo + ":left_become_owner");
    EXPECT_EQ(run("return h:owned()"), "true");
    third->leave_lobby(lobby);
    ASSERT_TRUE(until("#status == 3"));
    EXPECT_EQ(run("return status[3]"), kThree + ":left");
}

TEST_F(Lobbies, AReleasedHandlerLeavesOnceAndNotAfterAnExplicitLeave) {
    kvl::LogCapture capture;
    create_with_callbacks();
    run("h = nil collectgarbage() collectgarbage()");
    EXPECT_EQ(platform::steam::process_client()->lobby(), 0u);
    EXPECT_EQ(count(capture, "INF", "One is leaving LOBBY\n"), 1);

    capture.clear();
    create_with_callbacks();
    run("h:leave_lobby() h = nil collectgarbage() collectgarbage()");
    EXPECT_EQ(count(capture, "INF", "One is leaving LOBBY\n"), 1);
    EXPECT_EQ(count(capture, "INF", "[ScriptLobbyHandler RELEASED]\n"), 1);
    EXPECT_EQ(platform::steam::process_client()->lobby(), 0u);
}

TEST_F(Lobbies, ServerDetailsArePublishedByTheOwnerOnly) {
    create_with_callbacks();
    EXPECT_EQ(run("return h:get_server_details()"), "false");
    kvl::LogCapture capture;
    EXPECT_EQ(run("return h:publish_server_details({})"), "false");
    EXPECT_TRUE(capture.contains("ERR", "zq::ScriptSteamLobbyHandler::publish_server_details, Invalid SteamId!"));
    const std::string server = std::to_string(platform::steam::game_server_id(77));
    EXPECT_EQ(run("return h:publish_server_details('" + server + "')"), "true");
    EXPECT_EQ(run("local ok, s, o = h:get_server_details() return tostring(ok) .. ' ' .. s:tostring() .. ' ' .. "
                  "o:tostring() .. ' ' .. tostring(s:gameserver())"),
              "true " + server + " " + kOne + " true");
    EXPECT_EQ(run("local ok, address = Steam:lobby(h:id()):server_details() return address"), "0.0.0.0:0");
}

TEST_F(Lobbies, ALobbyViewAsksForMissingDataOnceThenKnows) {
    other = participant(2);
    LobbyCreated_t created;
    ASSERT_TRUE(files.answer(*other, other->create_lobby(2, 4), created));
    ASSERT_TRUE(other->set_lobby_data(created.lobby, "mode", "ctf"));
    const std::string id = std::to_string(created.lobby);
    EXPECT_EQ(run("return Steam:lobby(42)"), "nil");
    EXPECT_EQ(run("view = Steam:lobby('" + id + "') return view:key_value('mode')"), "value_pending");
    ASSERT_TRUE(until("view:key_value('mode') ~= 'value_pending'"));
    EXPECT_EQ(run("return view:key_value('mode')"), "ctf");
    EXPECT_EQ(run("return view:key_value('none')"), "value_missing");
    EXPECT_EQ(run("return view:key_value(1)"), "");
    EXPECT_EQ(run("return view:owners_id() .. ' ' .. view:owners_name() .. ' ' .. tostring(view:owned())"),
              kTwo + " Two false");
    EXPECT_EQ(run("return view:tostring()"), "Lobby( owned (0), owner ( Two )");
    EXPECT_EQ(run("return view:num_members() .. '/' .. view:member_limit()"), "1/4");
    EXPECT_EQ(run("return select('#', view:server_details())"), "0");
    kvl::LogCapture capture;
    EXPECT_EQ(run("return view:set_key_value('a', 'b')"), "false");
    int lines = 0;
    for (const auto& line : capture.lines())
        lines += !line.text.empty();
    EXPECT_EQ(lines, 1);
    EXPECT_EQ(count(capture, "ERR", "ScriptSteamLobby::set_key_value : a lobby view cannot write the lobby's data\n"), 1);
}

// The lobby's number n is 4; a comparison number outside -2 to 3 is "==".
TEST_F(Lobbies, NumberFiltersCompareAsAsked) {
    other = participant(2);
    LobbyCreated_t created;
    ASSERT_TRUE(files.answer(*other, other->create_lobby(2, 4), created));
    ASSERT_TRUE(other->set_lobby_data(created.lobby, "n", "4"));
    struct Case {
        const char* value;
        const char* comparison;
        bool listed;
    } cases[] = {
        {"4", "5", true},   {"3", "5", false}, {"5", "5", false},  {"3", "-3", false}, {"4", "-3", true},
        {"5", "'<='", true}, {"5", "-2", true}, {"4", "3", false}, {"3", "3", true},   {"3", "'>'", true},
        {"4", "'<'", false},
    };
    run("b = LobbyBrowser:new() b:setup_callbacks(function() matched = true end)");
    for (const auto& c : cases) {
        run("matched = false b:set_lobby_filter('n', " + std::string(c.value) + ", " + c.comparison + ") b:refresh()");
        ASSERT_TRUE(until("matched")) << c.value << " " << c.comparison;
        EXPECT_EQ(run("return tostring(b:lobbies() ~= nil)"), c.listed ? "true" : "false")
            << c.value << " " << c.comparison;
    }
}

TEST_F(Lobbies, InterestKeysHoldALobbyBackUntilItsDataComes) {
    other = participant(2);
    LobbyCreated_t created;
    ASSERT_TRUE(files.answer(*other, other->create_lobby(2, 4), created));
    ASSERT_TRUE(other->set_lobby_data(created.lobby, "a", "1"));
    ASSERT_TRUE(other->set_lobby_data(created.lobby, "b", "2"));
    run("b = LobbyBrowser:new() updates = 0\n"
        "b:setup_callbacks(function() matched = true end, function() updates = updates + 1 end)\n"
        "b:set_interest_keys('a;b,,c') b:refresh()");
    ASSERT_TRUE(until("matched"));
    EXPECT_EQ(run("return tostring(b:lobbies())"), "nil");
    EXPECT_EQ(run("return Steam:lobby('" + std::to_string(created.lobby) + "'):key_value('c')"), "value_pending");
    ASSERT_TRUE(other->set_lobby_data(created.lobby, "c", "3"));
    pump();
    EXPECT_EQ(run("return updates"), "0");
    // A new view asks for the data again; with it the lobby is complete.
    run("Steam:lobby('" + std::to_string(created.lobby) + "'):key_value('c')");
    ASSERT_TRUE(until("updates > 0"));
    EXPECT_EQ(run("local l = b:lobbies() return #l .. ' ' .. l[1]:key_value('c')"), "1 3");
}

TEST_F(Lobbies, ABrowserReleasedDuringItsRequestHearsNothing) {
    run("gone = LobbyBrowser:new() gone:setup_callbacks(function() heard = true end) gone:refresh()\n"
        "gone = nil collectgarbage() collectgarbage()\n"
        "late = LobbyBrowser:new() late:setup_callbacks(function() matched = true end) late:refresh()");
    ASSERT_TRUE(until("matched"));
    EXPECT_EQ(run("return tostring(heard)"), "nil");
}

TEST_F(Lobbies, ABrowserIsNoSteamId) {
    run("b = LobbyBrowser:new() s = SteamId:new('" + kOne + "')");
    lua_getglobal(L, "b");
    EXPECT_EQ(zq::ScriptSteamId::at(L, -1), nullptr);
    EXPECT_EQ(kvl::script::resolve_reference(L, -1, zq::ScriptSteamId::TYPE_ID), nullptr);
    lua_getglobal(L, "s");
    EXPECT_NE(zq::ScriptSteamId::at(L, -1), nullptr);
    lua_pop(L, 2);
    EXPECT_EQ(run("return b:tostring()"), "[LobbyBrowser]");
}

TEST_F(Lobbies, FriendsAreNewUserObjectsWithTheirPresence) {
    files.write_profile(1, "name One\n");
    EXPECT_EQ(run("return tostring(Steam:friends())"), "nil");
    files.write_profile(1, "name One\nfriend 2\n");
    // User 2 runs: its profile's state 3 reads "away".
    other = participant(2);
    EXPECT_EQ(run("local f = Steam:friends() return #f .. ' ' .. f[1]:id() .. ' ' .. f[1]:name() .. ' ' .. "
                  "f[1]:state() .. ' ' .. tostring(f[1]:lobby())"),
              "1 " + kTwo + " Two away nil");
    EXPECT_EQ(run("return Steam:friends()[1] ~= Steam:friends()[1]"), "true");
    EXPECT_EQ(run("return Steam:friends()[1]:tostring()"), "User( name (Two), id ( " + kTwo + " )");
    EXPECT_EQ(run("local f = Steam:friends()[1] return tostring(f:invite({})) .. tostring(f:invite('x1'))"),
              "falsefalse");
    // Without the other's process the friend is offline.
    other.reset();
    EXPECT_EQ(run("return Steam:friends()[1]:state()"), "offline");
}

TEST_F(Lobbies, PresenceWordsAndGameIds) {
    const std::pair<int, const char*> words[] = {{0, "offline"}, {1, "online"}, {2, "busy"},   {3, "away"},
                                                 {4, "snooze"},  {5, "invalid"}, {-1, "invalid"}};
    for (const auto& [state, word] : words)
        EXPECT_STREQ(zq::presence_word(state), word) << state;
    const uint64_t top = uint64_t(1) << 63;
    const std::pair<uint64_t, bool> games[] = {
        {480, true},                          {0, false},
        {480 | (1ull << 24), false},          {480 | (1ull << 24) | top, true},
        {(2ull << 24) | top, true},           {2ull << 24, false},
        {(3ull << 24) | top, true},           {480 | (3ull << 24) | top, false},
        {480 | (4ull << 24) | top, false},
    };
    for (const auto& [game, valid] : games)
        EXPECT_EQ(zq::game_id_is_valid(game), valid) << std::hex << game;
}

} // namespace

