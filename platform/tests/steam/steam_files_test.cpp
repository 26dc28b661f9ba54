#include <gtest/gtest.h>

#include <filesystem>

#include "platform/steam/steam_client.h"
#include "platform/steam/steam_files.h"
#include "platform/steam/steam_id.h"
#include "platform/steam/steam_text.h"
#include "steam_app_fixture.h"

namespace {

using namespace platform::steam;
using steam_test::AppFixture;
using steam_test::Seen;
using steam_test::WarningCatcher;

std::vector<uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

TEST(SteamFiles, SchemaReadsItsRulesFromHandWrittenText) {
    auto bytes = bytes_of(steam_test::kSchemaText);
    std::string reason;
    auto schema = parse_schema(bytes.data(), bytes.size(), reason);
    ASSERT_TRUE(schema) << reason;
    ASSERT_EQ(schema->stats.size(), 3u);
    EXPECT_EQ(schema->stats[0].name, "kills");
    EXPECT_EQ(schema->stats[0].minimum, 0);
    EXPECT_FALSE(schema->stats[0].maximum);
    EXPECT_TRUE(schema->stats[0].increment_only);
    EXPECT_EQ(schema->stats[1].default_value, 1);
    EXPECT_EQ(schema->stats[1].maximum, 50);
    ASSERT_EQ(schema->achievements.size(), 2u);
    EXPECT_EQ(schema->achievements[0].description, "Win a \"duel\"");
    EXPECT_TRUE(schema->achievements[1].hidden);
    ASSERT_EQ(schema->leaderboards.size(), 2u);
    EXPECT_FALSE(schema->leaderboards[0].descending);
    EXPECT_TRUE(schema->leaderboards[1].descending);
}

TEST(SteamFiles, TextFieldsKeepEveryByteThroughTheirEscapes) {
    const std::string awkward = "a \"quoted\" back\\slash\nnew line \r and \xC3\xA9";
    UserStats stats;
    stats.stats[awkward] = -2147483647 - 1;
    stats.achievements.insert("");
    auto bytes = encode_user_stats(stats);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
              "kvl-steam-stats 1\nstat \"a \\\"quoted\\\" back\\\\slash\\nnew line \r and \xC3\xA9\" -2147483648\n"
              "achievement \"\"\n");
    std::string reason;
    auto back = parse_user_stats(bytes.data(), bytes.size(), reason);
    ASSERT_TRUE(back) << reason;
    EXPECT_EQ(*back, stats);
}

TEST(SteamFiles, LeaderboardMatchesItsHandWrittenBytes) {
    const std::vector<uint8_t> hand = {'K', 'V', 'L', 'B', 1, 2, 0, 0, 0, // magic, version, count
                                       7, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, // account 7, score -1
                                       9, 0, 0, 0, 0x10, 0x27, 0, 0};      // account 9, score 10000
    EXPECT_EQ(encode_leaderboard({{7, -1}, {9, 10000}}), hand);
    std::string reason;
    auto entries = parse_leaderboard(hand.data(), hand.size(), reason);
    ASSERT_TRUE(entries) << reason;
    EXPECT_EQ(*entries, (std::vector<LeaderboardEntry>{{7, -1}, {9, 10000}}));
    EXPECT_EQ(leaderboard_file_name("Hi z"), "4869207a.lb");
}

// Each kind of file, damaged four ways, read through a participant: the
// damaged file is skipped with a warning naming it and the answer is empty.
TEST(SteamFiles, DamagedFilesAreSkippedWithAWarningAndEmptyAnswers) {
    const std::string overlong(kMaxTextField + 1, 'x');
    std::vector<uint8_t> board = encode_leaderboard({{1, 5}, {2, 7}});
    struct Kind {
        const char* name;
        std::string file;
        std::string good;
    };
    const Kind kinds[] = {
        {"schema", "apps/480/schema.txt", steam_test::kSchemaText},
        {"profile", "users/1/profile.txt", "kvl-steam-profile 1\nname One\nlanguage french\nfriend 2\n"},
        {"stats", "users/1/apps/480/stats.txt", "kvl-steam-stats 1\nstat kills 4\nachievement secret\n"},
        {"languages", "apps/480/languages.txt", "kvl-steam-languages 1\nlanguage english\n"},
        {"leaderboard", "apps/480/leaderboards/" + leaderboard_file_name("score"), std::string(board.begin(), board.end())},
    };
    struct Damage {
        const char* name;
        std::string (*apply)(const std::string& good, const std::string& overlong, bool binary);
    };
    const Damage damages[] = {
        {"truncated", [](const std::string& g, const std::string&, bool) { return g.substr(0, g.size() - 3); }},
        {"overlong field",
         [](const std::string& g, const std::string& o, bool binary) {
             // A leaderboard's fields are fixed: too long a file is its overlong case.
             return binary ? g + std::string(8, '\0') : g.substr(0, g.size() - 1) + " \"" + o + "\"\n";
         }},
        {"unknown version",
         [](const std::string& g, const std::string&, bool binary) {
             std::string d = g;
             if (binary)
                 d[4] = 2;
             else
                 d[d.find('\n') - 1] = '2';
             return d;
         }},
        {"bad escape",
         [](const std::string& g, const std::string&, bool binary) {
             // A leaderboard has no escapes: a repeated account is its bad field.
             if (binary)
                 return std::string(g.begin(), g.begin() + 9) + g.substr(9, 8) + g.substr(9, 8);
             return g + "name \"a\\qb\"\n";
         }},
    };
    for (auto& kind : kinds) {
        for (auto& damage : damages) {
            SCOPED_TRACE(std::string(kind.name) + ", " + damage.name);
            AppFixture f;
            if (std::string(kind.name) != "schema")
                f.write_schema();
            f.write_profile(2, "name Two\n");
            const bool binary = std::string(kind.name) == "leaderboard";
            f.write(kind.file, damage.apply(kind.good, overlong, binary));
            WarningCatcher warnings;
            Seen seen;
            auto a = f.start(1, &seen);
            ASSERT_TRUE(a);
            ASSERT_TRUE(a->request_current_stats());
            a->run_callbacks();
            int32_t value = -1;
            LeaderboardScoresDownloaded_t down;
            LeaderboardScoreUploaded_t up;
            const std::string kind_name = kind.name;
            if (kind_name == "schema") {
                EXPECT_FALSE(a->get_stat("kills", value));
                LeaderboardFindResult_t found;
                ASSERT_TRUE(f.answer(*a, a->find_leaderboard("score"), found));
                EXPECT_EQ(found.found, 0);
            } else if (kind_name == "profile") {
                EXPECT_EQ(a->persona_name(user_id(1)), "");
                EXPECT_TRUE(a->friends().empty());
                EXPECT_EQ(a->language(), "");
            } else if (kind_name == "stats") {
                auto received = seen.of<UserStatsReceived_t>();
                ASSERT_EQ(received.size(), 1u);
                EXPECT_EQ(received[0].result, kResultFail);
                ASSERT_TRUE(a->get_stat("kills", value));
                EXPECT_EQ(value, 0); // the default, not the damaged file's 4
            } else if (kind_name == "languages") {
                EXPECT_TRUE(a->languages().empty());
            } else {
                ASSERT_TRUE(f.answer(*a, a->download_entries(2, kLeaderboardGlobal, 1, 10), down));
                EXPECT_EQ(down.entry_count, 0);
                const std::string before = f.read(kind.file);
                bool io_failure = true;
                ASSERT_TRUE(f.answer(*a, a->upload_score(2, kUploadForceUpdate, 9), up, &io_failure));
                EXPECT_EQ(up.success, 0);
                EXPECT_FALSE(io_failure);
                EXPECT_EQ(f.read(kind.file), before); // others' entries are not overwritten
            }
            EXPECT_TRUE(warnings.has(kind.file)) << (warnings.lines.empty() ? "" : warnings.lines[0]);
        }
    }
}

TEST(SteamFiles, TheRootRemovedMidRunGivesOneIpcFailureAndNoCrash) {
    AppFixture f;
    f.write_schema();
    Seen seen;
    auto a = f.start(1, &seen);
    ASSERT_TRUE(a->request_current_stats());
    a->run_callbacks();
    EXPECT_TRUE(seen.of<IPCFailure_t>().empty());
    WarningCatcher warnings;
    std::filesystem::remove_all(f.temp.path);
    a->run_callbacks();
    auto failures = seen.of<IPCFailure_t>();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].failure_type, kIpcFailureSteam);
    a->run_callbacks();
    EXPECT_EQ(seen.of<IPCFailure_t>().size(), 1u); // once
    // Everything after answers, empty or failed, without waiting for a lock.
    EXPECT_TRUE(a->set_stat("kills", 3));
    EXPECT_TRUE(a->store_stats());
    a->run_callbacks();
    auto stored = seen.of<UserStatsStored_t>();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].result, kResultFail);
    LeaderboardScoreUploaded_t up;
    bool io_failure = false;
    ASSERT_TRUE(f.answer(*a, a->upload_score(2, kUploadForceUpdate, 1), up, &io_failure));
    EXPECT_TRUE(io_failure);
    EXPECT_EQ(up.success, 0);
    UserStatsReceived_t other;
    ASSERT_TRUE(f.answer(*a, a->request_user_stats(user_id(2)), other, &io_failure));
    EXPECT_TRUE(io_failure);
    EXPECT_EQ(a->persona_state(user_id(2)), 0);
    EXPECT_TRUE(a->languages().empty());
}

TEST(SteamFiles, TheUsersLockTakenAwayGivesAnIpcFailure) {
    AppFixture f;
    Seen seen;
    auto a = f.start(1, &seen);
    // Another hand removes the user's lock file: a second process could now claim the user.
    std::filesystem::remove(f.temp.path + "/users/1/user.lock");
    a->run_callbacks();
    ASSERT_EQ(seen.of<IPCFailure_t>().size(), 1u);
}

} // namespace
