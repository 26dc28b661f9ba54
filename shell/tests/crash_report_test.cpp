// The crash-report dialog with the SDL layer's recording twin, the crash
// text's temporary file and the relaunch's argument vector.
#include "shell/crash_files.h"
#include "shell/crash_report_dialog.h"
#include "shell/crash_report_mode.h"
#include "shell/error_box.h"

#include "platform/sdl/recording_layer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using platform::sdl::MessageBoxRequest;
using platform::sdl::MessageIcon;
using shell::CrashReportDialog;

std::string button_list(const MessageBoxRequest& box) {
    std::string list;
    for (const auto& button : box.buttons) list += std::to_string(button.id) + " " + button.text + ";";
    return list;
}

TEST(CrashReportDialog, SendReportTellsThatNoReportingServiceExists) {
    platform::sdl::RecordingLayerScope scope;
    scope.recording.answers = {CrashReportDialog::send_report_button};
    shell::show_crash_report("Error in application", "first\nsecond\n", "/tmp/crash_file");

    const auto boxes = scope.recording.boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].title, "Error in application");
    EXPECT_EQ(boxes[0].text, "The application has terminated unexpectedly\n\nWe apologize for the inconvenience!\n\n"
                             "Details:\nfirst\r\nsecond\r\n");
    EXPECT_EQ(boxes[0].icon, MessageIcon::error);
    EXPECT_EQ(button_list(boxes[0]), "1 Send report;8 Close;");
    EXPECT_EQ(boxes[0].default_button, CrashReportDialog::close_button);

    EXPECT_EQ(boxes[1].title, "Cannot send report");
    EXPECT_EQ(boxes[1].text, "The report was not sent\n\nDetails:\nWer.dll is not available");
    EXPECT_EQ(boxes[1].icon, MessageIcon::warning);
    EXPECT_EQ(button_list(boxes[1]), "8 Close;");
}

TEST(CrashReportDialog, CloseEndsIt) {
    platform::sdl::RecordingLayerScope scope;
    scope.recording.answers = {CrashReportDialog::close_button};
    EXPECT_EQ(CrashReportDialog("").show("t", "", "i", "", MessageIcon::error, true), CrashReportDialog::close_button);
    const auto boxes = scope.recording.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "i"); // no content, no details
}

TEST(CrashReportDialog, ADialogThatCannotShowHandsTitleAndDetailsToTheErrorBox) {
    platform::sdl::RecordingLayerScope scope;
    scope.recording.answers = {-1};
    testing::internal::CaptureStdout();
    EXPECT_EQ(CrashReportDialog("").show("Title", "the details", "i", "c", MessageIcon::error, true), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    const auto boxes = scope.recording.boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].title, "Title");
    EXPECT_EQ(boxes[1].text, "the details");
    EXPECT_EQ(button_list(boxes[1]), std::to_string(CErrorBox::ok_button) + " OK;");
}

TEST(CrashReportDialog, WhenTheErrorBoxCannotShowEitherTheTextGoesToStandardError) {
    platform::sdl::RecordingLayerScope scope;
    scope.recording.answers = {-1, -1};
    testing::internal::CaptureStderr();
    EXPECT_EQ(CrashReportDialog("").show("Title", "the details", "i", "c", MessageIcon::error, true), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Title\nthe details\n");
    EXPECT_EQ(scope.recording.boxes().size(), 2u);
}

TEST(CrashReportDialog, LineFeedsGetCarriageReturns) {
    const struct {
        const char* text;
        const char* shown;
    } cases[] = {{"", ""}, {"a", "a"}, {"a\nb", "a\r\nb"}, {"\n\n", "\r\n\r\n"}};
    for (const auto& c : cases) EXPECT_EQ(shell::with_carriage_returns(c.text), c.shown) << c.text;
}

TEST(CrashRelaunch, ArgumentsKeepEachPartWhole) {
    EXPECT_EQ(shell::crash_report_arguments("/opt/my game/korvelx", false, "/tmp/crash 1"),
              (std::vector<std::string>{"/opt/my game/korvelx", "-crash", "/tmp/crash 1"}));
    EXPECT_EQ(shell::crash_report_arguments("/g/korvelx", true, "/tmp/crashA"),
              (std::vector<std::string>{"/g/korvelx", "-mce", "-crash", "/tmp/crashA"}));
}

class CrashText : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::path(::testing::TempDir()) / ("kvl_crash_text_" + std::to_string(getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder / "tmp");
        const char* old = std::getenv("TMPDIR");
        had_tmpdir = old != nullptr;
        if (old) old_tmpdir = old;
        setenv("TMPDIR", (folder / "tmp").c_str(), 1);
    }
    void TearDown() override {
        if (had_tmpdir) setenv("TMPDIR", old_tmpdir.c_str(), 1);
        else unsetenv("TMPDIR");
        fs::remove_all(folder);
    }
    fs::path folder;
    bool had_tmpdir = false;
    std::string old_tmpdir;
};

TEST_F(CrashText, WithoutAContextOnlyTheTemporaryFileIsWritten) {
    shell::write_crash_log("Crash in application: test\n");
    const std::string file = shell::crash_settings().crash_file;
    EXPECT_EQ(fs::path(file).parent_path(), folder / "tmp");
    EXPECT_EQ(fs::path(file).filename().string().rfind("crash", 0), 0u) << file;
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "Crash in application: test\n");
}

TEST_F(CrashText, TheReportInstanceDeletesOnlyTheCrashTextItWasLeft) {
    shell::write_crash_log("left\n");
    const std::string left = shell::crash_settings().crash_file;
    const fs::path own = folder / "crash_of_my_own.txt";
    std::ofstream(own) << "mine\n";
    const fs::path elsewhere = folder / "tmp" / "notes.txt";
    std::ofstream(elsewhere) << "notes\n";

    EXPECT_EQ(shell::crash_report_from_file(left).text, "left\n");
    EXPECT_FALSE(fs::exists(left));
    EXPECT_EQ(shell::crash_report_from_file(own.string()).text, "mine\n");
    EXPECT_TRUE(fs::exists(own));
    EXPECT_EQ(shell::crash_report_from_file(elsewhere.string()).text, "notes\n");
    EXPECT_TRUE(fs::exists(elsewhere));
}

} // namespace
