// The compiler's outputs are written whole, damaged ones it wrote read as
// absent, and its walks over the sources stay finite.
#include "compile_project.h"

#include "datacompiler/versions.h"

#include "platform/files/whole_file.h"

#include <csignal>
#include <map>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using datacompiler::Versions;
using kvl_test::CompileProject;

std::vector<std::string> leftovers(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.path().extension() == ".tmp")
            found.push_back(entry.path().string());
    return found;
}

int warnings_naming(const kvl::LogCapture& log, const std::string& text) {
    int count = 0;
    for (const auto& line : log.lines())
        count += line.channel == "WRN" && line.text.find(text) != std::string::npos;
    return count;
}

// An empty or malformed version file makes every step compile again, with
// one warning naming it, instead of ending the run.
TEST_F(CompileProject, ADamagedVersionFileRecompilesEverything) {
    for (const std::string& damaged : {std::string(), std::string("<compile_version font=\"2\" lua=")}) {
        compile();
        write("compiled/win32/compile_version.xml", damaged, 5);
        kvl::LogCapture log;
        const std::vector<std::string> names = compiled(compile_logged());
        EXPECT_EQ(warnings_naming(log, "compile_version.xml"), 1) << damaged;
        EXPECT_NE(std::find(names.begin(), names.end(), "data\\lib\\main.lua"), names.end())
            << ::testing::PrintToString(names);
        EXPECT_EQ(stored_versions(), (Versions{2, 1, 0, 3, 1, 1, 0}));
    }
}

// A link back up the tree under data/lib would never end the walk, or walk
// a folder once more below it: to a folder the walk is in, or one above the
// folders it starts in. It is skipped with one warning, and the rest compiles.
TEST_F(CompileProject, ALinkLoopUnderTheSourcesIsSkipped) {
    const struct {
        const char* link;
        fs::path target;
    } cases[] = {
        {"data/lib/ui/loop", folder / "data/lib"},
        {"data/lib/loop", ".."},
        {"data/lib/ui/top", "../../.."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        fs::create_directory_symlink(c.target, folder / c.link);
        kvl::LogCapture log;
        compile();
        EXPECT_EQ(warnings_naming(log, fs::path(c.link).filename().string()), 1);
        EXPECT_TRUE(exists("compiled/win32/data/lib/main.luc"));
        EXPECT_TRUE(exists("compiled/win32/data/lib/ui/menu.luc"));
        EXPECT_FALSE(exists(std::string("compiled/win32/") + c.link));
        fs::remove(folder / c.link);
    }
}

// Each output through the fail-Nth seam (first write, middle write where the
// writer writes in pieces, rename): the previous file stays byte for byte, no
// temporary file stays, and what the run reports names the file.
TEST_F(CompileProject, FailedWritesLeaveThePreviousOutputs) {
    compile();
    const std::vector<std::string> targets = {
        "compiled/win32/data/lib/main.luc",   "compiled/win32/data/settings/game.xmb",
        "compiled/win32/index.bdb",           "compiled/win32/data/fonts/main.blb",
        "compiled/win32/db/ogg_info.blb",     "compiled/win32/ogg_info_version.blb",
        "compiled/win32/compile_version.xml", "compile_report.xml",
    };
    // A version file that claims nothing makes every step write again.
    const auto run = [&](const std::string& target, int nth, bool rename, int* writes) {
        write(target, "previous " + target, 5);
        if (target != "compiled/win32/compile_version.xml")
            write("compiled/win32/compile_version.xml", "<compile_version/>", 5);
        kvl::LogCapture log;
        std::string reported;
        platform::set_whole_file_seam({fs::path(target).filename().string(), nth, rename});
        try {
            compile();
        } catch (const std::exception& error) {
            reported = error.what();
        }
        if (writes)
            *writes = platform::whole_file_seam_writes();
        platform::set_whole_file_seam({});
        for (const auto& line : log.lines())
            reported += line.text;
        return reported;
    };
    for (const std::string& target : targets) {
        int writes = 0;
        run(target, 0, false, &writes);
        EXPECT_NE(read(target), "previous " + target) << target;
        ASSERT_GE(writes, 1) << target;
        std::vector<std::tuple<const char*, int, bool>> steps{{"first write", 1, false}, {"rename", 0, true}};
        if (writes >= 3)
            steps.emplace_back("middle write", writes / 2 + 1, false);
        for (const auto& [step, nth, rename] : steps) {
            SCOPED_TRACE(target + ": " + step);
            const std::string reported = run(target, nth, rename, nullptr);
            EXPECT_EQ(read(target), "previous " + target);
            EXPECT_EQ(leftovers(folder.path()), std::vector<std::string>{});
            EXPECT_NE(reported.find(fs::path(target).filename().string()), std::string::npos) << reported;
        }
    }
}

} // namespace

namespace {

// A compile killed at random points (SIGKILL): the next compile succeeds,
// leaves every output as a clean compile makes it and no temporary file
// behind; meanwhile each output is
// its old or its new version, never a cut one. Fixed seed, about a second.
TEST_F(CompileProject, AKilledCompileLeavesOldOrNewOutputs) {
    compile();
    const std::vector<std::string> outputs = {
        "compiled/win32/data/lib/main.luc",   "compiled/win32/core/lib/core.luc",
        "compiled/win32/data/settings/game.xmb", "compiled/win32/index.bdb",
        "compiled/win32/data/fonts/main.blb", "compiled/win32/compile_version.xml",
    };
    std::map<std::string, std::string> clean;
    for (const std::string& output : outputs)
        clean[output] = read(output);

    std::mt19937 random(31);
    std::uniform_int_distribution<int> delay_us(0, 30000);
    for (int round = 0; round < 16; ++round) {
        SCOPED_TRACE(round);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            try {
                for (;;) {
                    // Every step compiles again on every pass.
                    write("compiled/win32/compile_version.xml", "<compile_version/>", 5);
                    compile();
                }
            } catch (...) {
            }
            _exit(3);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status));
        for (const std::string& output : outputs) {
            const std::string bytes = read(output);
            // The version file alone may also hold what the test's own writer
            // (not a whole-file one) put there.
            const bool test_written = output == "compiled/win32/compile_version.xml" &&
                                      std::string("<compile_version/>").rfind(bytes, 0) == 0;
            EXPECT_TRUE(bytes == clean[output] || test_written)
                << output << ": " << bytes.size() << " bytes";
        }
        const std::string report = read("compile_report.xml");
        EXPECT_TRUE(report.size() >= 11 && report.compare(report.size() - 11, 11, "</report>\r\n") == 0) << report;
        EXPECT_NO_THROW(compile());
        for (const std::string& output : outputs)
            EXPECT_EQ(read(output), clean[output]) << output;
        // The next compile swept what the killed one left unfinished.
        EXPECT_EQ(leftovers(folder.path()), std::vector<std::string>{});
    }
}

} // namespace
