#include "korvelx/utility/log.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Channels are usable from other static initialisers.
const bool g_logged_in_static_init = [] {
    kvl::log_inf << "[Test] static initialiser" << std::endl;
    return kvl::log_inf.good();
}();

std::vector<std::string> texts(const kvl::LogCapture& capture, const std::string& channel = "TST") {
    std::vector<std::string> result;
    for (const auto& line : capture.lines())
        if (line.channel == channel)
            result.push_back(line.text);
    return result;
}

struct CutCase {
    const char* name;
    std::function<void(kvl::DebugStream&)> write;
    std::vector<std::string> expected;
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class LineCutting : public ::testing::TestWithParam<CutCase> {};

TEST_P(LineCutting, HandsOnExpectedLines) {
    kvl::LogCapture capture;
    kvl::DebugStream stream("TST", nullptr);
    GetParam().write(stream);
    EXPECT_EQ(texts(capture), GetParam().expected);
}

const std::string k1022(1022, 'x');

INSTANTIATE_TEST_SUITE_P(
    DebugBuf, LineCutting,
    ::testing::Values(
        CutCase{"FlushHandsOnPendingThenEmptyLine",
                [](kvl::DebugStream& s) { s << "abc" << std::flush << std::flush; },
                {"abc", ""}},
        CutCase{"UsualIdiomHandsOnLineOnce",
                [](kvl::DebugStream& s) { s << "[Tag] text" << std::endl; },
                {"[Tag] text\n"}},
        CutCase{"TextAfterLineBreakStaysPending",
                [](kvl::DebugStream& s) { s << "abc\ndef"; },
                {"abc\n"}},
        CutCase{"PendingTextGoesOutAtFlush",
                [](kvl::DebugStream& s) { s << "abc\ndef" << std::flush; },
                {"abc\n", "def"}},
        CutCase{"LongTextCutAt1023",
                [](kvl::DebugStream& s) { s << std::string(2000, 'a'); },
                {std::string(1023, 'a')}},
        CutCase{"RestOfLongTextStaysPending",
                [](kvl::DebugStream& s) { s << std::string(2000, 'a') << std::flush; },
                {std::string(1023, 'a'), std::string(977, 'a')}},
        CutCase{"LineBreakStringAtFullAreaAddsEmptyLine",
                [](kvl::DebugStream& s) { s << k1022 << "\n"; },
                {k1022 + "\n", ""}},
        CutCase{"LineBreakPutAtFullAreaHandsOnOneLine",
                [](kvl::DebugStream& s) { s << k1022; s.put('\n'); },
                {k1022 + "\n"}},
        CutCase{"SinglePutsAreNotCheckedForLineBreaks",
                [](kvl::DebugStream& s) { s.put('a').put('\n').put('b') << std::flush; },
                {"a\nb"}},
        CutCase{"FullAreaCutsAtLastLineBreakAndKeepsRest",
                [](kvl::DebugStream& s) {
                    s << std::string(1000, 'a');
                    s.put('\n');
                    s << std::string(21, 'b') << "c" << std::flush;
                },
                {std::string(1000, 'a') + "\n", std::string(21, 'b') + "c"}},
        CutCase{"ZeroByteEndsTheLine",
                [](kvl::DebugStream& s) { s.write("ab\0cd\n", 6); },
                {"ab"}},
        CutCase{"SetbufZeroMakesUnbuffered",
                [](kvl::DebugStream& s) { s.rdbuf()->pubsetbuf(nullptr, 0); s << "ab\n" << std::flush; },
                {"", "a", "b", "\n"}}, // setbuf flushes first
        CutCase{"SetbufOneMakesUnbuffered",
                [](kvl::DebugStream& s) {
                    char one[1];
                    s << "xy";
                    s.rdbuf()->pubsetbuf(one, 1); // pending text goes out first
                    s << "ab";
                    s.put('\0');
                },
                {"xy", "a", "b", ""}},
        CutCase{"SmallSetbufLeavesTwoBytesHeldBack",
                [](kvl::DebugStream& s) {
                    static char area[5];
                    s.rdbuf()->pubsetbuf(area, sizeof area);
                    s << "abcdefg";
                },
                {"", "abcd"}}),
    [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

TEST(DebugStream, TargetStreamGetsLinesAndCaptureDoesNot) {
    kvl::LogCapture capture;
    std::ostringstream target;
    kvl::DebugStream stream("TGT", &target);
    stream << "one" << std::endl << "two";
    EXPECT_EQ(target.str(), "one\n");
    EXPECT_TRUE(capture.lines().empty());
}

TEST(DebugStream, ReadingGetsEndOfFile) {
    kvl::DebugStream stream("TST", nullptr);
    EXPECT_EQ(stream.get(), std::char_traits<char>::eof());
}

std::vector<std::pair<std::string, std::string>> g_sink_lines;
void record_sink(const std::string& channel, const std::string& line) { g_sink_lines.emplace_back(channel, line); }

TEST(LogChannels, FiveChannelsReachSinkUntilCleared) {
    ASSERT_TRUE(g_logged_in_static_init);
    g_sink_lines.clear();
    kvl::set_console_line_sink(&record_sink);
    kvl::log_inf << "i" << std::endl;
    kvl::log_ech << "e" << std::endl;
    kvl::log_wrn << "w" << std::endl;
    kvl::log_err << "r" << std::endl;
    kvl::log_nul << "n" << std::endl;
    kvl::set_console_line_sink(nullptr);
    kvl::log_wrn << "dropped" << std::endl;
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"INF", "i\n"}, {"ECH", "e\n"}, {"WRN", "w\n"}, {"ERR", "r\n"}, {"NUL", "n\n"}};
    EXPECT_EQ(g_sink_lines, expected);
}

TEST(LogChannels, WritingWithoutSinkOrTargetHasNoEffect) {
    kvl::log_err << "[Test] nobody listens" << std::endl;
    EXPECT_TRUE(kvl::log_err.good());
}

TEST(LogCapture, SeesChannelLinesOnlyWhileAlive) {
    kvl::log_wrn << "[Test] before" << std::endl;
    {
        kvl::LogCapture capture;
        kvl::log_wrn << "[Test] during" << std::endl;
        EXPECT_TRUE(capture.contains("WRN", "[Test] during"));
        EXPECT_FALSE(capture.contains("WRN", "[Test] before"));
        EXPECT_FALSE(capture.contains("ERR", "[Test] during"));
        capture.clear();
        EXPECT_TRUE(capture.lines().empty());
    }
    kvl::LogCapture later;
    EXPECT_TRUE(later.lines().empty());
}

// Whole lines written with one insertion each arrive intact, whatever the
// threads' interleaving.
TEST(LogChannels, WholeLinesFromManyThreadsArriveIntact) {
    constexpr int thread_count = 8;
    constexpr int lines_per_thread = 400;
    kvl::LogCapture capture;
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < lines_per_thread; ++i)
                kvl::log_inf << ("[T" + std::to_string(t) + "] line " + std::to_string(i) + " " +
                                 std::string(static_cast<std::size_t>(i % 50), '.') + "\n");
        });
    }
    for (auto& thread : threads)
        thread.join();

    std::map<int, int> next_line;
    for (const std::string& line : texts(capture, "INF")) {
        int t = -1;
        int i = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "[T%d] line %d ", &t, &i), 2) << line;
        ASSERT_EQ(line, "[T" + std::to_string(t) + "] line " + std::to_string(i) + " " +
                            std::string(static_cast<std::size_t>(i % 50), '.') + "\n");
        EXPECT_EQ(i, next_line[t]++) << "thread " << t;
    }
    ASSERT_EQ(next_line.size(), static_cast<std::size_t>(thread_count));
    for (const auto& [t, count] : next_line)
        EXPECT_EQ(count, lines_per_thread) << "thread " << t;
}

// The usual idiom is several operations, so lines of concurrent writers may
// mix; but no character is lost, duplicated or torn by the single-character path.
TEST(LogChannels, ConcurrentIdiomLosesNoCharacters) {
    constexpr int thread_count = 6;
    constexpr int lines_per_thread = 300;
    kvl::LogCapture capture;
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t) {
        threads.emplace_back([t] {
            const char letter = static_cast<char>('a' + t);
            for (int i = 0; i < lines_per_thread; ++i) {
                kvl::log_ech << std::string(3, letter);
                kvl::log_ech.put(letter);
                kvl::log_ech << std::endl;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    kvl::log_ech << std::flush;

    std::map<char, int> counts;
    for (const std::string& line : texts(capture, "ECH"))
        for (char c : line)
            ++counts[c];
    EXPECT_EQ(counts['\n'], thread_count * lines_per_thread);
    for (int t = 0; t < thread_count; ++t)
        EXPECT_EQ(counts[static_cast<char>('a' + t)], 4 * lines_per_thread);
}

TEST(DebugChannel, RegistersAndClearsSingleton) {
    EXPECT_EQ(kvl::DebugChannel::instance(), nullptr);
    auto* first = new kvl::DebugChannel("XCMD");
    EXPECT_EQ(kvl::DebugChannel::instance(), first);
    {
        kvl::DebugChannel second("XCMD");
        EXPECT_EQ(kvl::DebugChannel::instance(), &second);
        // Destroying an object that is no longer the instance leaves the pointer alone.
        delete first;
        EXPECT_EQ(kvl::DebugChannel::instance(), &second);
    }
    EXPECT_EQ(kvl::DebugChannel::instance(), nullptr);
}

} // namespace
