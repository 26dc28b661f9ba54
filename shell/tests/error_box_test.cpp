// The error box through the SDL layer's recording twin, and where no box can
// be shown.
#include "shell/error_box.h"

#include "korvelx/utility/log.h"
#include "platform/sdl/recording_layer.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace {

using platform::sdl::MessageBoxRequest;
using platform::sdl::RecordingLayer;
using platform::sdl::RecordingLayerScope;

TEST(ErrorBox, OkOrACloseEndsShow) {
    const struct {
        const char* how;
        std::deque<int> answers;
    } cases[] = {
        {"OK pressed", {CErrorBox::ok_button}},
        {"closed", {}}, // a closed box answers with its default button
    };
    for (const auto& c : cases) {
        RecordingLayerScope scope;
        scope.recording.answers = c.answers;
        kvl::LogCapture log;
        testing::internal::CaptureStderr();
        CErrorBox box;
        EXPECT_FALSE(box.closed());
        box.show("Error in application", "line 1\r\nline 2\r\n");
        EXPECT_TRUE(box.closed()) << c.how;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.how;
        EXPECT_TRUE(log.lines().empty()) << c.how;

        const auto boxes = scope.recording.boxes();
        ASSERT_EQ(boxes.size(), 1u) << c.how;
        EXPECT_EQ(boxes[0].title, "Error in application");
        EXPECT_EQ(boxes[0].text, "line 1\r\nline 2\r\n");
        EXPECT_EQ(boxes[0].icon, platform::sdl::MessageIcon::error);
        ASSERT_EQ(boxes[0].buttons.size(), 1u);
        EXPECT_EQ(boxes[0].buttons[0].text, "OK");
        EXPECT_EQ(boxes[0].default_button, CErrorBox::ok_button);
    }
}

// Without a display, or when the display refuses the box, the title and the
// text reach standard error and "ERR", and show returns.
TEST(ErrorBox, WhereNoBoxCanBeShownTheTextGoesToStandardErrorAndTheLog) {
    const struct {
        const char* how;
        bool display;
        size_t boxes;
    } cases[] = {{"no display", false, 0}, {"box refused", true, 1}};
    for (const auto& c : cases) {
        RecordingLayerScope scope;
        scope.recording.display = c.display;
        scope.recording.answers = {-1};
        kvl::LogCapture log;
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        CErrorBox box;
        box.show("Title", "the text");
        EXPECT_TRUE(box.closed()) << c.how;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.how;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Title\nthe text\n") << c.how;
        EXPECT_TRUE(log.contains("ERR", "Title")) << c.how;
        EXPECT_TRUE(log.contains("ERR", "the text")) << c.how;
        EXPECT_EQ(scope.recording.boxes().size(), c.boxes) << c.how;
    }
}

// Holds every box until the test opens the gate.
class GatedLayer : public RecordingLayer {
public:
    int show_message_box(const MessageBoxRequest& request) override {
        {
            std::unique_lock<std::mutex> hold(_gate_lock);
            ++_entered;
            _changed.notify_all();
            _changed.wait(hold, [this] { return _open; });
        }
        return RecordingLayer::show_message_box(request);
    }
    void wait_for_entries(int count) {
        std::unique_lock<std::mutex> hold(_gate_lock);
        _changed.wait(hold, [&] { return _entered >= count; });
    }
    int entered() {
        std::lock_guard<std::mutex> hold(_gate_lock);
        return _entered;
    }
    void open() {
        std::lock_guard<std::mutex> hold(_gate_lock);
        _open = true;
        _changed.notify_all();
    }

private:
    std::mutex _gate_lock;
    std::condition_variable _changed;
    int _entered = 0;
    bool _open = false;
};

TEST(ErrorBox, ASecondBoxWaitsForTheFirst) {
    GatedLayer layer;
    platform::sdl::select_layer(&layer);
    std::thread first([] { CErrorBox().show("first", "1"); });
    layer.wait_for_entries(1);
    std::thread second([] { CErrorBox().show("second", "2"); });
    // The second box is not shown while the first is up.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(layer.entered(), 1);
    layer.open();
    first.join();
    second.join();
    platform::sdl::select_layer(nullptr);
    const auto boxes = layer.boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].title, "first");
    EXPECT_EQ(boxes[1].title, "second");
}

} // namespace
