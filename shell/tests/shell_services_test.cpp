// The start-up's exit services and the operating-system line of the crash
// reports.
#include "shell/crash_files.h"
#include "shell/process_record.h"
#include "shell/shell_services.h"

#include "korvelx/utility/log.h"
#include "korvelx/utility/singleton.h"
#include "korvelx/utility/timers/timer_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

kvl::TimerManager* existing_timer_manager() { return kvl::Singleton<kvl::TimerManager>::instance(); }

TEST(TimerManagerDeletion, DeletesTheManagerOrDoesNothing) {
    delete existing_timer_manager();
    // Without a manager nothing happens, and none is made.
    shell::delete_timer_manager();
    EXPECT_EQ(existing_timer_manager(), nullptr);

    kvl::TimerManager* manager = kvl::TimerManager::instance();
    manager->update();
    manager->make_timer("fade", &manager->main());
    ASSERT_EQ(existing_timer_manager(), manager);
    shell::delete_timer_manager();
    EXPECT_EQ(existing_timer_manager(), nullptr);
    // The next use makes a fresh one.
    EXPECT_EQ(kvl::TimerManager::instance()->frame_count(), 0);
    shell::delete_timer_manager();
    EXPECT_EQ(existing_timer_manager(), nullptr);
}

// Nothing to return to on Linux: the call leaves output, log, working folder
// and the process's children as they were, with or without "-mce".
TEST(ReturnToMediaCenter, ChangesNothingWithOrWithoutTheOption) {
    const std::filesystem::path folder = std::filesystem::current_path();
    for (bool media_center_launch : {false, true}) {
        shell::crash_settings().media_center_launch = media_center_launch;
        const pid_t children_before = waitpid(-1, nullptr, WNOHANG);
        kvl::LogCapture log;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        shell::return_to_media_center();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << media_center_launch;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << media_center_launch;
        EXPECT_TRUE(log.lines().empty()) << media_center_launch;
        EXPECT_EQ(std::filesystem::current_path(), folder);
        EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), children_before) << "a child process was started";
    }
    shell::crash_settings().media_center_launch = false;
}

TEST(VersionLine, ALongKernelTextIsCutAt127AndTerminated) {
    platform::OsVersion version;
    version.major = 6;
    version.minor = 1;
    version.build = 52;
    version.bits = 64;
    const struct {
        size_t release_length;
        size_t line_length;
    } cases[] = {
        {10, std::strlen("6.1.52 () 0x0-0x0 (64 bits)") + 10},
        {300, 127},
    };
    for (const auto& c : cases) {
        version.release_text = "#1 SMP " + std::string(c.release_length - 7, 'x');
        const std::string line = shell::os_version_text(version);
        EXPECT_EQ(line.size(), c.line_length) << c.release_length;
        EXPECT_EQ(line.rfind("6.1.52 (#1 SMP xxx", 0), 0u) << line;
    }

    // Into the caller's line: 127 characters and the terminator, nothing past it.
    struct {
        char line[128];
        char after[8];
    } buffer;
    std::memset(&buffer, '#', sizeof buffer);
    shell::format_line(buffer.line, "%s", std::string(300, 'k').c_str());
    EXPECT_EQ(buffer.line[127], '\0');
    EXPECT_EQ(std::strlen(buffer.line), 127u);
    EXPECT_EQ(std::string(buffer.after, sizeof buffer.after), std::string(8, '#'));
}

TEST(VersionLine, TheRunningSystemHasALine) {
    const std::string line = shell::os_version_text();
    EXPECT_LE(line.size(), 127u);
    EXPECT_NE(line.find(" bits)"), std::string::npos) << line;
}

} // namespace
