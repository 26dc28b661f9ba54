// Compile runs with worker threads: the steps overlap, every file is
// compiled once, report lines of one target stay together, and a failure on
// a worker ends the run on the calling thread.
#include "compile_project.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/threads/threadmanager.h"
#include "korvelx/utility/threads/workmanager.h"

#include <memory>
#include <set>
#include <sstream>

namespace {

namespace wm = kvl::workmanager;

class TwoWorkers : public wm::ThreadPolicy {
public:
    void describe_threads(std::vector<wm::ThreadDescription>& out) const override {
        for (int i = 0; i < 2; ++i)
            out.push_back({"kvlTestWorker" + std::to_string(i), {}, 2});
    }
};

class ThreadedCompile : public kvl_test::CompileProject {
protected:
    void SetUp() override {
        CompileProject::SetUp();
        for (int i = 0; i < 24; ++i) {
            write("data/many/x" + std::to_string(i) + ".xml", "<x i=\"" + std::to_string(i) + "\"/>", 0);
            write("data/fonts/f" + std::to_string(i) + ".fnt", "<font/>", 0);
        }
        settings.database = false;
        threads = std::make_unique<kvl::ThreadManager>("kvlMain");
        wm::create_work_manager(TwoWorkers());
        ASSERT_EQ(wm::worker_count(), 2u);
    }
    void TearDown() override {
        wm::delete_work_manager();
        threads.reset();
        CompileProject::TearDown();
    }

    std::unique_ptr<kvl::ThreadManager> threads;
};

TEST_F(ThreadedCompile, EveryFileIsCompiledOnceAndEachTargetsLinesStayTogether) {
    const std::vector<std::string> names = compiled(compile_logged());
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
    // XML: 24 in data\many, game.xml, engine.xml and context.xml; fonts: 24 and the
    // project's two; three Lua files; the Ogg blob.
    EXPECT_EQ(names.size(), 27u + 26u + 3u + 1u);
    for (int i = 0; i < 24; ++i) {
        EXPECT_TRUE(exists("compiled/win32/data/many/x" + std::to_string(i) + ".xmb")) << i;
        EXPECT_TRUE(exists("compiled/win32/data/fonts/f" + std::to_string(i) + ".blb")) << i;
    }

    std::istringstream lines(report());
    std::vector<std::string> report_lines;
    for (std::string line; std::getline(lines, line);)
        report_lines.push_back(line);
    size_t targets = 0;
    for (size_t i = 0; i < report_lines.size(); ++i) {
        if (report_lines[i].rfind("\t<target path=", 0) != 0 || report_lines[i].find("/>") != std::string::npos)
            continue;
        ++targets;
        ASSERT_LT(i + 2, report_lines.size());
        EXPECT_EQ(report_lines[i + 1].rfind("\t\t<source path=", 0), 0u) << report_lines[i + 1];
        EXPECT_EQ(report_lines[i + 2], "\t</target>\r");
    }
    EXPECT_EQ(targets, 26u + 3u);
    EXPECT_EQ(report_lines.back(), "</report>\r");
}

TEST_F(ThreadedCompile, AFailureOnAWorkerEndsTheRunWithoutItsEnd) {
    write("data/lib/broken.lua", "local = = 1", 0);
    EXPECT_THROW(compile(), kvl::LuaCompileError);
    EXPECT_EQ(report().find("</report>"), std::string::npos);
    EXPECT_FALSE(exists("compiled/win32/compile_version.xml"));
    // The other works were finished before the run ended.
    EXPECT_TRUE(exists("compiled/win32/data/many/x23.xmb"));
}

} // namespace
