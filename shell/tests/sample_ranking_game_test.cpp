// The sample's ranking board through the real executable: in frame 300 the
// sample posts how many crates were pushed from their places to the board
// "crates_pushed" and, since no ranking service stands behind the board, by
// HTTP to the address the board's entry names. The test's own server on
// 127.0.0.1 takes the post; the count is the test's, from the units the
// sample logs in frame 300 and the level's places, after the test pushed a
// crate off the stack. Each run ends when the post's answer reached the
// sample.
#include "sample_crate_push.h"
#include "sample_world_run.h"

#include "engine/application/tests/network/http/http_test_server.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace sample_ranking_test {

using kvl_test::HttpTestServer;
using sample_crate_push::push_a_crate_off;
using sample_world_test::Pose;
using sample_world_test::SampleWorld;
using sample_world_test::line_of;
using sample_world_test::poses;
using sample_world_test::pushed_count;
namespace fs = std::filesystem;

const std::string quit_when_answered = R"lua(
local sample_ranking = require("sample_ranking")
local ranking_update = update
function update(time, delta)
    ranking_update(time, delta)
    if sample_ranking.answer ~= nil then Application:quit() end
end
)lua";

class SampleRanking : public SampleWorld {
protected:
    // Points the board's entry at the address.
    void set_board_address(const std::string& address) {
        std::string boards = read_file(game / "data/settings/scoreboards.xml");
        const std::string committed = "address=\"127.0.0.1:8087\"";
        const size_t at = boards.find(committed);
        ASSERT_NE(at, std::string::npos) << boards;
        boards.replace(at, committed.size(), "address=\"" + address + "\"");
        write_game_file("data/settings/scoreboards.xml", boards);
    }
};

TEST_F(SampleRanking, TheCountOfPushedCratesIsPostedToTheBoardsAddress) {
    HttpTestServer server(HttpTestServer::Mode::answer, "HTTP/1.0 201 Created\r\nContent-Length: 0\r\n\r\n");
    set_board_address(server.address());
    run_sample(3000, "ranking", quit_when_answered + push_a_crate_off);
    EXPECT_GE(console->index_of("INF", "[test] pushed crate_10"), 0) << last_output;
    const std::vector<Pose> units = poses(*console, 300, "unit");
    ASSERT_EQ(units.size(), 13u) << last_output;
    // The board gets the count the display showed when the post went.
    const int count = pushed_count(*console, line_of(*console, "[ranking] crates_pushed "));
    EXPECT_GE(count, 1) << last_output;
    const std::string body = "score=" + std::to_string(count);
    EXPECT_EQ(server.request(), "POST /boards/crates_pushed HTTP/1.0\r\nContent-Length: " +
                                    std::to_string(body.size()) +
                                    "\r\nContent-Type: application/x-www-form-urlencoded\r\n\r\n" + body);
    EXPECT_GE(console->index_of("INF", "[NPScoreRanking] Initialized with data\\settings\\scoreboards.xml"), 0)
        << last_output;
    EXPECT_GE(console->index_of("INF", "[ranking] crates_pushed " + std::to_string(count) +
                                           ", kept by the board: false"),
              0)
        << last_output;
    EXPECT_GE(console->index_of("INF", "[ranking] crates_pushed posted: HTTP/1.0 201 Created"), 0) << last_output;
}

TEST_F(SampleRanking, APostNoServerTakesIsReportedAndTheGameGoesOn) {
    set_board_address("127.0.0.1:" + std::to_string(kvl_test::unused_local_port()));
    run_sample(3000, "refused", quit_when_answered);
    EXPECT_GE(console->index_of("INF", "[ranking] crates_pushed not posted: Connection refused"), 0) << last_output;
    // The save of frame 300 went on after the post.
    EXPECT_GE(console->index_of("INF", "[world] load asked true"), 0) << last_output;
}

} // namespace sample_ranking_test
