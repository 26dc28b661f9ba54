// The stats handler and other users' stats viewers as scripts reach them,
// over the Steam layer of the process (user 1) and the app's schema: three
// stats (level has a minimum of 1), two achievements, two leaderboards.
#include "online_fixture.h"

#include "platform/steam/steam_id.h"

namespace {

using online_test::OnlineFixture;

// App 0: the test's working folder holds no app id file.
const char* const stats_schema =
    "kvl-steam-schema 1\n"
    "stat kills 0 - - 0\n"
    "stat level 1 1 - 0\n"
    "stat wins 0 - - 0\n"
    "achievement first_blood \"First Blood\" \"Win a duel\" 0\n"
    "achievement secret \"Hidden One\" \"Found it\" 1\n"
    "leaderboard most_kills descending\n"
    "leaderboard best_level descending\n";

class StatsScript : public OnlineFixture {
protected:
    void SetUp() override {
        files.write_profile(1, "name One\n");
        files.write_profile(2, "name Two\n");
        files.write("apps/0/schema.txt", stats_schema);
        start();
        run("sa = Steam:sa_handler()\n"
            "stored, achieved = {}, {}\n"
            "sa:stats_store_callback(function(text) stored[#stored + 1] = text end)\n"
            "sa:achievement_store_callback(function(text) achieved[#achieved + 1] = text end)");
    }
    // Frames of the game: the Steam callbacks, then the script's update.
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            run_callbacks();
            run("Steam:update()");
        }
    }
};

TEST_F(StatsScript, SetStatsAndAnAchievementAreStoredAndReported) {
    EXPECT_EQ(run("return sa.type_name"), "SteamSAHandler");
    EXPECT_EQ(run("return sa:initialized()"), "false");
    EXPECT_EQ(run("return sa:init()"), "true");
    EXPECT_EQ(run("return sa:init()"), "true"); // at once, nothing asked again
    frames(1);
    EXPECT_EQ(run("return sa:initialized()"), "true");
    EXPECT_EQ(run("return sa:get_stat('level')"), "1"); // the schema's default
    EXPECT_EQ(run("return sa:set_stats({kills = 12, wins = 3})"), "true");
    EXPECT_EQ(run("return sa:set_stats({kills = 13, gold = 1})"), "false"); // gold is no stat; kills is set
    EXPECT_EQ(run("return sa:set_achievement('first_blood')"), "true");
    EXPECT_EQ(run("return sa:set_achievement('nothing')"), "false");
    EXPECT_EQ(run("return sa:has_achievement('first_blood')"), "true");
    // Nothing is stored before store_data.
    frames(2);
    EXPECT_EQ(run("return #stored"), "0");
    run("sa:store_data()");
    frames(2);
    EXPECT_EQ(run("return table.concat(stored, ',') .. '|' .. table.concat(achieved, ',')"),
              "success:stats|success:first_blood");
    EXPECT_EQ(files.read("users/1/apps/0/stats.txt"),
              "kvl-steam-stats 1\nstat kills 13\nstat level 1\nstat wins 3\nachievement first_blood\n");
    // store_data with nothing changed since stores nothing.
    run("sa:store_data()");
    frames(2);
    EXPECT_EQ(run("return #stored"), "1");
    EXPECT_EQ(run("return sa:achievement_attribute('first_blood', 'name')"), "First Blood");
    EXPECT_EQ(run("return sa:achievement_attribute('secret', 'hidden')"), "1");
}

TEST_F(StatsScript, AStatUnderItsMinimumReSyncsFailsAndWaitsForTheNextStoreData) {
    kvl::LogCapture capture;
    run("sa:init()");
    frames(1);
    EXPECT_EQ(run("return sa:set_stat('level', 0)"), "true");
    EXPECT_EQ(run("return sa:set_stat('kills', 4)"), "true");
    run("sa:store_data()");
    frames(2);
    EXPECT_EQ(run("return table.concat(stored, ',')"), "failed(8):stats");
    // Steam put the stat that broke its rule back; nothing was written.
    EXPECT_EQ(run("return sa:get_stat('level') .. ' ' .. sa:get_stat('kills')"), "1 4");
    EXPECT_EQ(files.read("users/1/apps/0/stats.txt"), "<none>");
    // The stats-received line of the re-sync comes before the stored line.
    std::vector<std::string> texts;
    for (const auto& line : capture.lines())
        if (line.channel == "INF" && line.text.find("SteamSAHandler::on_user_stats_") != std::string::npos)
            texts.push_back(line.text);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], "ENGINE:SteamSAHandler::on_user_stats_received_callback\n"); // the first answer
    EXPECT_EQ(texts[1], "ENGINE:SteamSAHandler::on_user_stats_received_callback\n");
    EXPECT_EQ(texts[2], "zq::SteamSAHandler::on_user_stats_stored_callbackresult(failed(8):stats)\n");
    // Still changed, no longer wanted: frames store nothing.
    frames(3);
    EXPECT_EQ(run("return #stored"), "1");
    run("sa:set_stat('level', 9) sa:store_data()");
    frames(2);
    EXPECT_EQ(run("return stored[2] .. ' ' .. sa:get_stat('level')"), "success:stats 9");
}

TEST_F(StatsScript, CallbacksTakeFunctionsOnlyAndEventsOfOtherGamesAreIgnored) {
    run("sa:init()");
    frames(1);
    EXPECT_EQ(run("return sa:stats_store_callback(5)"), "false");
    EXPECT_EQ(run("return sa:achievement_store_callback('x')"), "false");
    EXPECT_EQ(run("return sa:concurrent_users_callback(nil)"), "false");
    UserStatsStored_t other;
    other.game_id = 5;
    other.result = 1;
    raise(other);
    UserStatsStored_t ours;
    ours.result = 2;
    raise(ours);
    UserAchievementStored_t progress;
    std::strcpy(progress.name, "secret");
    progress.current_progress = 3;
    progress.maximum_progress = 10;
    raise(progress);
    frames(1);
    // The earlier callbacks were kept; the other game's event reached nobody.
    EXPECT_EQ(run("return table.concat(stored, ',') .. '|' .. table.concat(achieved, ',')"),
              "failed(2):stats|progress(3,10):secret");
    EXPECT_EQ(run("return sa:stats_store_callback(coroutine.create(function() end))"), "true");
}

TEST_F(StatsScript, OnlyTheSecondOfTwoPlayerCountRequestsIsAnswered) {
    kvl::LogCapture capture;
    run("answers = {}\n"
        "sa:concurrent_users_callback(function(ok, count) answers[#answers + 1] = tostring(ok) .. ' ' .. count end)");
    EXPECT_EQ(run("return sa:get_concurrent_users()"), "true");
    EXPECT_EQ(run("return sa:get_concurrent_users()"), "true");
    frames(2);
    // One live process of the app with a user: this one.
    EXPECT_EQ(run("return table.concat(answers, ',')"), "true 1");
    EXPECT_EQ(steam->stats_handler()->players_state(), zq::SteamSAHandler::PLAYERS_ANSWERED);
    // Without a callback the answer is lost with a line.
    steam->stats_handler()->concurrent_users_callback().release();
    run("sa:get_concurrent_users()");
    frames(1);
    EXPECT_EQ(count(capture, "INF", "[ Steam ] Notification of concurrent users failed\n"), 1);
}

TEST_F(StatsScript, NumbersAndArgumentsAreCheckedAtTheDoor) {
    run("sa:init()");
    frames(1);
    run("sa:set_stat('kills', 7)");
    const struct {
        const char* call;
        const char* named;
    } cases[] = {
        {"sa:set_stat('kills', 0/0)", "SteamSAHandler:set_stat argument 3"},
        {"sa:set_stat('kills', 1/0)", "SteamSAHandler:set_stat argument 3"},
        {"local half = 2^30 sa:set_stat('kills', half * 2)", "SteamSAHandler:set_stat argument 3"},
        {"sa:set_stat('kills', 'many')", "SteamSAHandler:set_stat argument 3"},
        {"sa:set_stat('kills')", "SteamSAHandler:set_stat argument 3"},
        {"sa:set_stats({wins = 2, kills = -1/0})", "SteamSAHandler:set_stats argument 2 (stat kills)"},
        {"sa.init(5)", "SteamSAHandler:init"},
        {"sa.get_stat(Steam, 'kills')", "SteamSAHandler:get_stat"},
    };
    for (const auto& c : cases)
        EXPECT_NE(error_of(c.call).find(c.named), std::string::npos) << c.call << ": " << error_of(c.call);
    // A refused table sets none of its stats.
    EXPECT_EQ(run("return sa:get_stat('kills') .. ' ' .. sa:get_stat('wins')"), "7 0");
    // The extremes pass; a fraction is dropped.
    // Lua's numbers print with 8 digits here: compare in Lua. The extreme is
    // made at run time: as a constant of the chunk it would be a table key
    // in the compiler, whose integer path cannot take it (nor 2147483647,
    // which a float rounds to 2^31).
    EXPECT_EQ(run("local half = -2^30 local x = half * 2\n"
                  "return sa:set_stat('wins', x) and sa:get_stat('wins') == x"),
              "true");
    EXPECT_EQ(run("return sa:set_stat('wins', 2.75) and sa:get_stat('wins')"), "2");
}

TEST_F(StatsScript, AViewerAnswersOnlyOnceUpdated) {
    files.write("users/2/apps/0/stats.txt", "kvl-steam-stats 1\nstat kills 40\nachievement secret\n");
    const std::string two = std::to_string(platform::steam::user_id(2));
    run("viewer = Steam:usa_viewer('" + two + "')");
    EXPECT_EQ(run("return viewer.type_name .. ' ' .. viewer:state()"), "SteamUserSAViewer refreshing");
    // The layer holds the values already; the viewer does not ask before its answer.
    EXPECT_EQ(run("return viewer:get_stat('kills')"), "-1");
    EXPECT_EQ(run("return viewer:has_achievement('secret')"), "false");
    frames(1);
    EXPECT_EQ(run("return viewer:state()"), "updated");
    EXPECT_EQ(run("return viewer:get_stat('kills') .. ' ' .. viewer:get_stat('level') .. ' ' .. "
                  "viewer:get_stat('gold')"),
              "40 1 -1");
    EXPECT_EQ(run("return tostring(viewer:has_achievement('secret')) .. ' ' .. "
                  "tostring(viewer:has_achievement('first_blood'))"),
              "true false");
    // A user without stats: updated all the same, with nothing to read.
    run("empty = Steam:usa_viewer('" + std::to_string(platform::steam::user_id(3)) + "')");
    frames(1);
    EXPECT_EQ(run("return empty:state() .. ' ' .. empty:get_stat('kills')"), "updated -1");
    EXPECT_EQ(run("return Steam:usa_viewer('abc')"), "nil");
    EXPECT_EQ(run("return Steam:usa_viewer(5)"), "nil");
    // A viewer dropped with its request pending: the answer finds nobody.
    run("viewer:refresh() viewer = nil collectgarbage('collect')");
    frames(2);
}

TEST_F(StatsScript, AGoneSteamLeavesDeadHandlesThatRaise) {
    run("held = sa");
    delete steam;
    steam = nullptr;
    EXPECT_EQ(run("return held:alive()"), "false");
    for (const char* method : {"init", "set_stat", "set_stats", "get_stat", "store_data", "get_concurrent_users"})
        EXPECT_NE(error_of(std::string("return held:") + method + "('kills', 1)")
                      .find(std::string("SteamSAHandler:") + method),
                  std::string::npos)
            << method;
}

class StatsWithoutUser : public OnlineFixture {
protected:
    void SetUp() override { start(false); }
};

TEST_F(StatsWithoutUser, EveryMethodAnswersEmptyWithItsLine) {
    kvl::LogCapture capture;
    run("sa, lb = Steam:sa_handler(), Steam:lb_handler()\n"
        "viewer = Steam:usa_viewer('" + std::to_string(platform::steam::user_id(2)) + "')");
    const struct {
        const char* call;
        const char* answer;
        const char* line; // on "ERR", or null
    } cases[] = {
        {"sa:init()", "false", nullptr},
        {"sa:initialized()", "false", nullptr},
        {"sa:set_stat('kills', 1)", "false", "zq::SteamSAHandler::set_stat, Steam handle is invalid\n"},
        {"sa:set_stats({kills = 1})", "false", nullptr},
        {"sa:set_stats({})", "true", nullptr},
        {"sa:get_stat('kills')", "-1", "zq::SteamSAHandler::get_stat, Steam handle is invalid\n"},
        {"sa:set_achievement('first_blood')", "false", "zq::SteamSAHandler::set_achievement, Steam handle is invalid\n"},
        {"sa:clear_achievement('first_blood')", "false",
         "zq::SteamSAHandler::clear_achievement, Steam handle is invalid\n"},
        {"sa:has_achievement('first_blood')", "false", "zq::SteamSAHandler::has_achievement, Steam handle is invalid\n"},
        {"sa:achievement_attribute('first_blood', 'name')", "",
         "zq::SteamSAHandler::achievement_attribute, Steam handle is invalid\n"},
        {"sa:clear_all_stats(true)", "false", "zq::SteamSAHandler::clear_all_stats, Steam handle is invalid\n"},
        {"sa:get_concurrent_users()", "false",
         "zq::SteamSAHandler::refresh_concurrent_users, Steam handle is invalid\n"},
        {"viewer:state()", "invalid", nullptr},
        {"viewer:get_stat('kills')", "-1", nullptr},
        {"viewer:has_achievement('secret')", "false", nullptr},
        {"lb:request_storage()", "false", "zq::SteamLBHandler::synchronize_to_steam : leaderboards not loaded\n"},
        {"lb:request_lb_score('most_kills', 0, 1, 3)", "false", nullptr},
    };
    for (const auto& c : cases) {
        capture.clear();
        EXPECT_EQ(run(std::string("return ") + c.call), c.answer) << c.call;
        if (c.line) {
            EXPECT_EQ(count(capture, "ERR", c.line), 1) << c.call;
        }
    }
    // The viewer's own refresh line came when it was made.
    capture.clear();
    run("viewer:refresh()");
    EXPECT_EQ(count(capture, "ERR", "zq::SteamUserSAViewer::refresh, Steam handle is invalid\n"), 1);
    // Mappings find nothing without Steam; updates store nothing.
    run("lb:register_mappings({most_kills = 'kills'}) sa:store_data() Steam:update()");
    run_callbacks();
    EXPECT_EQ(run("return lb:request_storage()"), "false");
}

} // namespace
