// Statistics, achievements and leaderboards as a game's program meets them:
// runs of the executable as users of the Steam layer, whose root (under the
// game's HOME) holds the app's schema of three stats (level with a minimum
// of 1), two achievements and two leaderboards. Each run ends itself after a
// bounded number of frames; its status is 0 only when every assert held.
#include "executable_fixture.h"
#include "game_console.h"

#include "platform/steam/steam_id.h"
#include "platform/steam/steam_root.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using shell_test::Executable;
using shell_test::GameConsole;

const char* const stats_game_schema =
    "kvl-steam-schema 1\n"
    "stat kills 0 - - 0\n"
    "stat level 1 1 - 0\n"
    "stat wins 0 - - 0\n"
    "achievement first_blood \"First Blood\" \"Win a duel\" 0\n"
    "achievement secret \"Hidden One\" \"Found it\" 1\n"
    "leaderboard most_kills descending\n"
    "leaderboard best_level descending\n";

// User 1 sets stats and an achievement and stores them, counts the players,
// stores nothing twice, then breaks level's minimum.
const char* const stats_program = R"lua(
local frames = 0
local stored, achieved, players = {}, {}, {}
function init()
    sa = Steam:sa_handler()
    assert(sa.type_name == "SteamSAHandler", "the handler's class")
    assert(sa:init() == true and sa:init() == true, "init twice")
    assert(sa:stats_store_callback(function(text) stored[#stored + 1] = text end), "stats callback")
    assert(sa:achievement_store_callback(function(text) achieved[#achieved + 1] = text end), "achievement callback")
    assert(sa:stats_store_callback(5) == false, "a number is no callback")
    assert(sa:concurrent_users_callback(function(ok, count) players[#players + 1] = tostring(ok) .. " " .. count end),
           "players callback")
end

function update()
    Steam:update()
    frames = frames + 1
    if frames == 2 then
        assert(sa:initialized(), "initialized by the stats' answer")
        assert(sa:set_stats({}) == true and sa:set_stats(5) == false, "set_stats of nothing and of a number")
        assert(sa:set_stats({kills = 12, wins = 3}) and sa:set_stat("level", 5), "set stats")
        assert(sa:set_achievement("first_blood"), "set the achievement")
        sa:store_data()
        assert(sa:get_concurrent_users() and sa:get_concurrent_users(), "ask for players twice")
    elseif frames == 6 then
        assert(table.concat(stored, ",") == "success:stats", "stored: " .. table.concat(stored, ","))
        assert(table.concat(achieved, ",") == "success:first_blood", "achieved: " .. table.concat(achieved, ","))
        assert(table.concat(players, ",") == "true 1", "players: " .. table.concat(players, ","))
        assert(sa:achievement_attribute("first_blood", "name") == "First Blood", "the schema's name")
        sa:store_data() -- nothing changed since
    elseif frames == 9 then
        assert(#stored == 1, "a store without a change")
        assert(sa:set_stat("level", 0), "level under its minimum")
        sa:store_data()
    elseif frames == 12 then
        assert(stored[2] == "failed(8):stats", "the failed store: " .. tostring(stored[2]))
        assert(sa:get_stat("level") == 5, "level back at " .. sa:get_stat("level"))
    elseif frames == 15 then
        assert(#stored == 2, "stored again without store_data")
        print("[stats] done")
        Application:quit()
    end
end

function render() end
)lua";

// User 2 views user 1's stats.
const char* const viewer_program = R"lua(
local frames = 0
function init()
    viewer = Steam:usa_viewer(FIRST)
    assert(viewer.type_name == "SteamUserSAViewer", "the viewer's class")
    assert(viewer:state() == "refreshing", "refreshing at once: " .. viewer:state())
    assert(viewer:get_stat("kills") == -1, "no stat while refreshing")
end

function update()
    frames = frames + 1
    if frames == 3 then
        assert(viewer:state() == "updated", "updated: " .. viewer:state())
        assert(viewer:get_stat("kills") == 12 and viewer:get_stat("level") == 5 and viewer:get_stat("wins") == 3,
               "the first user's stats")
        assert(viewer:has_achievement("first_blood") and not viewer:has_achievement("secret"), "achievements")
        print("[viewer] done")
        Application:quit()
    end
end

function render() end
)lua";

// One user's kills and level uploaded to the boards (mapped together with a
// board the schema lacks); with READ set, the global top three read back.
const char* const board_program = R"lua(
local frames, done, results, entries = 0, 0, {}, {}
local function text_of(t)
    local keys = {}
    for k in pairs(t) do keys[#keys + 1] = k end
    table.sort(keys)
    for i, k in ipairs(keys) do keys[i] = k .. "=" .. t[k] end
    return table.concat(keys, ",")
end

function init()
    sa, lb = Steam:sa_handler(), Steam:lb_handler()
    assert(lb.type_name == "SteamLBHandler", "the handler's class")
    assert(sa:init(), "stats asked")
    assert(lb:register_mappings_done_callback(function() done = done + 1 end), "mappings callback")
    assert(lb:register_storage_done_callback(function(r) results[#results + 1] = text_of(r) end), "storage callback")
    assert(lb:register_entries_callback(function(e) entries[#entries + 1] = text_of(e) end), "entries callback")
    lb:register_mappings({nowhere = "wins", most_kills = "kills", best_level = "level"})
end

function update()
    Steam:update()
    frames = frames + 1
    if frames == 2 then
        assert(sa:set_stats({kills = KILLS, level = LEVEL}), "stats set")
    elseif frames == 5 then
        assert(done == 1, "mappings done once: " .. done)
        assert(lb:request_storage(), "storage started")
        assert(lb:request_storage() == false, "one chain at a time")
    elseif frames == 9 then
        assert(table.concat(results, "|") == "best_level=success,most_kills=success,nowhere=fail",
               "results: " .. table.concat(results, "|"))
        assert(lb:request_lb_score("unmapped", 0, 1, 3), "an unmapped board")
    elseif frames == 11 then
        assert(#entries == 0, "nothing for an unmapped board")
        if not READ then
            print("[boards] done")
            Application:quit()
            return
        end
        assert(lb:request_lb_score("most_kills", 0, 1, 3), "the top three asked")
    elseif frames == 13 then
        assert(entries[1] == EXPECTED, "entries: " .. tostring(entries[1]))
        print("[boards] done")
        Application:quit()
    end
end

function render() end
)lua";

// Every stats and leaderboard method without a usable root.
const char* const rootless_program = R"lua(
function init()
    sa, lb = Steam:sa_handler(), Steam:lb_handler()
    assert(sa:init() == false and sa:initialized() == false, "init without a root")
    assert(sa:set_stat("kills", 1) == false and sa:get_stat("kills") == -1, "stats")
    assert(sa:set_stats({kills = 1}) == false and sa:set_stats({}) == true, "set_stats")
    assert(sa:set_achievement("first_blood") == false and sa:has_achievement("first_blood") == false, "achievements")
    assert(sa:clear_achievement("first_blood") == false and sa:clear_all_stats(true) == false, "clears")
    assert(sa:achievement_attribute("first_blood", "name") == "", "attribute")
    assert(sa:get_concurrent_users() == false, "players")
    sa:store_data()
    Steam:update()
    local viewer = Steam:usa_viewer(FIRST)
    assert(viewer:state() == "invalid" and viewer:get_stat("kills") == -1, "viewer")
    lb:register_mappings({most_kills = "kills"})
    assert(lb:request_storage() == false and lb:request_lb_score("most_kills", 0, 1, 3) == false, "boards")
end

local frames = 0
function update()
    frames = frames + 1
    if frames == 3 then
        print("[rootless] done")
        Application:quit()
    end
end

function render() end
)lua";

class SteamStatsGame : public Executable {
protected:
    void SetUp() override {
        Executable::SetUp();
        write_game_file("steam_appid.txt", "480\n");
        write_root_file("apps/480/schema.txt", stats_game_schema);
        write_root_file("users/1/profile.txt", "kvl-steam-profile 1\nname One\n");
        write_root_file("users/2/profile.txt", "kvl-steam-profile 1\nname Two\n");
        write_root_file("users/3/profile.txt", "kvl-steam-profile 1\nname Three\n");
    }
    // A file of the Steam layer's root under the game's HOME.
    void write_root_file(const std::string& relative, const std::string& text) {
        std::filesystem::create_directories(root / ".local" / "share");
        std::string refusal;
        auto steam_root = platform::steam::Root::open((root / ".local" / "share" / "kvl-steam").string(), refusal);
        ASSERT_TRUE(steam_root) << refusal;
        ASSERT_TRUE(steam_root->make_folders(relative.substr(0, relative.rfind('/'))));
        ASSERT_TRUE(steam_root->write_file(relative, std::vector<uint8_t>(text.begin(), text.end())));
    }
    std::string read_root_file(const std::string& relative) {
        return read_file(root / ".local" / "share" / "kvl-steam" / relative);
    }
    // Runs the program as the user until its done line; the console's lines.
    std::vector<shell_test::ConsoleLine> run_as(const std::string& user, const std::string& program,
                                                const std::string& done) {
        environment = {{"KVL_STEAM_USER", user}};
        write_main(program);
        auto run = start(game_arguments(), "user" + user);
        GameConsole console;
        connect(console);
        EXPECT_TRUE(console.wait_for("INF", done)) << output(run) << errors(run) << console.transcript();
        console.read_to_end();
        EXPECT_EQ(wait_status(run), 0) << output(run) << errors(run) << console.transcript();
        return console.lines();
    }
    static std::string id_text(uint32_t account) {
        return "\"" + std::to_string(static_cast<int64_t>(platform::steam::user_id(account))) + "\"";
    }
};

TEST_F(SteamStatsGame, StatsAreStoredReportedAndViewedByAnotherUser) {
    const auto lines = run_as("1", stats_program, "[stats] done");
    // The failed store re-syncs first: the received line comes right before it.
    int failed_at = -1;
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].text == "zq::SteamSAHandler::on_user_stats_stored_callbackresult(failed(8):stats)")
            failed_at = int(i);
    ASSERT_GT(failed_at, 0);
    EXPECT_EQ(lines[size_t(failed_at) - 1].text, "ENGINE:SteamSAHandler::on_user_stats_received_callback");
    int stored_lines = 0;
    for (const auto& line : lines)
        stored_lines += line.text.rfind("zq::SteamSAHandler::on_user_stats_stored_callback", 0) == 0;
    EXPECT_EQ(stored_lines, 2);
    EXPECT_EQ(read_root_file("users/1/apps/480/stats.txt"),
              "kvl-steam-stats 1\nstat kills 12\nstat level 5\nstat wins 3\nachievement first_blood\n");

    run_as("2", "FIRST = " + id_text(1) + "\n" + viewer_program, "[viewer] done");
}

TEST_F(SteamStatsGame, ThreeUsersUploadAndTheBoardReadsBackRankedByScore) {
    // Kills 40, 30, 50: descending, Three leads, then One, then Two.
    run_as("1", "KILLS, LEVEL = 40, 5\n" + std::string(board_program), "[boards] done");
    run_as("2", "KILLS, LEVEL = 30, 9\n" + std::string(board_program), "[boards] done");
    const auto lines = run_as("3",
                              "KILLS, LEVEL, READ = 50, 2, true\n"
                              "EXPECTED = \"One=2:40,Three=1:50,Two=3:30\"\n" +
                                  std::string(board_program),
                              "[boards] done");
    int not_found = 0;
    for (const auto& line : lines)
        not_found += line.channel == "ERR" &&
                     line.text == "zq::SteamLBHandler::on_find_leaderboard_callback : current "
                                  "leaderboard_name(nowhere), stat name(wins) not found";
    EXPECT_EQ(not_found, 1);
}

TEST_F(SteamStatsGame, WithoutARootEveryMethodAnswersEmpty) {
    // A file where the root's folder should be: the layer cannot start.
    std::filesystem::create_directories(root / "blocked");
    std::ofstream(root / "blocked" / "kvl-steam") << "not a folder";
    environment = {{"KVL_STEAM_ROOT", (root / "blocked" / "kvl-steam").string()}};
    write_main("FIRST = " + id_text(1) + "\n" + rootless_program);
    auto run = start(game_arguments(), "rootless");
    GameConsole console;
    connect(console);
    ASSERT_TRUE(console.wait_for("INF", "[rootless] done")) << output(run) << errors(run) << console.transcript();
    console.read_to_end();
    EXPECT_EQ(wait_status(run), 0) << output(run) << errors(run);
    const struct {
        const char* line;
        int times;
    } expected[] = {
        {"zq::SteamSAHandler::set_stat, Steam handle is invalid", 2}, // set_stat, then set_stats's one entry
        {"zq::SteamSAHandler::get_stat, Steam handle is invalid", 1},
        {"zq::SteamSAHandler::set_achievement, Steam handle is invalid", 1},
        {"zq::SteamSAHandler::has_achievement, Steam handle is invalid", 1},
        {"zq::SteamSAHandler::refresh_concurrent_users, Steam handle is invalid", 1},
        {"zq::SteamUserSAViewer::refresh, Steam handle is invalid", 1},
        {"zq::SteamLBHandler::synchronize_to_steam : leaderboards not loaded", 1},
    };
    for (const auto& e : expected)
        EXPECT_EQ(console.count("ERR", e.line), e.times) << e.line << "\n" << console.transcript();
}

} // namespace
