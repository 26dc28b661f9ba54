// The old loading screen on the recording device: its frame steps, the frame's
// calls in order, the loading flag, and the starts with nothing to show.
#include "../render/recording_device_fixture.h"

#include "loading/old_loading_environment.h"
#include "render/render_interface.h"

#include "korvelx/utility/log.h"
#include "platform/threads/thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

class OldLoadingEnvironmentTest : public kvl_test::RecordingDeviceFixture {
protected:
    void start_game() {
        write_game_context(R"(<scenes><world layer_setup="world"/><scene name="hud" type="scene" layer_setup="world"/></scenes>)");
        write_project_database();
        write_program("main", "function init() end function update() end function render() end");
        ASSERT_TRUE(start_application());
        application->exec_program("main", "main");
        ASSERT_EQ(run("frames = {} for i = 1, 3 do frames[i] = hud:gui():create_screen_workspace() end return #frames"),
                  "3");
    }
    OldLoadingEnvironment& old_loading() { return *application->old_loading_environment(); }
    // Waits (bounded) until the thread has made this many frame steps.
    bool wait_for_steps(uint32_t steps) {
        for (int i = 0; i < 20000 && old_loading().frame_steps() < steps; ++i) platform::sleep_ms(1);
        return old_loading().frame_steps() >= steps;
    }
    // The frame's own calls, in order.
    std::vector<std::string> frame_calls() const {
        static const std::set<std::string> kept = {"set_viewport", "set_render_target", "set_depth_buffer",
                                                   "clear",        "begin_scene",       "render_layers",
                                                   "present"};
        std::vector<std::string> calls;
        for (const std::string& call : device->calls)
            if (kept.count(call)) calls.push_back(call);
        return calls;
    }
    size_t count_lines(const kvl::LogCapture& capture, const std::string& text) const {
        const auto lines = capture.lines();
        return size_t(std::count_if(lines.begin(), lines.end(),
                                    [&](const kvl::LogCapture::Line& l) { return l.text.find(text) != std::string::npos; }));
    }
};

TEST_F(OldLoadingEnvironmentTest, ThreeWorkspacesStepInTurnAndStopSaysWhereItStood) {
    ASSERT_NO_FATAL_FAILURE(start_game());
    // Before any start there is nothing to report.
    EXPECT_EQ(run("return table.concat({LoadingEnvironment:stop()}, ',')"), "0,0");
    device->calls.clear();
    EXPECT_FALSE(application->render_interface()->is_loading());
    EXPECT_EQ(run("LoadingEnvironment:start(frames, 100) return true"), "true");
    EXPECT_TRUE(application->render_interface()->is_loading());
    ASSERT_TRUE(wait_for_steps(2));
    EXPECT_EQ(run("return table.concat({LoadingEnvironment:stop()}, ',')"), "2,0");
    EXPECT_FALSE(application->render_interface()->is_loading());
    // Each step drew one frame, straight with the device, in this order.
    const std::vector<std::string> calls = frame_calls();
    const std::vector<std::string> expected_frame = {"set_viewport",  "set_render_target", "set_depth_buffer", "clear",
                                                     "begin_scene",   "render_layers",     "present"};
    ASSERT_EQ(calls.size() % expected_frame.size(), 0u) << ::testing::PrintToString(calls);
    ASSERT_EQ(calls.size() / expected_frame.size(), 2u);
    for (size_t at = 0; at < calls.size(); at += expected_frame.size())
        EXPECT_EQ(std::vector<std::string>(calls.begin() + at, calls.begin() + at + expected_frame.size()),
                  expected_frame);
    // Without a thread, stop reports the last run's position again.
    EXPECT_EQ(run("return table.concat({LoadingEnvironment:stop()}, ',')"), "2,0");
}

TEST_F(OldLoadingEnvironmentTest, NothingToShowDrawsNothingAndReportsZero) {
    ASSERT_NO_FATAL_FAILURE(start_game());
    struct Case {
        const char* start;
        // Where stop says it stood; none where entries are counted but not drawable.
        const char* position;
    };
    const Case cases[] = {
        {"LoadingEnvironment:start({}, 1)", "0,0"},
        {"LoadingEnvironment:start({}, 1, 0.01)", "0,0"},
        {"LoadingEnvironment:start({{}, {}}, 1, 0.01)", "0,0"},
        {"LoadingEnvironment:start({5, 'no table'}, 1, 0.01)", "0,0"},
        {"LoadingEnvironment:start({'not a workspace', 7}, 1)", nullptr},
    };
    for (const Case& c : cases) {
        device->calls.clear();
        EXPECT_EQ(run(std::string(c.start) + " return true"), "true") << c.start;
        ASSERT_TRUE(wait_for_steps(3)) << c.start;
        const std::string position = run("return table.concat({LoadingEnvironment:stop()}, ',')");
        if (c.position) {
            EXPECT_EQ(position, c.position) << c.start;
        }
        EXPECT_EQ(std::count(device->calls.begin(), device->calls.end(), "present"), 0) << c.start;
    }
    const std::string result = run("LoadingEnvironment:start(frames, 0/0)");
    EXPECT_NE(result.find("not finite"), std::string::npos) << result;
    EXPECT_FALSE(old_loading().running());
}

TEST_F(OldLoadingEnvironmentTest, ASecondStartEndsTheFirstThread) {
    ASSERT_NO_FATAL_FAILURE(start_game());
    kvl::LogCapture capture;
    EXPECT_EQ(run("LoadingEnvironment:start(frames, 10) return true"), "true");
    ASSERT_TRUE(wait_for_steps(1));
    EXPECT_EQ(run("LoadingEnvironment:start({frames, {frames[1]}}, 10, 0.02) return true"), "true");
    EXPECT_EQ(count_lines(capture, "[LoadingEnvironment] Thread stopped. "), 1u);
    EXPECT_EQ(old_loading().lists().size(), 2u);
    ASSERT_TRUE(wait_for_steps(3));
    old_loading().stop();
    EXPECT_EQ(count_lines(capture, "[OldLoadingEnvironment] Starting callback."), 2u);
    EXPECT_EQ(count_lines(capture, "[LoadingEnvironment] Thread stopped. "), 2u);
    EXPECT_EQ(count_lines(capture, "Thread kvlLoadingEnvironment exited"), 2u);
    // The list steps only happen on frame steps.
    EXPECT_LE(old_loading().list_steps(), old_loading().frame_steps());
}

} // namespace
