// Screenshots asked by a script: the recording device serves them with its
// frame at present, and the finish writes the whole frame or the asked
// rectangle as a Targa file, or refuses with one log line and no file.
#include "recording_device_fixture.h"

#include "render/render_interface.h"
#include "targa_file.h"

#include "korvelx/render/render_state_freezer.h"
#include "korvelx/utility/log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kvl_test::RecordingRenderDevice;

constexpr uint32_t frame_width = 8;
constexpr uint32_t frame_height = 6;

class ApplicationScreenshotTest : public kvl_test::RecordingDeviceFixture {
protected:
    void SetUp() override {
        RecordingDeviceFixture::SetUp();
        start_idle_game();
        for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t(i * 13 + 5);
        device->set_frame({kvl::A8R8G8B8, frame_width, frame_height, 0, 0}, frame);
    }
    // The frame's steps from the render call on: the device presents, then the finish.
    void end_frame() {
        if (auto* freezer = kvl::RenderStateFreezer::instance()) freezer->freeze(false);
        application->render_interface()->render_frame();
        application->finish_screenshot();
    }
    // The frame's rectangle as top-down rows of four bytes a pixel.
    std::string frame_rows(uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2) const {
        std::string rows;
        for (uint32_t y = y1; y < y2; ++y)
            rows.append(reinterpret_cast<const char*>(frame.data()) + (y * frame_width + x1) * 4, (x2 - x1) * 4);
        return rows;
    }
    static std::string targa(uint32_t width, uint32_t height, const std::string& rows) {
        return kvl_test::targa_header_32(width, height) + rows;
    }

    std::vector<uint8_t> frame = std::vector<uint8_t>(frame_width * frame_height * 4);
};

TEST_F(ApplicationScreenshotTest, TheWholeFrameOrTheRectangleIsWrittenAndARectangleOutsideIsRefused) {
    struct Case {
        const char* call;
        const char* file;
        std::string expected; // "<absent>" when refused
        const char* channel;
        std::string line;
    };
    const std::string outside = "[Application] Screenshot region outside the back buffer";
    const Case cases[] = {
        {R"(Application:screenshot("whole.tga"))", "whole.tga", targa(8, 6, frame_rows(0, 0, 8, 6)), "INF",
         "[Application] Screenshot whole.tga written"},
        {R"(Application:screenshot("crop.tga", 2, 1, 7, 4))", "crop.tga", targa(5, 3, frame_rows(2, 1, 7, 4)), "INF",
         "[Application] Screenshot crop.tga written"},
        // Numbers truncate; the file is a Targa file whatever its name says.
        {R"(Application:screenshot("crop.png", 2.9, 1.5, 7.2, 4))", "crop.png", targa(5, 3, frame_rows(2, 1, 7, 4)),
         "INF", "[Application] Screenshot crop.png written"},
        {R"(Application:screenshot("edges.tga", 0, 0, 8, 6))", "edges.tga", targa(8, 6, frame_rows(0, 0, 8, 6)),
         "INF", "[Application] Screenshot edges.tga written"},
        {R"(Application:screenshot("whole2.tga", -1, -1, -1, -1))", "whole2.tga",
         targa(8, 6, frame_rows(0, 0, 8, 6)), "INF", "[Application] Screenshot whole2.tga written"},
        {R"(Application:screenshot("wide.tga", 0, 0, 9, 6))", "wide.tga", "<absent>", "ERR", outside},
        {R"(Application:screenshot("tall.tga", 0, 0, 8, 7))", "tall.tga", "<absent>", "ERR", outside},
        {R"(Application:screenshot("left.tga", -1, 0, 4, 4))", "left.tga", "<absent>", "ERR", outside},
        {R"(Application:screenshot("inverted.tga", 4, 0, 2, 4))", "inverted.tga", "<absent>", "ERR", outside},
        // Missing corners read as 0: (1, 1) to (0, 0) is inverted.
        {R"(Application:screenshot("short.tga", 1, 1))", "short.tga", "<absent>", "ERR", outside},
    };
    for (const Case& c : cases) {
        kvl::LogCapture capture;
        EXPECT_EQ(run(c.call), "nil") << c.call;
        EXPECT_TRUE(application->screenshot_pending());
        end_frame();
        EXPECT_FALSE(application->screenshot_pending()) << c.call;
        EXPECT_TRUE(read(c.file) == c.expected) << c.call;
        EXPECT_TRUE(capture.contains(c.channel, c.line)) << c.call;
    }
}

TEST_F(ApplicationScreenshotTest, ASecondRequestIsTurnedAwayAndTheFirstWaitsForItsPresent) {
    kvl::LogCapture capture;
    EXPECT_EQ(run(R"(Application:screenshot("first.tga", 0, 0, 2, 2))"), "nil");
    EXPECT_EQ(run(R"(Application:screenshot("second.tga"))"), "nil");
    // Before the device has presented there is nothing to finish.
    application->finish_screenshot();
    EXPECT_TRUE(application->screenshot_pending());
    EXPECT_EQ(read("first.tga"), "<absent>");
    end_frame();
    EXPECT_EQ(read("first.tga"), targa(2, 2, frame_rows(0, 0, 2, 2)));
    EXPECT_EQ(read("second.tga"), "<absent>");
    int turned_away = 0;
    for (const auto& line : capture.lines())
        if (line.text.find("since another one is in progress") != std::string::npos) {
            EXPECT_EQ(line.channel, "WRN");
            EXPECT_EQ(line.text, "[Application] Screenshot could not be finished since another one is in progress\n");
            ++turned_away;
        }
    EXPECT_EQ(turned_away, 1);
    // The next request is free to go.
    EXPECT_EQ(run(R"(Application:screenshot("third.tga"))"), "nil");
    end_frame();
    EXPECT_EQ(read("third.tga"), targa(8, 6, frame_rows(0, 0, 8, 6)));
}

TEST_F(ApplicationScreenshotTest, FailuresLogTheirLineAndLeaveNoRequest) {
    // No file name: a script error and no request.
    const std::string missing = run("Application:screenshot()");
    EXPECT_NE(missing.find("application:6995 vl.size() >= 1 [Application] Missing filename argument"),
              std::string::npos)
        << missing;
    EXPECT_FALSE(application->screenshot_pending());

    // A 16-bit back buffer: the Targa writer refuses it.
    {
        kvl::LogCapture capture;
        device->set_frame({kvl::R5G6B5, 4, 2, 0, 0}, std::vector<uint8_t>(16, 0x42));
        EXPECT_EQ(run(R"(Application:screenshot("sixteen.tga"))"), "nil");
        end_frame();
        EXPECT_TRUE(capture.contains("ERR", "[Application] Screenshot sixteen.tga failed to be saved"));
        EXPECT_EQ(read("sixteen.tga"), "<absent>");
        EXPECT_FALSE(application->screenshot_pending());
    }
    // A device that reports failure.
    {
        kvl::LogCapture capture;
        device->serve_screenshots = false;
        EXPECT_EQ(run(R"(Application:screenshot("failed.tga"))"), "nil");
        end_frame();
        EXPECT_TRUE(capture.contains("ERR", "[Application] Screenshot failed in the renderer"));
        EXPECT_EQ(read("failed.tga"), "<absent>");
        EXPECT_FALSE(application->screenshot_pending());
    }
}

// A corner no integer holds was converted all the same (undefined): it is
// the script's mistake, named, and no request is made.
TEST_F(ApplicationScreenshotTest, ACornerNoIntegerHoldsIsALuaErrorAndNoRequest) {
    const struct {
        const char* call;
        const char* error;
    } cases[] = {
        {R"(Application:screenshot("nan.tga", 0 / 0, 0, 2, 2))",
         "[Lua] Application:screenshot argument 3 (x1) needs a finite number from -2147483648 to 2147483647, got nan"},
        {R"(Application:screenshot("inf.tga", 0, math.huge, 2, 2))",
         "[Lua] Application:screenshot argument 4 (y1) needs a finite number from -2147483648 to 2147483647, got inf"},
        {R"(Application:screenshot("big.tga", 0, 0, 2 ^ 31, 2))",
         "[Lua] Application:screenshot argument 5 (x2) needs a finite number from -2147483648 to 2147483647, got "
         "2.14748e+09"},
        {R"(Application:screenshot("low.tga", 0, 0, 2, -1e30))",
         "[Lua] Application:screenshot argument 6 (y2) needs a finite number from -2147483648 to 2147483647, got "
         "-1e+30"},
    };
    for (const auto& c : cases) {
        const std::string error = run(c.call);
        EXPECT_NE(error.find(c.error), std::string::npos) << c.call << "\n" << error;
        EXPECT_FALSE(application->screenshot_pending()) << c.call;
    }
    // The next request is free to go.
    EXPECT_EQ(run(R"(Application:screenshot("after.tga", 0, 0, 2, 2))"), "nil");
    end_frame();
    EXPECT_EQ(read("after.tga"), targa(2, 2, frame_rows(0, 0, 2, 2)));
}

} // namespace
