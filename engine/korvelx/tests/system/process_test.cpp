#include "korvelx/utility/system/process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

fs::path unique_folder(const std::string& name) {
    const fs::path folder = fs::path(::testing::TempDir()) / (name + "_" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

TEST(RunProcess, ReturnsTheExitCode) {
    EXPECT_EQ(kvl::run_process("/bin/sh -c 'exit 7'", false, true, true, nullptr), 7);
    EXPECT_EQ(kvl::run_process("exit 5", true, true, true, nullptr), 5);
    EXPECT_EQ(kvl::run_process("true", false, false, true, nullptr), 0);
}

TEST(RunProcess, SignalDeathIs128PlusSignal) {
    EXPECT_EQ(kvl::run_process("kill -9 $$", true, true, true, nullptr), 128 + 9);
}

TEST(RunProcess, ProgramThatCannotStartGivesMinusOne) {
    EXPECT_EQ(kvl::run_process("/no/such/program --flag", false, true, true, nullptr), -1);
    EXPECT_EQ(kvl::run_process("", false, true, true, nullptr), -1);
    EXPECT_EQ(kvl::run_process("true", false, true, true, "/no/such/folder"), -1);
}

TEST(RunProcess, WithoutWaitingGivesOne) {
    EXPECT_EQ(kvl::run_process("/bin/sh -c 'exit 9'", false, true, false, nullptr), 1);
}

TEST(RunProcess, RunsInTheWorkingDirectoryWithQuotedArguments) {
    const fs::path folder = unique_folder("run_process_dir");
    const int code = kvl::run_process("/bin/sh -c 'pwd > \"out file.txt\"; printf %s \"$0\" >> \"out file.txt\"' "
                                      "\"two words\"",
                                      false, true, true, folder.c_str());
    ASSERT_EQ(code, 0);
    std::ifstream file(folder / "out file.txt");
    std::stringstream content;
    content << file.rdbuf();
    EXPECT_EQ(content.str(), fs::canonical(folder).string() + "\ntwo words");
    fs::remove_all(folder);
}

TEST(RunProcessWithOutput, CollectsBothStreamsAndTheExitCode) {
    std::ostringstream out, err;
    EXPECT_EQ(kvl::run_process_with_output("/bin/sh -c 'echo out; echo err >&2; exit 3'", out, err, true), 3);
    EXPECT_EQ(out.str(), "out\n");
    EXPECT_EQ(err.str(), "err\n");
}

TEST(RunProcessWithOutput, LargeOutputOnBothStreamsDoesNotStall) {
    // Each stream alone overfills a pipe, so both must be read while the child runs.
    std::ostringstream out, err;
    const int code = kvl::run_process_with_output(
        "/bin/sh -c 'i=0; while [ $i -lt 4000 ]; do echo 0123456789abcdefghijklmnopqrstuvwxyz; "
        "echo ABCDEFGHIJKLMNOPQRSTUVWXYZ >&2; i=$((i+1)); done'",
        out, err, true);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out.str().size(), 4000u * 37);
    EXPECT_EQ(err.str().size(), 4000u * 27);
    EXPECT_EQ(out.str().substr(0, 37), "0123456789abcdefghijklmnopqrstuvwxyz\n");
}

TEST(RunProcessWithOutput, ChildHasNoStandardInput) {
    std::ostringstream out, err;
    EXPECT_EQ(kvl::run_process_with_output("/bin/cat", out, err, true), 0);
    EXPECT_EQ(out.str(), "");
}

TEST(RunProcessWithOutput, ProgramThatCannotStartGivesMinusSeven) {
    std::ostringstream out, err;
    EXPECT_EQ(kvl::run_process_with_output("/no/such/program", out, err, true), -7);
}

} // namespace
