// A start (the database open, the saved-game mount) removes the temporary
// files that writers which are gone left behind, with one INF line, and
// leaves those of a live writer and every other file alone.
#include "korvelx/config/database/database.h"
#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/layered/savedgames_filesystem.h"
#include "korvelx/utility/log.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using kvl_test::TempFolder;

// The id of a process that has ended.
std::string gone_process() {
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    return std::to_string(child);
}

struct Start {
    const char* name;
    const char* folder;   // where the start sweeps
    const char* below;    // a folder below it ("" when the start does not look below)
    std::function<void(TempFolder&)> prepare;
    std::function<void(TempFolder&)> start;
};

TEST(UnfinishedSweep, AStartRemovesWhatGoneWritersLeft) {
    const Start starts[] = {
        {"saved-game mount", "saves", "", [](TempFolder&) {},
         [](TempFolder& f) { kvl::SavedGamesFileSystem saves(f.path()); }},
        {"database open", "project", "unit",
         [](TempFolder& f) {
             fs::copy(std::string(KVL_TEST_DATA_DIR) + "/database/project", f / "project",
                      fs::copy_options::recursive);
         },
         [](TempFolder& f) {
             kvl::DiskFileSystem disk(f.path());
             kvl::Database db(false, &disk, "project");
             EXPECT_TRUE(db.load());
         }},
    };
    const std::string gone = gone_process();
    const std::string alive = std::to_string(getpid());
    for (const Start& start : starts) {
        SCOPED_TRACE(start.name);
        TempFolder folder;
        start.prepare(folder);
        const std::string at = std::string(start.folder) + "/";
        const std::string below = *start.below ? at + start.below + "/" : std::string();
        std::vector<std::string> removed = {at + ".save1.sav." + gone + "-0.tmp", at + ".index.xml." + gone + "-7.tmp"};
        if (!below.empty())
            removed.push_back(below + ".tank.xml." + gone + "-2.tmp");
        const std::vector<std::string> kept = {at + ".save2.sav." + alive + "-1.tmp", at + "save3.sav",
                                               at + "notes." + gone + "-0.tmp"};
        for (const std::string& name : removed)
            folder.write(name, "unfinished");
        for (const std::string& name : kept)
            folder.write(name, "kept");

        kvl::LogCapture log;
        start.start(folder);
        for (const std::string& name : removed)
            EXPECT_FALSE(fs::exists(folder / name)) << name;
        for (const std::string& name : kept)
            EXPECT_TRUE(fs::exists(folder / name)) << name;
        int lines = 0;
        for (const auto& line : log.lines())
            lines += line.channel == "INF" && line.text.find("unfinished temporary file") != std::string::npos;
        EXPECT_EQ(lines, 1);
        EXPECT_TRUE(log.contains("INF", "[File] Removed " + std::to_string(removed.size()) +
                                            " unfinished temporary files in"));

        // Nothing left: the next start says nothing.
        log.clear();
        start.start(folder);
        EXPECT_FALSE(log.contains("INF", "unfinished temporary file"));
    }
}

} // namespace
