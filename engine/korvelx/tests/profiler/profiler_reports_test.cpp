#include "korvelx/utility/profiler/profiler.h"
#include "../threads/log_capture.h"
#include "synthetic_frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <thread>

namespace {

using kvl::Profiler;
using kvl::ProfilerThreadContext;
using kvl_test::kMs;
using kvl_test::SyntheticFrame;

std::string pad(const std::string& text, size_t width) {
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}
std::string right(const std::string& text, size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}
// One row of the call-tree table.
std::string tree_row(int indent, const std::string& name, const std::string& calls, const std::string& percent) {
    return std::string(indent, ' ') + pad(name, 50 - indent) + right(calls, 7) + right(percent, 9);
}
bool has_line(const std::string& text, const std::string& line) {
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        if (l == line)
            return true;
    return false;
}

class ProfilerReportTest : public ::testing::Test {
protected:
    ProfilerThreadContext& own() { return profiler->thread_context(profiler->main_thread_id()); }

    std::unique_ptr<Profiler> profiler{new Profiler()};
};

// a (2 ms) calls b (1 ms) twice.
SyntheticFrame a_calls_b_twice() {
    SyntheticFrame f;
    const int32_t a = f.start("a", 0);
    const int32_t b1 = f.start("b", 0);
    f.stop(b1, 1 * kMs);
    const int32_t b2 = f.start("b", 1 * kMs);
    f.stop(b2, 2 * kMs);
    f.stop(a, 2 * kMs);
    return f;
}

TEST_F(ProfilerReportTest, CallTreeTableAfterSmoothedFrames) {
    ProfilerThreadContext context(1);
    context.steps_since_report_request = 0;
    const SyntheticFrame frame = a_calls_b_twice();
    for (int i = 0; i < 5; ++i) {
        frame.load_into(context, 0, 16 * kMs);
        profiler->accumulate_call_tree(context);
    }
    const auto& nodes = context.call_tree.nodes();
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_NEAR(context.call_tree.calls_per_frame(1), 1.0f, 1e-5f);
    EXPECT_NEAR(context.call_tree.calls_per_frame(2), 2.0f, 1e-5f);

    std::ostringstream out;
    context.report.write(out);
    const std::string text = out.str();
    EXPECT_EQ(text.substr(0, text.find('\n')), "Counter" + std::string(44, ' ') + "Calls   % 60 fps");
    EXPECT_TRUE(has_line(text, "-------------------------------------------------- ------  ----------"));
    EXPECT_TRUE(has_line(text, tree_row(0, "a", "1.0", "12.0"))) << text;
    EXPECT_TRUE(has_line(text, tree_row(2, "b", "2.0", "12.0"))) << text;
}

TEST_F(ProfilerReportTest, TreeGrowsOnlyForTenStepsAfterARequest) {
    ProfilerThreadContext context(1);
    EXPECT_EQ(context.steps_since_report_request, 1000);
    const SyntheticFrame frame = a_calls_b_twice();
    frame.load_into(context, 0, 16 * kMs);
    profiler->accumulate_call_tree(context);
    EXPECT_EQ(context.call_tree.nodes().size(), 1u);
    context.steps_since_report_request = 0;
    for (int i = 0; i < 12; ++i) {
        frame.load_into(context, 0, 16 * kMs);
        profiler->accumulate_call_tree(context);
    }
    EXPECT_NEAR(context.call_tree.weight_a(), (1.0 - std::pow(0.99, 10.0)) / 0.01, 1e-4);
}

TEST_F(ProfilerReportTest, HiddenAndUnreportedLines) {
    ProfilerThreadContext context(1);
    context.steps_since_report_request = 0;
    SyntheticFrame f;
    const int32_t p = f.start("parent", 0);
    const int32_t big = f.start("big", 0);
    f.stop(big, 3 * kMs);
    const int32_t s1 = f.start("small1", 3 * kMs);
    f.stop(s1, 4 * kMs);
    const int32_t s2 = f.start("small2", 4 * kMs);
    f.stop(s2, 5 * kMs);
    f.stop(p, 10 * kMs);
    f.load_into(context, 0, 16 * kMs);
    profiler->accumulate_call_tree(context);
    std::ostringstream out;
    context.report.write(out);
    const std::string text = out.str();
    EXPECT_TRUE(has_line(text, tree_row(0, "parent", "1.0", "60.0"))) << text;
    EXPECT_TRUE(has_line(text, tree_row(2, "big", "1.0", "18.0"))) << text;
    EXPECT_TRUE(has_line(text, "  " + pad("(hidden)", 48) + right("1.0", 7) + right("12.0", 9))) << text;
    EXPECT_TRUE(has_line(text, "  " + pad("(unreported)", 48) + right("1.0", 7) + right("30.0", 9))) << text;
    EXPECT_EQ(text.find("small1"), std::string::npos);
}

TEST_F(ProfilerReportTest, UnbalancedStopIsSkippedAndLoggedOnce) {
    kvl::LogCapture capture;
    ProfilerThreadContext context(1);
    context.steps_since_report_request = 0;
    SyntheticFrame f;
    f.stop(-1, 0);
    const int32_t a = f.start("a", 0);
    f.stop(a, 2 * kMs);
    f.stop(-1, 3 * kMs);
    for (int i = 0; i < 2; ++i) {
        f.load_into(context, 0, 16 * kMs);
        EXPECT_NO_THROW(profiler->accumulate_call_tree(context));
    }
    EXPECT_EQ(context.call_tree.nodes().size(), 2u);
    int warnings = 0;
    for (const auto& line : capture.lines())
        warnings += line.channel == "WRN" && line.text.find("[Profiler]") != std::string::npos;
    EXPECT_EQ(warnings, 1);
}

TEST_F(ProfilerReportTest, ReportRequestedAfterLongSilenceStartsFromAnEmptyTree) {
    ProfilerThreadContext& context = own();
    const SyntheticFrame frame = a_calls_b_twice();
    profiler->profiler_report(0);
    frame.load_into(context, 0, 16 * kMs);
    profiler->accumulate_call_tree(context);
    EXPECT_NE(profiler->profiler_report(0).find("a "), std::string::npos);
    for (int i = 0; i < 101; ++i) {
        context.events.clear();
        profiler->accumulate_call_tree(context);
    }
    EXPECT_EQ(profiler->profiler_report(0).find("a "), std::string::npos);
    EXPECT_EQ(profiler->profiler_report(5), "");
}

TEST_F(ProfilerReportTest, LongFrameLines) {
    kvl_test::LogLines log;
    ProfilerThreadContext context(1);
    SyntheticFrame f;
    const int32_t load = f.start("load", 0, "level.xml");
    const int32_t parse = f.start("parse", 10 * kMs, "data.xml");
    f.stop(parse, 160 * kMs);
    f.stop(load, 200 * kMs);
    f.load_into(context, 0, 90 * kMs);
    profiler->report_long_frame(context);
    const std::string load_line = "INF   0.200 s " + std::string(20, ' ') + "load    level.xml";
    const std::string parse_line = "INF       0.150 s " + std::string(20, ' ') + "parse    data.xml";
    EXPECT_EQ(log.find(load_line), -1); // 0.09 s is no long frame
    f.load_into(context, 0, 250 * kMs);
    profiler->report_long_frame(context);
    const int at = log.find(load_line);
    EXPECT_GE(at, 0);
    EXPECT_EQ(log.find(parse_line), at + 1);
    EXPECT_EQ(log.find("INF     0.050 s " + std::string(20, ' ') + "(unreported)"), -1);
}

TEST_F(ProfilerReportTest, LongFrameNestedDeeperThan25LevelsKeepsTheDeepestIndent) {
    kvl::LogCapture capture;
    ProfilerThreadContext context(1);
    SyntheticFrame f;
    std::vector<int32_t> open;
    for (int depth = 0; depth < 30; ++depth)
        open.push_back(f.start("deep", depth * kMs));
    for (int depth = 29; depth >= 0; --depth)
        f.stop(open[depth], (1000 - depth) * kMs);
    f.stop(-1, 1001 * kMs);
    f.load_into(context, 0, 1100 * kMs);
    EXPECT_NO_THROW(profiler->report_long_frame(context));
    size_t calls = 0, widest = 0, warnings = 0;
    for (const auto& line : capture.lines()) {
        if (line.channel == "INF" && line.text.find("deep") != std::string::npos) {
            ++calls;
            widest = std::max(widest, line.text.find_first_not_of(' '));
        }
        warnings += line.channel == "WRN";
    }
    EXPECT_EQ(calls, 30u);
    EXPECT_LT(widest, 100u);
    EXPECT_EQ(warnings, 2u); // one for the depth, one for the unbalanced STOP
}

TEST_F(ProfilerReportTest, CountersCountTheLatestFrameOfTheirName) {
    EXPECT_EQ(profiler->counter_calls("work"), 0);
    for (int calls : {3, 2}) {
        for (int i = 0; i < calls; ++i)
            profiler->stop(profiler->start("work", ""));
        profiler->next_frame(false);
    }
    // The first frame turned the request into a counter; each shows its latest frame.
    EXPECT_EQ(profiler->counter_calls("work"), 2);
    EXPECT_GE(profiler->counter_time("work"), 0.0f);

    profiler->add_reported_counter("work");
    const std::string report = profiler->counter_report();
    EXPECT_EQ(report.substr(0, report.find('\n')), "Counter" + std::string(34, ' ') + "Calls   % 60 fps");
    EXPECT_TRUE(has_line(report, "---------------------------------------- ------  ----------"));
    EXPECT_EQ(report.find(pad("work", 40) + right("2.0", 7)), report.find("work")) << report;

    for (int i = 0; i < 11; ++i)
        profiler->next_frame(false);
    EXPECT_EQ(profiler->counter_calls("work"), 0); // not asked for during 10 steps: gone
}

TEST_F(ProfilerReportTest, UnknownCounterIsReportedAfterTenStepsPerThreadAndDropped) {
    std::thread([this] { profiler->next_frame(false); }).join();
    ASSERT_EQ(profiler->context_count(), 2u);
    kvl::LogCapture capture;
    auto not_found_lines = [&capture] {
        int n = 0;
        for (const auto& line : capture.lines())
            n += line.channel == "ERR" && line.text.find("[Profiler] Counter not found never") == 0;
        return n;
    };
    profiler->counter_calls("never");
    for (int i = 0; i < 19; ++i)
        profiler->next_frame(false);
    EXPECT_EQ(not_found_lines(), 0);
    profiler->next_frame(false);
    EXPECT_EQ(not_found_lines(), 1);
    for (int i = 20; i < 25; ++i)
        profiler->next_frame(false);
    // Dropped after step 21, so asking again makes a new request that reports again.
    profiler->counter_calls("never");
    for (int i = 0; i < 20; ++i)
        profiler->next_frame(false);
    EXPECT_EQ(not_found_lines(), 2);
}

TEST_F(ProfilerReportTest, DumpFileParsesBack) {
    std::random_device random;
    const auto file = std::filesystem::path(::testing::TempDir()) /
                      ("kvl_profiler_dump_" + std::to_string(random()) + std::to_string(random()) + ".txt");
    kvl_test::LogLines log;
    profiler->dump_frames(2, file.string());
    const int32_t a = profiler->start("a", "obj");
    profiler->stop(profiler->start("b", ""));
    profiler->stop(a);
    profiler->start("unclosed", "");
    profiler->next_frame(false);
    profiler->next_frame(false);
    EXPECT_GE(log.find("INF Frames to dump: 1"), 0);
    EXPECT_GE(log.find("INF Frames to dump: 0"), 0);
    EXPECT_GE(log.find("INF Saving dump to " + file.string()), 0);

    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "FREQUENCY\t1000000000");
    std::getline(in, line);
    EXPECT_EQ(line, "");
    std::getline(in, line);
    EXPECT_EQ(line, "TYPE\tNAME\tOBJECT\tDATA\tRDTSC\tTIME\tELAPSED\tTHREAD\tCORE");
    struct Row {
        std::string type, name, object, data;
        int64_t stamp, time, elapsed;
        uint32_t thread, core;
    };
    std::vector<Row> rows;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Row r;
        std::getline(fields, r.type, '\t');
        std::getline(fields, r.name, '\t');
        std::getline(fields, r.object, '\t');
        std::getline(fields, r.data, '\t');
        fields >> r.stamp >> r.time >> r.elapsed >> r.thread >> r.core;
        ASSERT_FALSE(fields.fail()) << line;
        rows.push_back(r);
    }
    ASSERT_EQ(rows.size(), 4u);
    const char* types[] = {"START", "START", "STOP", "STOP"};
    const char* names[] = {"a", "b", "b", "a"};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(rows[i].type, types[i]);
        EXPECT_EQ(rows[i].name, names[i]);
        EXPECT_EQ(rows[i].data, "0");
        EXPECT_EQ(rows[i].thread, profiler->main_thread_id());
    }
    EXPECT_EQ(rows[0].object, "obj");
    EXPECT_EQ(rows[0].elapsed, rows[3].time - rows[0].time);
    EXPECT_EQ(rows[1].elapsed, rows[2].time - rows[1].time);
    EXPECT_EQ(rows[1].core, 2147483648u);
    std::filesystem::remove(file);
}

TEST_F(ProfilerReportTest, DelayedReportIsWrittenWhenTheCountdownEnds) {
    kvl::LogCapture capture;
    profiler->request_report(0, 2);
    profiler->next_frame(false);
    auto report_lines = [&capture] {
        int n = 0;
        for (const auto& line : capture.lines())
            n += line.channel == "INF" && line.text.rfind("Counter", 0) == 0;
        return n;
    };
    EXPECT_EQ(report_lines(), 0);
    profiler->next_frame(false);
    EXPECT_EQ(report_lines(), 1);
    profiler->next_frame(false);
    EXPECT_EQ(report_lines(), 1);
}

} // namespace
