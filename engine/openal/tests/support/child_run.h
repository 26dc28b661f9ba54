#pragma once
// OpenAL Soft reads its settings once per process: a test that needs other
// settings runs itself again in a new process with them. The child run does
// the checks; the parent passes when the child passed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace openal_test {

inline bool in_child_run() { return std::getenv("KVL_OPENAL_CHILD") != nullptr; }

// Runs the current test in a new process whose OpenAL reads the settings
// text; its output goes to the test's log when it fails.
inline void run_child_with_openal_settings(const std::string& settings) {
    const ::testing::TestInfo& test = *::testing::UnitTest::GetInstance()->current_test_info();
    const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) /
                                         ("kvl_openal_child_" + std::to_string(getpid()) + "_" + test.name());
    std::filesystem::create_directories(folder);
    const std::string conf = (folder / "alsoft.conf").string();
    const std::string output = (folder / "output.txt").string();
    std::ofstream(conf) << settings;

    std::string filter = std::string("--gtest_filter=") + test.test_suite_name() + "." + test.name();
    std::string program = "/proc/self/exe";
    char* argv[] = {program.data(), filter.data(), nullptr};
    std::string conf_variable = "ALSOFT_CONF=" + conf;
    std::string child_variable = "KVL_OPENAL_CHILD=1";
    std::vector<char*> env{conf_variable.data(), child_variable.data()};
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("ALSOFT_CONF=", 0) != 0) env.push_back(*e);
    env.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(spawned, 0);
    int status = 0;
    waitpid(pid, &status, 0);
    std::stringstream text;
    text << std::ifstream(output).rdbuf();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text.str();
    // A child that ran no test would pass unseen.
    EXPECT_NE(text.str().find("[  PASSED  ] 1 test"), std::string::npos) << text.str();
    std::filesystem::remove_all(folder);
}

} // namespace openal_test
