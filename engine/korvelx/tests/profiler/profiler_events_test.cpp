#include "korvelx/utility/profiler/profiler.h"
#include "../threads/log_capture.h"
#include "synthetic_frame.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

using kvl::Profiler;
using kvl::ProfilerEvent;
using kvl::ProfilerThreadContext;

class ProfilerTest : public ::testing::Test {
protected:
    std::vector<ProfilerEvent>& events() { return own().events; }
    ProfilerThreadContext& own() { return profiler->thread_context(profiler->main_thread_id()); }

    std::unique_ptr<Profiler> profiler{new Profiler()};
};

TEST_F(ProfilerTest, IsTheSingletonAndRecordsOnTheConstructingThread) {
    EXPECT_EQ(Profiler::instance(), profiler.get());
    EXPECT_EQ(profiler->context_count(), 1u);
    const int32_t a = profiler->start("a", "object");
    EXPECT_EQ(Profiler::event_index(a), 0);
    profiler->stop(a);
    ASSERT_EQ(events().size(), 2u);
    EXPECT_EQ(events()[0].kind, kvl::PROFILER_START);
    EXPECT_STREQ(events()[0].name, "a");
    EXPECT_STREQ(events()[0].object, "object");
    EXPECT_NE(events()[0].time, 0);
    EXPECT_NE(events()[0].core, ProfilerEvent::NO_CORE);
    EXPECT_EQ(events()[0].thread, profiler->main_thread_id());
    EXPECT_EQ(events()[1].kind, kvl::PROFILER_STOP);
    EXPECT_EQ(events()[1].link, 0);
    EXPECT_EQ(events()[1].name, nullptr);
    EXPECT_NE(events()[1].time, 0); // the STOP of the frame's first event is sampled
}

TEST_F(ProfilerTest, SamplesTheCounterEvery51Events) {
    for (int i = 0; i < 120; ++i)
        profiler->start("e", "");
    for (int i = 0; i < 120; ++i) {
        const bool sampled = i == 0 || i == 51 || i == 102;
        EXPECT_EQ(events()[i].time != 0, sampled) << i;
        EXPECT_EQ(events()[i].core != ProfilerEvent::NO_CORE, sampled) << i;
    }
}

TEST_F(ProfilerTest, FinishingInterpolatesPairsAndFallsBackToEvenSpacing) {
    struct Case {
        std::vector<int64_t> stamps;
        std::vector<int64_t> times; // 0: not sampled
        std::vector<int64_t> expected;
    };
    const std::vector<Case> cases = {
        {{100, 110, 130, 200}, {1000, 0, 0, 2000}, {1000, 1100, 1300, 2000}},
        // Stamps ran backwards in the stretch: evenly spaced.
        {{100, 90, 130, 200}, {1000, 0, 0, 1900}, {1000, 1300, 1600, 1900}},
        // The last event unsampled: the frame end stands in.
        {{100, 150, 200}, {1000, 0, 0}, {1000, 3000, 5000}},
    };
    for (const Case& c : cases) {
        ProfilerThreadContext context(1);
        for (size_t i = 0; i < c.stamps.size(); ++i) {
            ProfilerEvent e;
            e.stamp = c.stamps[i];
            e.time = c.times[i];
            context.events.push_back(e);
        }
        context.frame_start = 500;
        context.frame_end = 5000;
        profiler->finish_events(context);
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ(context.events[i].time, c.expected[i]) << i;
        EXPECT_TRUE(context.finished);
    }

    kvl_test::SyntheticFrame frame;
    const int32_t a = frame.start("a", 10);
    const int32_t b = frame.start("b", 20);
    frame.stop(b, 50);
    frame.stop(a, 70);
    ProfilerThreadContext context(1);
    frame.load_into(context, 0, 100);
    profiler->finish_events(context);
    EXPECT_EQ(context.events[0].link, 3);
    EXPECT_EQ(context.events[0].elapsed, 60);
    EXPECT_EQ(context.events[1].link, 2);
    EXPECT_EQ(context.events[1].elapsed, 30);
    EXPECT_STREQ(context.events[2].name, "b");
    EXPECT_STREQ(context.events[3].name, "a");
}

TEST_F(ProfilerTest, ThreadRecordsOnlyAfterItsFirstFrameStep) {
    std::thread worker([this] {
        const int32_t before = profiler->start("w", "");
        EXPECT_EQ(before, -1);
        profiler->stop(before);
        profiler->next_frame(true); // registers only
        EXPECT_EQ(profiler->start("w", ""), 0);
    });
    worker.join();
    EXPECT_EQ(profiler->context_count(), 2u);
}

TEST_F(ProfilerTest, PausedOrDisabledRecordsNoStartButStillItsStop) {
    const int32_t open = profiler->start("open", "");
    profiler->pause();
    EXPECT_EQ(profiler->start("x", ""), -1);
    profiler->stop(open);
    profiler->resume();
    profiler->set_disabled(true);
    EXPECT_EQ(profiler->start("x", ""), -1);
    profiler->set_disabled(false);
    EXPECT_EQ(events().size(), 2u);
}

TEST_F(ProfilerTest, OverflowStopsStartsAndIsReportedOncePerFrame) {
    kvl_test::LogLines log;
    for (int i = 0; i < 200001; ++i)
        ASSERT_GE(profiler->start("e", ""), 0);
    EXPECT_EQ(profiler->start("e", ""), -1);
    EXPECT_EQ(profiler->start("e", ""), -1);
    const std::string line = "INF [Profiler] More than 200000 events -- profiling disabled.";
    EXPECT_GE(log.find(line), 0);
    int lines = 0;
    kvl::LogCapture all;
    profiler->start("e", "");
    for (const auto& l : all.lines())
        lines += l.text.find("More than") != std::string::npos;
    EXPECT_EQ(lines, 0);
    profiler->next_frame(false);
    EXPECT_EQ(Profiler::event_index(profiler->start("e", "")), 0);
}

TEST_F(ProfilerTest, OnlyTheInnermostStepIsEnded) {
    profiler->step(1, "one");
    profiler->step(2, "two");
    profiler->step(1, "one again");
    EXPECT_EQ(own().step_stack.size(), 3u);
    EXPECT_EQ(events().size(), 3u);
    profiler->step(1, "one more");
    EXPECT_EQ(own().step_stack.size(), 3u);
    ASSERT_EQ(events().size(), 5u);
    EXPECT_EQ(events()[3].kind, kvl::PROFILER_STOP);
    EXPECT_EQ(events()[3].link, 2);
}

TEST_F(ProfilerTest, StopFromAnEarlierFrameIsNeverPaired) {
    const int32_t old = profiler->start("old", "");
    profiler->step(7, "frame");
    profiler->next_frame(false);

    const int32_t current = profiler->start("current", "");
    EXPECT_EQ(Profiler::event_index(current), Profiler::event_index(old));
    profiler->stop(old);
    profiler->step(7, "frame"); // the open step's START lies in the last frame
    ASSERT_EQ(events().size(), 2u);
    EXPECT_EQ(events()[1].kind, kvl::PROFILER_START);
    profiler->stop(current);
    profiler->stop(current); // a second STOP of the same call
    ASSERT_EQ(events().size(), 3u);
    EXPECT_EQ(events()[2].link, 0);
}

TEST_F(ProfilerTest, BufferShrinksAfter201StepsBelowHalfItsCapacity) {
    events().reserve(1000);
    for (int frame = 0; frame < 201; ++frame) {
        EXPECT_GE(events().capacity(), 1000u) << frame;
        for (int i = 0; i < 50; ++i)
            profiler->stop(profiler->start("e", ""));
        profiler->next_frame(false);
    }
    EXPECT_EQ(events().capacity(), 120u);
}

} // namespace
