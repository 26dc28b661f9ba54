// The executable's crash display on a display that shows no box, and the
// media-center option, which has nothing to return to on Linux.
#include "executable_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using shell_test::Executable;
using shell_test::GameProcess;

// SDL's offscreen driver is a display on which no message box can be shown:
// the crash-report dialog fails and the error box takes its text to
// standard error.
TEST_F(Executable, CrashDisplayShowsItsTextThroughTheErrorBox) {
    const fs::path report = root / "crash_text";
    std::ofstream(report) << "Crash in application: access violation\nsecond line\n";
    environment = {{"SDL_VIDEODRIVER", "offscreen"}};
    const GameProcess run = start({"-crash", report.string()}, "crash");
    EXPECT_EQ(wait_status(run), 0) << errors(run);
    EXPECT_NE(errors(run).find("Error in application\nCrash in application: access violation\r\nsecond line\r\n\n"),
              std::string::npos)
        << errors(run);
    EXPECT_EQ(output(run), "");
}

TEST_F(Executable, MediaCenterOptionChangesNothing) {
    const fs::path report = root / "crash_text";
    std::ofstream(report) << "Crash in application: access violation\n";
    const GameProcess without = start({"-crash", report.string()}, "without");
    EXPECT_EQ(wait_status(without), 0);
    const GameProcess with = start({"-mce", "-crash", report.string()}, "with");
    EXPECT_EQ(wait_status(with), 0);
    EXPECT_NE(output(without).find("Crash in application: access violation"), std::string::npos) << output(without);
    EXPECT_EQ(output(with), output(without));

    // A game that runs and ends: the same end with the option.
    for (const bool media_center : {false, true}) {
        const GameProcess game_run =
            start(quick_arguments(media_center ? std::vector<std::string>{"-mce", "-fl_boot"}
                                               : std::vector<std::string>{"-fl_boot"}),
                  "game");
        EXPECT_EQ(wait_status(game_run), 0) << media_center << errors(game_run);
    }
}

} // namespace
