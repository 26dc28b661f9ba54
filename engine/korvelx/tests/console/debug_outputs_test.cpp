#include "korvelx/utility/console/debug_outputs.h"

#include "debug_outputs_frame.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using kvl_test::frame;

TEST(DebugOutputs, SameNameGivesTheSameStream) {
    kvl::DebugOutputs outputs;
    std::ostream& first = outputs.get_stream("physics", 0.04f, -1, -1);
    std::string name = "physics";
    EXPECT_EQ(&outputs.get_stream(name.c_str(), 0.5f, 0, 0), &first);
    EXPECT_NE(&outputs.get_stream("atombatcher", 0.04f, -1, -1), &first);
    EXPECT_FALSE(outputs.has_stream("physics"));
    EXPECT_FALSE(outputs.has_stream("unknown"));
}

TEST(DebugOutputs, NullNameAfterAnEmptyNameGivesTheLiveStream) {
    kvl::DebugOutputs outputs;
    std::ostream& empty = outputs.get_stream("", 0.04f, -1, -1);
    std::ostream& null = outputs.get_stream(nullptr, 0.04f, -1, -1);
    EXPECT_EQ(&null, &empty);
    outputs.set_shown("", true);
    null << "still here" << std::endl;
    frame(outputs);
    EXPECT_EQ(outputs.displayed_text(""), "still here\n");
}

TEST(DebugOutputs, ShownOutputDisplaysOneFrameOfLines) {
    kvl::DebugOutputs outputs;
    std::ostream& stream = outputs.get_stream("stats", 0.04f, -1, -1);
    outputs.set_shown("stats", true);
    ASSERT_TRUE(outputs.has_stream("stats"));

    stream << "fps 60\n" << "units 12" << std::endl;
    frame(outputs);
    EXPECT_EQ(outputs.displayed_text("stats"), "fps 60\nunits 12\n");

    stream << "fps 59\n";
    frame(outputs);
    EXPECT_EQ(outputs.displayed_text("stats"), "fps 59\n");
}

TEST(DebugOutputs, HiddenOutputIsNotCollectedButStillEmptied) {
    kvl::DebugOutputs outputs;
    std::ostream& stream = outputs.get_stream("hidden", 0.04f, -1, -1);
    stream << "old line\n";
    frame(outputs);
    EXPECT_EQ(outputs.displayed_text("hidden"), "");

    outputs.set_shown("hidden", true);
    stream << "new line\n";
    frame(outputs);
    EXPECT_EQ(outputs.displayed_text("hidden"), "new line\n");
}

TEST(DebugOutputs, KeptOutputAccumulates) {
    kvl::DebugOutputs outputs;
    std::ostream& stream = outputs.get_stream("log", 0.04f, -1, -1);
    outputs.set_shown("log", true);
    outputs.set_keep("log", true);
    stream << "one\n";
    frame(outputs);
    stream << "two\n";
    frame(outputs);
    EXPECT_EQ(outputs.displayed_text("log"), "one\ntwo\n");
}

TEST(DebugOutputs, LinesFromAnotherThreadWhileFramesRun) {
    kvl::DebugOutputs outputs;
    std::ostream& stream = outputs.get_stream("render_state_freezer", 0.04f, -1, -1);
    outputs.set_shown("render_state_freezer", true);
    outputs.set_keep("render_state_freezer", true);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i)
            stream << "object\n";
        done = true;
    });
    while (!done)
        frame(outputs);
    writer.join();
    frame(outputs);
    EXPECT_EQ(outputs.displayed_text("render_state_freezer").size(), 2000u * 7u);
}

} // namespace
