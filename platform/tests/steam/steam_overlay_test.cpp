#include <gtest/gtest.h>

#include "platform/steam/steam_api.h"
#include "platform/steam/steam_client.h"
#include "platform/steam/steam_id.h"
#include "steam_app_fixture.h"
#include "steam_overlay_user.h"

namespace {

using namespace platform::steam;
using steam_test::AppFixture;
using steam_test::ForkedPeer;
using steam_test::OverlayUser;
using steam_test::Seen;

constexpr uint64_t kLobby = 0x0180000100000042ull;

TEST(SteamOverlay, ActivationAnswersOnlyInsideRunCallbacksAndTheUsersActionsFollow) {
    AppFixture f;
    f.write_profile(1, "name One\nfriend 2\n");
    Seen seen;
    auto a = f.start(1, &seen);
    auto friend_of_a = f.start(2);
    ASSERT_TRUE(friend_of_a->set_lobby(kLobby));

    a->activate_overlay("Achievements");
    EXPECT_TRUE(seen.records.empty());
    EXPECT_EQ(a->overlay_page(), "Achievements");
    a->run_callbacks();
    auto shown = seen.of<GameOverlayActivated_t>();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].active, 1);
    EXPECT_TRUE(a->overlay_shown());

    OverlayUser user(*a);
    user.close();
    a->run_callbacks();
    shown = seen.of<GameOverlayActivated_t>();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].active, 0);
    EXPECT_FALSE(a->overlay_shown());

    a->activate_overlay("https://example.org/news");
    EXPECT_EQ(a->overlay_page(), "https://example.org/news");
    ASSERT_TRUE(user.accept_invitation(user_id(2)));
    user.join_server("127.0.0.1:27015", "hunter2");
    EXPECT_EQ(seen.of<GameOverlayActivated_t>().size(), 2u);
    a->run_callbacks();
    EXPECT_EQ(seen.of<GameOverlayActivated_t>().size(), 3u);
    auto invitations = seen.of<GameLobbyJoinRequested_t>();
    ASSERT_EQ(invitations.size(), 1u);
    EXPECT_EQ(invitations[0].lobby, kLobby);
    EXPECT_EQ(invitations[0].friend_id, user_id(2));
    auto servers = seen.of<GameServerChangeRequested_t>();
    ASSERT_EQ(servers.size(), 1u);
    EXPECT_STREQ(servers[0].server, "127.0.0.1:27015");
    EXPECT_STREQ(servers[0].password, "hunter2");
    // A friend in no lobby gives nothing to accept.
    ASSERT_TRUE(friend_of_a->set_lobby(0));
    EXPECT_FALSE(user.accept_invitation(user_id(2)));
}

TEST(SteamOverlay, AFriendsStateAndGameComeFromItsLiveProcess) {
    AppFixture f;
    f.write_profile(1, "name One\nfriend 2\nfriend 3\n");
    f.write_profile(2, "name \"Two Words\"\nstate 3\n");
    auto a = f.start(1);
    ForkedPeer peer(f.options(2), [](Client& c) {
        c.log_on_game_server();
        c.set_lobby(kLobby);
    });
    ASSERT_TRUE(peer.running());
    EXPECT_EQ(a->friends(), (std::vector<uint64_t>{user_id(2), user_id(3)}));
    EXPECT_EQ(a->persona_name(user_id(2)), "Two Words");
    EXPECT_EQ(a->persona_name(user_id(3)), ""); // no profile
    EXPECT_EQ(a->persona_state(user_id(2)), 3);
    EXPECT_EQ(a->persona_state(user_id(3)), 0); // no process
    EXPECT_EQ(a->persona_state(user_id(1)), 1); // the profile's default
    FriendGameInfo_t game;
    ASSERT_TRUE(a->friend_game(user_id(2), game));
    EXPECT_EQ(game.game_id, 480u);
    EXPECT_EQ(game.lobby, kLobby);
    EXPECT_EQ(id_account_type(game.game_server), kAccountTypeGameServer);
    EXPECT_FALSE(a->friend_game(user_id(3), game));
    peer.kill();
    EXPECT_EQ(a->persona_state(user_id(2)), 0);
    EXPECT_FALSE(a->friend_game(user_id(2), game));
    EXPECT_EQ(a->persona_name(user_id(2)), "Two Words"); // names outlive processes
}

TEST(SteamOverlay, TheApiGivesTheProfilesLanguageAndAnswersInsideRunCallbacks) {
    AppFixture f;
    f.write_profile(7, "name Seven\nlanguage german\nlow_violence 1\nfriend 8\n");
    f.write("apps/0/languages.txt", "kvl-steam-languages 1\nlanguage english\nlanguage german\n");
    steam_test::SteamEnvironment environment(f.temp.path.c_str(), "7");
    EXPECT_FALSE(SteamFriends());
    EXPECT_FALSE(SteamUtils());
    EXPECT_FALSE(SteamAPI_IsSteamRunning());
    ASSERT_TRUE(SteamAPI_Init()) << init_refusal();
    ASSERT_TRUE(SteamFriends() && SteamApps() && SteamUtils() && SteamUserStats());
    EXPECT_TRUE(SteamAPI_IsSteamRunning());
    EXPECT_STREQ(SteamApps()->GetCurrentGameLanguage(), "german");
    EXPECT_STREQ(SteamApps()->GetAvailableGameLanguages(), "english,german");
    EXPECT_TRUE(SteamApps()->BIsLowViolence());
    EXPECT_STREQ(SteamFriends()->GetPersonaName(), "Seven");
    EXPECT_EQ(SteamFriends()->GetFriendCount(kFriendFlagImmediate), 1);
    EXPECT_EQ(SteamFriends()->GetFriendCount(1), 0);
    EXPECT_EQ(SteamFriends()->GetFriendByIndex(0, kFriendFlagImmediate), user_id(8));
    EXPECT_EQ(SteamFriends()->GetFriendByIndex(1, kFriendFlagImmediate), 0u);
    EXPECT_TRUE(SteamUtils()->IsOverlayEnabled());
    EXPECT_EQ(SteamUtils()->GetAppID(), 0u); // no steam_appid.txt where the tests run
    std::vector<int> shown;
    int owner = 0;
    SteamAPI_RegisterCallback(&owner, GameOverlayActivated_t::k_iCallback,
                              [&](const void* r) { shown.push_back(static_cast<const GameOverlayActivated_t*>(r)->active); });
    SteamFriends()->ActivateGameOverlay("Friends");
    EXPECT_TRUE(shown.empty());
    SteamAPI_RunCallbacks();
    EXPECT_EQ(shown, std::vector<int>{1});
    SteamAPI_UnregisterCallback(&owner, GameOverlayActivated_t::k_iCallback);
    // A call result by handle, through the process's entry points.
    const uint64_t call = SteamUserStats()->GetNumberOfCurrentPlayers();
    ASSERT_NE(call, 0u);
    int players = -1;
    SteamAPI_RegisterCallResult(&owner, call, [&](const void* r, bool io_failure) {
        EXPECT_FALSE(io_failure);
        players = static_cast<const NumberOfCurrentPlayers_t*>(r)->players;
    });
    SteamAPI_RunCallbacks();
    EXPECT_EQ(players, 1);
    SteamAPI_Shutdown();
    EXPECT_FALSE(SteamApps());
}

TEST(SteamOverlay, AppIdFileHoldsOneDecimalNumber) {
    steam_test::TempSteamRoot temp;
    std::filesystem::create_directories(temp.path);
    const struct {
        const char* text;
        uint32_t id;
    } cases[] = {
        {"480", 480},      {"480\n", 480},    {"480\r\n", 480},  {"4294967295", 4294967295u},
        {"", 0},           {"0", 0},          {"-1", 0},         {"4294967296", 0},
        {"48O", 0},        {" 480", 0},       {"480\n\n", 0},    {"+480", 0},
    };
    for (auto& c : cases) {
        const std::string path = temp.path + "/steam_appid.txt";
        FILE* file = fopen(path.c_str(), "wb");
        ASSERT_TRUE(file);
        fputs(c.text, file);
        fclose(file);
        steam_test::WarningCatcher warnings;
        EXPECT_EQ(read_app_id_file(path), c.id) << c.text;
        EXPECT_EQ(warnings.has("steam_appid.txt"), c.id == 0) << c.text;
    }
    steam_test::WarningCatcher warnings;
    EXPECT_EQ(read_app_id_file(temp.path + "/missing.txt"), 0u);
    EXPECT_TRUE(warnings.lines.empty());
}

} // namespace
