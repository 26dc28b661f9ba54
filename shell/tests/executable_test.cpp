// The executable itself, started on a temporary copy of the sample game.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct GameProcess {
    pid_t pid = -1;
    std::string output_file;
};

class Executable : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::path(::testing::TempDir()) / ("korvelx_exe_" + std::to_string(getpid()) + "_" +
                                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
        fs::copy(KVL_SAMPLE_DIR, root / "sample", fs::copy_options::recursive);
        fs::remove_all(root / "sample" / "saves");
        fs::create_directories(root / "runtime");
    }
    void TearDown() override { fs::remove_all(root); }

    // Starts the program with its own runtime folder (single-instance lock),
    // home and OpenAL settings; stdout and stderr go to a file.
    GameProcess start(const std::vector<std::string>& arguments, const std::string& name) {
        GameProcess run;
        run.output_file = (root / (name + ".out")).string();
        run.pid = fork();
        if (run.pid == 0) {
            std::freopen(run.output_file.c_str(), "w", stdout);
            dup2(fileno(stdout), 2);
            setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
            setenv("HOME", root.c_str(), 1);
            setenv("ALSOFT_CONF", (root / "sample" / "alsoft.conf").c_str(), 1);
            std::vector<char*> argv;
            std::string program = KVL_EXECUTABLE;
            argv.push_back(program.data());
            std::vector<std::string> copies = arguments;
            for (auto& a : copies) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        return run;
    }
    static int wait_status(const GameProcess& run) {
        int status = 0;
        waitpid(run.pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    static std::string output(const GameProcess& run) {
        std::FILE* file = std::fopen(run.output_file.c_str(), "r");
        std::string text;
        if (!file) return text;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
        std::fclose(file);
        return text;
    }
    std::vector<std::string> game_arguments() const { return {"-s", "-wait", "0", "-d", (root / "sample/").string()}; }

    fs::path root;
};

TEST_F(Executable, RunsTheSampleUntilTerminated) {
    const GameProcess game = start(game_arguments(), "game");
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    kill(game.pid, SIGTERM);
    EXPECT_EQ(wait_status(game), 0) << output(game);
}

TEST_F(Executable, ASecondInstanceEndsWithAnError) {
    const GameProcess first = start(game_arguments(), "first");
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    const GameProcess second = start(game_arguments(), "second");
    EXPECT_EQ(wait_status(second), 255);
    EXPECT_NE(output(second).find("Another instance of the application is already running, exiting..."),
              std::string::npos)
        << output(second);
    kill(first.pid, SIGTERM);
    EXPECT_EQ(wait_status(first), 0);
}

TEST_F(Executable, OptionsWithoutTheirValue) {
    const GameProcess help = start({"-s", "--help"}, "help");
    EXPECT_EQ(wait_status(help), 0);
    EXPECT_NE(output(help).find("Usage: default [OPTIONS]"), std::string::npos);
    const GameProcess no_dir = start({"-d"}, "no_dir");
    EXPECT_EQ(wait_status(no_dir), 255);
    EXPECT_NE(output(no_dir).find("No working directory supplied.\nUsage: default [OPTIONS]"), std::string::npos);
}

TEST_F(Executable, NoSoundDeviceEndsWithAnError) {
    std::FILE* file = std::fopen((root / "sample" / "alsoft.conf").c_str(), "w");
    std::fputs("[general]\ndrivers = none_here\n", file);
    std::fclose(file);
    const GameProcess game = start(game_arguments(), "game");
    EXPECT_EQ(wait_status(game), 255);
    EXPECT_NE(output(game).find("You need a working sound card to run this game."), std::string::npos);
}

} // namespace
