// The leaderboard handler as scripts reach it, over the Steam layer of the
// process (user 1) and the app's schema; other users upload through
// participants of their own on the same root.
#include "online_fixture.h"

#include "platform/steam/steam_id.h"

namespace {

using online_test::OnlineFixture;

// App 0: the test's working folder holds no app id file. Boards get the
// handles 1 and 2 in the schema's order.
const char* const boards_schema =
    "kvl-steam-schema 1\n"
    "stat kills 0 - - 0\n"
    "stat level 1 1 - 0\n"
    "stat wins 0 - - 0\n"
    "achievement first_blood \"First Blood\" \"Win a duel\" 0\n"
    "achievement secret \"Hidden One\" \"Found it\" 1\n"
    "leaderboard most_kills descending\n"
    "leaderboard best_level descending\n";

class LeaderboardScript : public OnlineFixture {
protected:
    void SetUp() override {
        files.write_profile(1, "name One\n");
        files.write("apps/0/schema.txt", boards_schema);
        start();
        run("lb, sa = Steam:lb_handler(), Steam:sa_handler()\n"
            "done, results, entries = 0, {}, {}\n"
            "lb:register_mappings_done_callback(function() done = done + 1 end)\n"
            "lb:register_storage_done_callback(function(r) results[#results + 1] = r end)\n"
            "lb:register_entries_callback(function(e) entries[#entries + 1] = e end)\n"
            "sa:init()");
        run_callbacks();
        run("sa:set_stats({kills = 40, level = 7})");
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i)
            run_callbacks();
    }
    // Another user's score, uploaded by a participant of that user.
    void upload_as(uint32_t account, const std::string& name, uint64_t board, int32_t score) {
        files.write_profile(account, "name " + name + "\n");
        auto other = files.start(account, nullptr, 0);
        ASSERT_TRUE(other);
        LeaderboardScoreUploaded_t answer;
        ASSERT_TRUE(files.answer(*other, other->upload_score(board, kUploadForceUpdate, score), answer));
        ASSERT_EQ(answer.success, 1);
    }
    std::string board_file(const std::string& name) {
        return "apps/0/leaderboards/" + platform::steam::leaderboard_file_name(name);
    }
    // A storage-done table as "board=word,...", in board order.
    std::string results_text(int index) {
        return run("local t, keys = results[" + std::to_string(index) +
                   "], {}\n"
                   "for k in pairs(t) do keys[#keys + 1] = k end\n"
                   "table.sort(keys)\n"
                   "for i, k in ipairs(keys) do keys[i] = k .. '=' .. t[k] end\n"
                   "return table.concat(keys, ',')");
    }
    std::string entries_text(int index) {
        return run("local t, keys = entries[" + std::to_string(index) +
                   "], {}\n"
                   "for k in pairs(t) do keys[#keys + 1] = k end\n"
                   "table.sort(keys)\n"
                   "for i, k in ipairs(keys) do keys[i] = k .. '=' .. t[k] end\n"
                   "return table.concat(keys, ',')");
    }
};

TEST_F(LeaderboardScript, BoardsAreFoundAndUploadedInNameOrder) {
    kvl::LogCapture capture;
    EXPECT_EQ(run("return lb.type_name"), "SteamLBHandler");
    run("lb:register_mappings({most_kills = 'kills', best_level = 'level'})");
    std::vector<std::string> registered;
    for (const auto& line : capture.lines())
        if (line.text.find("register_lb_stat_mapping : leaderboard name(") != std::string::npos)
            registered.push_back(line.text);
    ASSERT_EQ(registered.size(), 2u);
    EXPECT_EQ(registered[0],
              "zq::SteamLBHandler::register_lb_stat_mapping : leaderboard name(best_level), stat name(level)\n");
    // One board found per answer; the callback after the last.
    frames(1);
    EXPECT_EQ(run("return done"), "0");
    frames(1);
    EXPECT_EQ(run("return done"), "1");
    ASSERT_EQ(steam->leaderboard_handler()->mappings().size(), 2u);
    EXPECT_EQ(steam->leaderboard_handler()->mappings()[0].handle, 2u); // best_level, the schema's second board
    EXPECT_EQ(steam->leaderboard_handler()->mappings()[1].handle, 1u);

    EXPECT_EQ(run("return lb:request_storage()"), "true");
    // The first upload is written at once: best_level's, not most_kills'.
    EXPECT_NE(files.read(board_file("best_level")), "<none>");
    EXPECT_EQ(files.read(board_file("most_kills")), "<none>");
    EXPECT_EQ(run("return lb:request_storage()"), "false");
    EXPECT_EQ(count(capture, "ERR", "zq::SteamLBHandler::synchronize_to_steam : uploading\n"), 1);
    EXPECT_EQ(run("return lb:request_lb_score('most_kills', 0, 1, 3)"), "false"); // not during a chain
    frames(2);
    EXPECT_EQ(run("return #results"), "1");
    EXPECT_EQ(results_text(1), "best_level=success,most_kills=success");
    // After the chain another one runs.
    EXPECT_EQ(run("return lb:request_storage()"), "true");
    frames(2);
    EXPECT_EQ(run("return #results"), "2");
    // Loaded for good: a further table is ignored and answered.
    run("lb:register_mappings({best_level = 'wins'})");
    EXPECT_EQ(run("return done"), "2");
    EXPECT_EQ(count(capture, "INF",
                    "zq::SteamLBHandler::register_lb_stat_mapping : Leaderboards already loaded. Ignoring request.\n"),
              1);
}

TEST_F(LeaderboardScript, ScoresOfSeveralUsersComeBackRankedByScore) {
    upload_as(2, "Two", 1, 30);
    upload_as(3, "Three", 1, 50);
    upload_as(4, "Two", 1, 10); // a second user of the same name, ranked last
    run("lb:register_mappings({most_kills = 'kills'})");
    frames(1);
    EXPECT_EQ(run("return lb:request_storage()"), "true");
    frames(1);
    EXPECT_EQ(results_text(1), "most_kills=success");
    // Descending: Three 50, One 40 (kills), Two 30, the other Two 10.
    EXPECT_EQ(run("return lb:request_lb_score('most_kills', 0, 1, 3)"), "true");
    EXPECT_EQ(run("return lb:request_lb_score('most_kills', 0, 1, 3)"), "false"); // one download at a time
    frames(1);
    EXPECT_EQ(entries_text(1), "One=2:40,Three=1:50,Two=3:30");
    // Four entries, two of them "Two": the first one's stays.
    EXPECT_EQ(run("return lb:request_lb_score('most_kills', 0, 1, 4)"), "true");
    frames(1);
    EXPECT_EQ(entries_text(2), "One=2:40,Three=1:50,Two=3:30");
    // Around the user: one above to one below.
    EXPECT_EQ(run("return lb:request_lb_score('most_kills', 1, -1, 1)"), "true");
    frames(1);
    EXPECT_EQ(entries_text(3), "One=2:40,Three=1:50,Two=3:30");
    EXPECT_EQ(run("return lb:request_lb_score('most_kills', 0, 2, 2)"), "true");
    frames(1);
    EXPECT_EQ(entries_text(4), "One=2:40");
}

TEST_F(LeaderboardScript, ABoardMissingFromTheSchemaIsNotFoundAndFails) {
    kvl::LogCapture capture;
    run("lb:register_mappings({nowhere = 'kills', most_kills = 'kills'})");
    frames(2);
    EXPECT_EQ(run("return done"), "1");
    EXPECT_EQ(count(capture, "ERR",
                    "zq::SteamLBHandler::on_find_leaderboard_callback : current leaderboard_name(nowhere), stat "
                    "name(kills) not found\n"),
              1);
    EXPECT_EQ(run("return lb:request_storage()"), "true"); // most_kills comes first
    frames(1);
    EXPECT_EQ(results_text(1), "most_kills=success,nowhere=fail");
    for (const char* line :
         {"zq::SteamLBHandler::upload_stats invalid handle\n",
          "zq::SteamLBHandler::on_score_uploaded_callback : failed to upload stats for leaderboard : << nowhere\n",
          "zq::SteamLBHandler::on_score_uploaded_callback : failed to upload stats\n"})
        EXPECT_EQ(count(capture, "ERR", line), 1) << line;
    // A board not found takes requests and answers nothing.
    EXPECT_EQ(run("return lb:request_lb_score('nowhere', 0, 1, 3)"), "true");
    frames(2);
    EXPECT_EQ(run("return #entries"), "0");
}

TEST_F(LeaderboardScript, WhenNoUploadCanStartTheCallbackRunsBeforeFalse) {
    kvl::LogCapture capture;
    // One board no stat stands behind, one that is not there.
    run("lb:register_mappings({most_kills = 'gold', nowhere = 'kills'})");
    frames(2);
    EXPECT_EQ(run("local r = lb:request_storage() return tostring(r) .. ' ' .. #results"), "false 1");
    EXPECT_EQ(results_text(1), "most_kills=fail,nowhere=fail");
    EXPECT_EQ(count(capture, "ERR", "zq::SteamLBHandler::upload_stats : get stat failed\n"), 1);
    EXPECT_EQ(count(capture, "ERR", "zq::SteamLBHandler::synchronize_to_steam : failed to upload stats\n"), 1);
    // Nothing is left running: the next request is tried again.
    EXPECT_EQ(run("return tostring(lb:request_storage()) .. ' ' .. #results"), "false 2");
}

TEST_F(LeaderboardScript, UnmappedNamesAndRefusedDownloadsLeaveTheHandlerReady) {
    EXPECT_EQ(run("return lb:request_lb_score('most_kills', 0, 1, 3)"), "false"); // not loaded
    run("lb:register_mappings({most_kills = 'kills'})");
    frames(1);
    EXPECT_EQ(run("return lb:request_lb_score('Most_Kills', 0, 1, 3)"), "true");
    frames(2);
    EXPECT_EQ(run("return #entries"), "0");
    // Steam refuses a request type it does not know: nothing is awaited.
    EXPECT_EQ(run("return lb:request_lb_score('most_kills', 7, 1, 3)"), "false");
    EXPECT_FALSE(steam->leaderboard_handler()->downloading());
    EXPECT_EQ(run("return lb:request_lb_score('most_kills', 0, 1, 3)"), "true");
    frames(1);
    EXPECT_EQ(run("return #entries"), "1");
    EXPECT_EQ(entries_text(1), ""); // nobody uploaded yet
}

TEST_F(LeaderboardScript, ANewTableDuringAFindReplacesTheListWholly) {
    // The first table's find of best_level is still awaited when the second
    // table comes: its answer (handle 2) must not land on most_kills.
    run("lb:register_mappings({best_level = 'level', most_kills = 'kills'})");
    EXPECT_TRUE(steam->leaderboard_handler()->finding());
    run("lb:register_mappings({most_kills = 'kills'})");
    frames(3);
    EXPECT_EQ(run("return done"), "1");
    ASSERT_EQ(steam->leaderboard_handler()->mappings().size(), 1u);
    EXPECT_EQ(steam->leaderboard_handler()->mappings()[0].handle, 1u);
    EXPECT_EQ(run("return lb:request_storage()"), "true");
    frames(1);
    EXPECT_EQ(results_text(1), "most_kills=success");
}

TEST_F(LeaderboardScript, AnEmptyTableDuringAFindLeavesTheHandlerUnloaded) {
    run("lb:register_mappings({best_level = 'level', most_kills = 'kills'})");
    run("lb:register_mappings({})");
    EXPECT_FALSE(steam->leaderboard_handler()->finding());
    frames(3);
    EXPECT_EQ(run("return done"), "0");
    EXPECT_FALSE(steam->leaderboard_handler()->loaded());
    EXPECT_TRUE(steam->leaderboard_handler()->mappings().empty());
    EXPECT_EQ(run("return lb:request_storage()"), "false");
    // A later table loads as the first would have.
    run("lb:register_mappings({most_kills = 'kills'})");
    frames(1);
    EXPECT_EQ(run("return done"), "1");
    EXPECT_EQ(steam->leaderboard_handler()->mappings()[0].handle, 1u);
}

TEST_F(LeaderboardScript, ArgumentsAreCheckedAtTheDoor) {
    run("lb:register_mappings({most_kills = 'kills'})");
    frames(1);
    const struct {
        const char* call;
        const char* named;
    } cases[] = {
        {"lb:request_lb_score('most_kills', 0/0, 1, 3)", "SteamLBHandler:request_lb_score argument 3"},
        {"lb:request_lb_score('most_kills', 0, 1/0, 3)", "SteamLBHandler:request_lb_score argument 4"},
        {"local half = 2^30 lb:request_lb_score('most_kills', 0, 1, half * 2)",
         "SteamLBHandler:request_lb_score argument 5"},
        {"lb:request_lb_score('most_kills', 0, 1)", "SteamLBHandler:request_lb_score argument 5"},
        {"lb:register_mappings(5)", "SteamLBHandler:register_mappings argument 2"},
        {"lb.request_storage(sa)", "SteamLBHandler:request_storage"},
    };
    for (const auto& c : cases)
        EXPECT_NE(error_of(c.call).find(c.named), std::string::npos) << c.call << ": " << error_of(c.call);
    EXPECT_FALSE(steam->leaderboard_handler()->downloading());
    EXPECT_EQ(run("return lb:register_entries_callback(5)"), "false");
    EXPECT_EQ(run("return lb:register_storage_done_callback({})"), "false");
    EXPECT_EQ(run("return lb:register_mappings_done_callback()"), "false");
}

} // namespace
