// Ranking boards declared by a game's "scoreboards.xml", read when the game
// starts, and what scripts get from them.
#include "../../application/application_fixture.h"

#include "network/scoreboards/score_boards.h"

#include "korvelx/utility/log.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class ScoreBoardsTest : public kvl_test::ApplicationFixture {
protected:
    bool log_contains(const std::string& text) const {
        for (const kvl::LogCapture::Line& line : log.lines())
            if (line.text.find(text) != std::string::npos)
                return true;
        return false;
    }
    kvl::LogCapture log;
    void start_with(const std::string& scoreboards) {
        write_start("data/settings/scoreboards.xml", scoreboards);
        start_idle_game();
    }
};

TEST_F(ScoreBoardsTest, TemplatesAndBoardsAreDeclaredInFileOrder) {
    start_with(R"(<scoreboard>
        <template name="early"><field name="who" type="string"/><f name="points" type="int"/>
            <x name="level" type="byte"/><y name="clip" type="attachment"/><z name="odd" type="short"/></template>
        <scoreboards>
            <board name="best" template="early" ps3id="12"/>
            <board name="later" template="late"/>
            <anything name="plain"/>
        </scoreboards>
        <template name="late"><field name="time" type="float"/></template>
    </scoreboard>)");
    ASSERT_FALSE(HasFatalFailure());
    const ScoreBoardTemplate* early = ScoreBoardManager::find_template(kvl::idstring("early"));
    ASSERT_NE(early, nullptr);
    // 32 + 4 + 1; attachments and unknown types take no room but are listed.
    EXPECT_EQ(early->data_size, 37);
    EXPECT_EQ(early->fields, (std::vector<std::string>{"who", "points", "level", "clip", "odd"}));

    const ScoreBoardDescription* best = ScoreBoardManager::find_board(kvl::idstring("best"));
    ASSERT_NE(best, nullptr);
    EXPECT_EQ(best->board_template, early);
    EXPECT_EQ(best->platform_board_id, 12);
    // The template came after the boards: not found when they were read.
    const ScoreBoardDescription* later = ScoreBoardManager::find_board(kvl::idstring("later"));
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(later->board_template, nullptr);
    EXPECT_EQ(later->platform_board_id, -1);
    EXPECT_NE(ScoreBoardManager::find_board(kvl::idstring("plain")), nullptr);
    EXPECT_TRUE(log.contains("INF", "[NPScoreRanking] Initialized with data\\settings\\scoreboards.xml"));
}

TEST_F(ScoreBoardsTest, ScriptsGetNewBoardsWithFixedAnswers) {
    start_with(R"(<scoreboard><template name="t"/><scoreboards><b name="best" template="t"/>
        <b name="other"/></scoreboards></scoreboard>)");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(run("return ScoreBoard:board('missing')"), "nil");
    EXPECT_EQ(run("return ScoreBoard:board(nil)"), "nil");
    EXPECT_EQ(run(R"(
        local a, b = ScoreBoard:board('best'), ScoreBoard:board('best')
        assert(rawequal(a, b) == false, 'a new object each call')
        assert(a == b, 'one board')
        assert(a ~= ScoreBoard:board('other'), 'two boards')
        assert(a:set_post({score = 10}, 1) == false and a:set_post(5) == false, 'set_post')
        assert(select('#', a:posts_by_npid(1, 2)) == 0, 'posts_by_npid answers nothing')
        assert(select('#', a:size()) == 1 and a:size() == nil, 'size')
        assert(a:posts(1, 10, nil) == nil and a:estimate_rank(3) == nil, 'posts and rank')
        local e = ScoreBoard:get_error()
        assert(e.error == '', 'error text')
        return tostring(a):match('^%[ScriptRankingBoard') ~= nil)"),
              "true");
}

TEST_F(ScoreBoardsTest, AnUnreadableFileDeclaresNothingAndSaysNothing) {
    start_with("<scoreboard><template name=");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(run("return ScoreBoard:board('best')"), "nil");
    EXPECT_FALSE(log_contains("NPScoreRanking"));
}

TEST_F(ScoreBoardsTest, AGameWithoutTheFileSaysNothingAboutIt) {
    start_idle_game();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(log_contains("scoreboards"));
    EXPECT_EQ(run("return ScoreBoard:board('best')"), "nil");
}

} // namespace
