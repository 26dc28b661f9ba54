#include <gtest/gtest.h>

#include <thread>

#include "platform/steam/steam_client.h"
#include "platform/steam/steam_id.h"
#include "steam_app_fixture.h"

namespace {

using namespace platform::steam;
using steam_test::AppFixture;
using steam_test::ForkedPeer;
using steam_test::Seen;

constexpr uint64_t kGame = 480;

TEST(SteamStats, StoredStatsAreReadBackByANewClientOfTheUser) {
    AppFixture f;
    f.write_schema();
    {
        Seen seen;
        auto a = f.start(1, &seen);
        ASSERT_TRUE(a);
        int32_t value = 0;
        EXPECT_FALSE(a->get_stat("level", value)); // nothing before the request
        ASSERT_TRUE(a->request_current_stats());
        EXPECT_TRUE(seen.of<UserStatsReceived_t>().empty()); // only inside run_callbacks
        a->run_callbacks();
        auto received = seen.of<UserStatsReceived_t>();
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0].game_id, kGame);
        EXPECT_EQ(received[0].result, kResultOk);
        EXPECT_EQ(received[0].user, user_id(1));
        ASSERT_TRUE(a->get_stat("level", value));
        EXPECT_EQ(value, 1); // the schema's default
        EXPECT_TRUE(a->set_stat("kills", 5));
        EXPECT_TRUE(a->set_stat("level", 7));
        EXPECT_TRUE(a->set_stat("wins", -3));
        EXPECT_FALSE(a->set_stat("gold", 1)); // not in the schema
        ASSERT_TRUE(a->store_stats());
        a->run_callbacks();
        auto stored = seen.of<UserStatsStored_t>();
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(stored[0].result, kResultOk);
        EXPECT_EQ(stored[0].game_id, kGame);
    }
    EXPECT_EQ(f.read("users/1/apps/480/stats.txt"), "kvl-steam-stats 1\nstat kills 5\nstat level 7\nstat wins -3\n");
    auto again = f.start(1);
    ASSERT_TRUE(again->request_current_stats());
    int32_t kills = 0, level = 0, wins = 0;
    ASSERT_TRUE(again->get_stat("kills", kills) && again->get_stat("level", level) && again->get_stat("wins", wins));
    EXPECT_EQ(kills, 5);
    EXPECT_EQ(level, 7);
    EXPECT_EQ(wins, -3);
}

TEST(SteamStats, AStatBreakingItsRuleIsRevertedAndTheStoreAnswersEight) {
    // Stored before: kills 5 (from 0, increment only), level 7 (1..50), wins free.
    const struct {
        const char* stat;
        int32_t value;
        int32_t result;
        int32_t after;
    } cases[] = {
        {"level", 0, kResultInvalidParam, 7},  // under its minimum
        {"level", 51, kResultInvalidParam, 7}, // over its maximum
        {"level", 50, kResultOk, 50},          // at its maximum
        {"kills", 4, kResultInvalidParam, 5},  // going down though increment-only
        {"kills", 6, kResultOk, 6},
        {"wins", -1000000, kResultOk, -1000000},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.stat) + " " + std::to_string(c.value));
        AppFixture f;
        f.write_schema();
        f.write("users/1/apps/480/stats.txt", "kvl-steam-stats 1\nstat kills 5\nstat level 7\n");
        Seen seen;
        auto a = f.start(1, &seen);
        ASSERT_TRUE(a->request_current_stats());
        a->run_callbacks();
        ASSERT_TRUE(a->set_stat(c.stat, c.value));
        ASSERT_TRUE(a->store_stats());
        a->run_callbacks();
        auto stored = seen.of<UserStatsStored_t>();
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(stored[0].result, c.result);
        int32_t value = 0;
        ASSERT_TRUE(a->get_stat(c.stat, value));
        EXPECT_EQ(value, c.after);
        auto fresh = f.start(2);
        UserStatsReceived_t other;
        ASSERT_TRUE(f.answer(*fresh, fresh->request_user_stats(user_id(1)), other));
        ASSERT_TRUE(fresh->get_user_stat(user_id(1), c.stat, value));
        EXPECT_EQ(value, c.after); // what the file holds
    }
}

TEST(SteamStats, AnUnlockedAchievementGivesOneStoredAnswerAfterTheStats) {
    AppFixture f;
    f.write_schema();
    Seen seen;
    auto a = f.start(1, &seen);
    ASSERT_TRUE(a->request_current_stats());
    a->run_callbacks();
    EXPECT_FALSE(a->set_achievement("no_such_thing"));
    ASSERT_TRUE(a->set_achievement("first_blood"));
    ASSERT_TRUE(a->set_achievement("first_blood")); // twice is once
    ASSERT_TRUE(a->store_stats());
    EXPECT_TRUE(seen.of<UserAchievementStored_t>().empty());
    a->run_callbacks();
    auto won = seen.of<UserAchievementStored_t>();
    ASSERT_EQ(won.size(), 1u);
    EXPECT_STREQ(won[0].name, "first_blood");
    EXPECT_EQ(won[0].maximum_progress, 0u);
    EXPECT_EQ(won[0].game_id, kGame);
    EXPECT_EQ(seen.records[1102].size(), 1u);
    ASSERT_TRUE(a->store_stats()); // nothing newly unlocked
    a->run_callbacks();
    EXPECT_EQ(seen.of<UserAchievementStored_t>().size(), 1u);
    bool achieved = false;
    ASSERT_TRUE(a->get_achievement("first_blood", achieved));
    EXPECT_TRUE(achieved);
    ASSERT_TRUE(a->get_achievement("secret", achieved));
    EXPECT_FALSE(achieved);
    EXPECT_EQ(a->achievement_attribute("first_blood", "name"), "First Blood");
    EXPECT_EQ(a->achievement_attribute("first_blood", "desc"), "Win a \"duel\"");
    EXPECT_EQ(a->achievement_attribute("secret", "hidden"), "1");
    EXPECT_EQ(a->achievement_attribute("first_blood", "hidden"), "0");
    EXPECT_EQ(a->achievement_attribute("first_blood", "icon"), "");
    EXPECT_EQ(f.read("users/1/apps/480/stats.txt"),
              "kvl-steam-stats 1\nstat kills 0\nstat level 1\nstat wins 0\nachievement first_blood\n");
}

TEST(SteamStats, ResetPutsTheDefaultsBackAndKeepsAchievementsUnlessAsked) {
    for (bool achievements_too : {false, true}) {
        AppFixture f;
        f.write_schema();
        f.write("users/1/apps/480/stats.txt", "kvl-steam-stats 1\nstat kills 9\nachievement secret\n");
        auto a = f.start(1);
        ASSERT_TRUE(a->request_current_stats());
        ASSERT_TRUE(a->reset_all_stats(achievements_too));
        int32_t kills = -1;
        ASSERT_TRUE(a->get_stat("kills", kills));
        EXPECT_EQ(kills, 0);
        EXPECT_EQ(f.read("users/1/apps/480/stats.txt"),
                  std::string("kvl-steam-stats 1\nstat kills 0\nstat level 1\nstat wins 0\n") +
                      (achievements_too ? "" : "achievement secret\n"));
    }
}

TEST(SteamStats, AnotherUsersStatsComeByCallResultAndTwoWithoutAny) {
    AppFixture f;
    f.write_schema();
    f.write("users/2/apps/480/stats.txt", "kvl-steam-stats 1\nstat kills 9\nachievement secret\n");
    auto a = f.start(1);
    bool called = false;
    const uint64_t call = a->request_user_stats(user_id(2));
    ASSERT_NE(call, 0u);
    a->register_call_result(&called, call, [&](const void*, bool) { called = true; });
    EXPECT_FALSE(called); // never inside the call
    a->run_callbacks();
    EXPECT_TRUE(called);
    int32_t value = 0;
    ASSERT_TRUE(a->get_user_stat(user_id(2), "kills", value));
    EXPECT_EQ(value, 9);
    ASSERT_TRUE(a->get_user_stat(user_id(2), "level", value));
    EXPECT_EQ(value, 1); // absent from the file: the default
    bool achieved = false;
    ASSERT_TRUE(a->get_user_achievement(user_id(2), "secret", achieved));
    EXPECT_TRUE(achieved);

    const struct {
        const char* name;
        uint64_t user;
        int32_t result;
    } cases[] = {
        {"with stats", user_id(2), kResultOk},
        {"without a file", user_id(3), kResultFail},
        {"a game server's id", game_server_id(1), kResultFail},
    };
    for (auto& c : cases) {
        UserStatsReceived_t answer;
        bool io_failure = true;
        ASSERT_TRUE(f.answer(*a, a->request_user_stats(c.user), answer, &io_failure)) << c.name;
        EXPECT_EQ(answer.result, c.result) << c.name;
        EXPECT_EQ(answer.user, c.user) << c.name;
        EXPECT_FALSE(io_failure) << c.name;
        EXPECT_EQ(a->get_user_stat(c.user, "kills", value), c.result == kResultOk) << c.name;
    }
}

// Three users on a descending board: 2 (300), 3 (200), 1 (100); user 1's
// only friend is 3.
TEST(SteamStats, DownloadsRankGlobalAroundTheUserAndFriends) {
    AppFixture f;
    f.write_schema();
    f.write_profile(1, "name One\nfriend 3\n");
    auto u1 = f.start(1);
    auto u2 = f.start(2);
    auto u3 = f.start(3);
    LeaderboardFindResult_t found;
    ASSERT_TRUE(f.answer(*u1, u1->find_leaderboard("score"), found));
    EXPECT_EQ(found.found, 1);
    EXPECT_EQ(found.leaderboard, 2u); // second in the schema
    EXPECT_EQ(u1->leaderboard_name(2), "score");
    for (auto [client, score] : {std::pair{u1.get(), 100}, {u2.get(), 300}, {u3.get(), 200}}) {
        LeaderboardScoreUploaded_t up;
        ASSERT_TRUE(f.answer(*client, client->upload_score(2, kUploadForceUpdate, score), up));
        EXPECT_EQ(up.success, 1);
        EXPECT_EQ(up.score, score);
    }
    struct Row {
        uint32_t account;
        int rank, score;
    };
    const struct {
        const char* name;
        Client* client;
        int request, first, last;
        std::vector<Row> rows;
    } cases[] = {
        {"global all", u1.get(), kLeaderboardGlobal, 1, 10, {{2, 1, 300}, {3, 2, 200}, {1, 3, 100}}},
        {"global 2..3", u1.get(), kLeaderboardGlobal, 2, 3, {{3, 2, 200}, {1, 3, 100}}},
        {"global from 0", u1.get(), kLeaderboardGlobal, 0, 1, {{2, 1, 300}}},
        {"around 3", u3.get(), kLeaderboardAroundUser, -1, 1, {{2, 1, 300}, {3, 2, 200}, {1, 3, 100}}},
        {"around 1", u1.get(), kLeaderboardAroundUser, -1, 0, {{3, 2, 200}, {1, 3, 100}}},
        {"around 2 after", u2.get(), kLeaderboardAroundUser, 1, 5, {{3, 2, 200}, {1, 3, 100}}},
        {"friends of 1", u1.get(), kLeaderboardFriends, 0, 0, {{3, 2, 200}, {1, 3, 100}}},
        {"friends of 2", u2.get(), kLeaderboardFriends, 0, 0, {{2, 1, 300}}},
    };
    for (auto& c : cases) {
        LeaderboardScoresDownloaded_t down;
        ASSERT_TRUE(f.answer(*c.client, c.client->download_entries(2, c.request, c.first, c.last), down)) << c.name;
        ASSERT_EQ(down.entry_count, int(c.rows.size())) << c.name;
        for (size_t i = 0; i < c.rows.size(); ++i) {
            LeaderboardEntry_t entry;
            ASSERT_TRUE(c.client->downloaded_entry(down.entries, int(i), entry)) << c.name;
            EXPECT_EQ(entry.user, user_id(c.rows[i].account)) << c.name << " " << i;
            EXPECT_EQ(entry.global_rank, c.rows[i].rank) << c.name << " " << i;
            EXPECT_EQ(entry.score, c.rows[i].score) << c.name << " " << i;
        }
        LeaderboardEntry_t entry;
        EXPECT_FALSE(c.client->downloaded_entry(down.entries, int(c.rows.size()), entry)) << c.name;
    }
    // Entries are kept until the next download only.
    LeaderboardScoresDownloaded_t first, second;
    ASSERT_TRUE(f.answer(*u1, u1->download_entries(2, kLeaderboardGlobal, 1, 3), first));
    ASSERT_TRUE(f.answer(*u1, u1->download_entries(2, kLeaderboardGlobal, 1, 1), second));
    LeaderboardEntry_t entry;
    EXPECT_FALSE(u1->downloaded_entry(first.entries, 0, entry));
    EXPECT_TRUE(u1->downloaded_entry(second.entries, 0, entry));

    // Method 2 replaces a better score; method 1 keeps it.
    LeaderboardScoreUploaded_t up;
    ASSERT_TRUE(f.answer(*u2, u2->upload_score(2, kUploadKeepBest, 50), up));
    EXPECT_EQ(up.success, 1);
    EXPECT_EQ(up.score_changed, 0);
    EXPECT_EQ(up.global_rank_new, 1);
    ASSERT_TRUE(f.answer(*u2, u2->upload_score(2, kUploadForceUpdate, 50), up));
    EXPECT_EQ(up.score_changed, 1);
    EXPECT_EQ(up.global_rank_previous, 1);
    EXPECT_EQ(up.global_rank_new, 3);
    EXPECT_EQ(u2->upload_score(3, kUploadForceUpdate, 1), 0u); // no third board
}

TEST(SteamStats, AnAscendingBoardRanksTheLowestFirstAndUnknownBoardsAreNotFound) {
    AppFixture f;
    f.write_schema();
    auto u1 = f.start(1);
    auto u2 = f.start(2);
    LeaderboardFindResult_t found;
    ASSERT_TRUE(f.answer(*u1, u1->find_leaderboard("fastest"), found));
    EXPECT_EQ(found.leaderboard, 1u);
    LeaderboardScoreUploaded_t up;
    ASSERT_TRUE(f.answer(*u1, u1->upload_score(1, kUploadForceUpdate, 95), up));
    ASSERT_TRUE(f.answer(*u2, u2->upload_score(1, kUploadForceUpdate, 61), up));
    EXPECT_EQ(up.global_rank_new, 1);
    LeaderboardScoresDownloaded_t down;
    ASSERT_TRUE(f.answer(*u1, u1->download_entries(1, kLeaderboardGlobal, 1, 2), down));
    LeaderboardEntry_t entry;
    ASSERT_TRUE(u1->downloaded_entry(down.entries, 0, entry));
    EXPECT_EQ(entry.user, user_id(2));
    EXPECT_EQ(entry.score, 61);
    for (const char* name : {"Score", "scores", ""}) {
        ASSERT_TRUE(f.answer(*u1, u1->find_leaderboard(name), found)) << name;
        EXPECT_EQ(found.found, 0) << name;
        EXPECT_EQ(found.leaderboard, 0u) << name;
    }
}

TEST(SteamStats, EightThreadsUploadingAtOnceLoseNothing) {
    AppFixture f;
    f.write_schema();
    constexpr int kThreads = 8;
    constexpr int kUploads = 25;
    std::vector<std::thread> threads;
    std::vector<int> answered(kThreads, 0);
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            std::string refusal;
            auto client = Client::start(f.options(uint32_t(100 + t)), refusal);
            if (!client)
                return;
            for (int i = 1; i <= kUploads; ++i) {
                LeaderboardScoreUploaded_t up;
                if (f.answer(*client, client->upload_score(2, kUploadForceUpdate, t * 1000 + i), up) && up.success)
                    ++answered[size_t(t)];
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(answered, std::vector<int>(kThreads, kUploads));
    auto reader = f.start(1);
    LeaderboardScoresDownloaded_t down;
    ASSERT_TRUE(f.answer(*reader, reader->download_entries(2, kLeaderboardGlobal, 1, 100), down));
    ASSERT_EQ(down.entry_count, kThreads);
    for (int i = 0; i < kThreads; ++i) {
        LeaderboardEntry_t entry;
        ASSERT_TRUE(reader->downloaded_entry(down.entries, i, entry));
        const int t = kThreads - 1 - i; // higher thread numbers scored higher
        EXPECT_EQ(entry.user, user_id(uint32_t(100 + t)));
        EXPECT_EQ(entry.score, t * 1000 + kUploads);
    }
}

TEST(SteamStats, AForkedPeerReadsTheStoredStats) {
    AppFixture f;
    f.write_schema();
    auto a = f.start(1);
    ASSERT_TRUE(a->request_current_stats());
    ASSERT_TRUE(a->set_stat("kills", 12));
    ASSERT_TRUE(a->store_stats());
    a->run_callbacks();
    int channel[2];
    ASSERT_EQ(pipe(channel), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(channel[0]);
        std::string refusal;
        auto peer = Client::start(f.options(2), refusal);
        int32_t value = -1;
        UserStatsReceived_t answer;
        if (peer && f.answer(*peer, peer->request_user_stats(user_id(1)), answer) && answer.result == kResultOk)
            peer->get_user_stat(user_id(1), "kills", value);
        _exit(write(channel[1], &value, sizeof value) == sizeof value ? 0 : 1);
    }
    close(channel[1]);
    int32_t value = 0;
    EXPECT_EQ(read(channel[0], &value, sizeof value), ssize_t(sizeof value));
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(value, 12);
}

TEST(SteamStats, CurrentPlayersDropWhenAPeerIsKilled) {
    AppFixture f;
    f.write_schema();
    auto a = f.start(1);
    auto elsewhere = f.start(3, nullptr, 999); // another app's player
    ForkedPeer peer(f.options(2));
    ASSERT_TRUE(peer.running());
    NumberOfCurrentPlayers_t players;
    ASSERT_TRUE(f.answer(*a, a->request_current_players(), players));
    EXPECT_EQ(players.success, 1);
    EXPECT_EQ(players.players, 2);
    peer.kill();
    ASSERT_TRUE(f.answer(*a, a->request_current_players(), players));
    EXPECT_EQ(players.players, 1);
}

} // namespace
