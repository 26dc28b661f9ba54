// The executable itself, started on a temporary copy of the sample game with
// its own korvelx.cfg, console port, home, runtime folder (the instance lock)
// and the sample's OpenAL settings (mixing to nothing). The game's log reaches
// the tests through a console client, as it reaches a developer.
#include "game_console.h"

#include "shell/usage.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using shell_test::GameConsole;

const std::string started_line = "[Application:exec_program] Program main started and running";
const std::string fix_line = "Fix the bug, reload the scripts and 'continue'.";

struct GameProcess {
    pid_t pid = -1;
    std::string output_file;
    std::string error_file;
};

class Executable : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::path(::testing::TempDir()) / ("korvelx_exe_" + std::to_string(getpid()) + "_" +
                                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "runtime");
        game = root / "game";
        fs::copy(KVL_SAMPLE_DIR, game, fs::copy_options::recursive);
        fs::remove_all(game / "saves");
        port = shell_test::unused_port();
        ASSERT_NE(port, 0);
        std::ofstream(game / "korvelx.cfg", std::ios::app) << "\nconsole_port=" << port << "\n";
    }
    void TearDown() override {
        // A failed assertion can leave a game running: end it.
        for (pid_t pid : running) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        fs::remove_all(root);
    }

    // Starts the program in the game's folder (where it reads korvelx.cfg);
    // its standard output and error go to files.
    GameProcess start(const std::vector<std::string>& arguments, const std::string& name,
                      const std::string& program = KVL_EXECUTABLE) {
        GameProcess run;
        run.output_file = (root / (name + ".out")).string();
        run.error_file = (root / (name + ".err")).string();
        std::fflush(nullptr); // the child must not write the test's pending output again
        run.pid = fork();
        if (run.pid == 0) {
            if (!std::freopen(run.output_file.c_str(), "w", stdout)) _exit(126);
            if (!std::freopen(run.error_file.c_str(), "w", stderr)) _exit(126);
            if (chdir(game.c_str()) != 0) _exit(126);
            setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
            setenv("HOME", root.c_str(), 1);
            setenv("ALSOFT_CONF", (game / "alsoft.conf").c_str(), 1);
            std::vector<std::string> copies = arguments;
            std::string path = program;
            std::vector<char*> argv{path.data()};
            for (auto& a : copies) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(path.c_str(), argv.data());
            _exit(127);
        }
        running.push_back(run.pid);
        return run;
    }
    // The usual start: no splash, the game's folder, a console wait long
    // enough for the test's client to connect.
    std::vector<std::string> game_arguments(std::vector<std::string> extra = {}) const {
        std::vector<std::string> arguments{"-s", "-wait", "60", "-d", game.string() + "/"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return arguments;
    }
    // No console wait: for runs whose log the test does not read.
    std::vector<std::string> quick_arguments(std::vector<std::string> extra = {}) const {
        std::vector<std::string> arguments{"-s", "-wait", "0", "-d", game.string() + "/"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return arguments;
    }
    int wait_status(const GameProcess& run) {
        int status = 0;
        waitpid(run.pid, &status, 0);
        std::erase(running, run.pid);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    static std::string read_file(const fs::path& path) {
        std::ifstream file(path, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    static std::string output(const GameProcess& run) { return read_file(run.output_file); }
    static std::string errors(const GameProcess& run) { return read_file(run.error_file); }
    void write_game_file(const std::string& relative, const std::string& text) {
        std::ofstream(game / relative, std::ios::binary | std::ios::trunc) << text;
    }
    void write_main(const std::string& lua) { write_game_file("data/lib/main.lua", lua); }
    void connect(GameConsole& console) { ASSERT_TRUE(console.connect(port)); }

    fs::path root;
    fs::path game;
    int32_t port = 0;
    std::vector<pid_t> running;
};

TEST_F(Executable, BootLoggingRunsOneFrameAndEnds) {
    const GameProcess run = start(game_arguments({"-fl_boot"}), "game");
    GameConsole console;
    connect(console);
    console.read_to_end();
    EXPECT_EQ(wait_status(run), 0) << errors(run);
    const char* expected[] = {"[sample] init", started_line.c_str(), "[sample] update\t0",
                              "[sample] first frame rendered", "[sample] destroy"};
    int previous = -1;
    for (const char* line : expected) {
        const int at = console.index_of("INF", line);
        EXPECT_GT(at, previous) << line;
        previous = at;
    }
    EXPECT_EQ(console.count("INF", "[sample] update\t0"), 1);
    EXPECT_EQ(console.count("INF", "[sample] first frame rendered"), 1);
}

TEST_F(Executable, TerminationEndsTheGameThroughDestroy) {
    const GameProcess run = start(game_arguments(), "game");
    GameConsole console;
    connect(console);
    ASSERT_TRUE(console.wait_for("INF", "[sample] first frame rendered")) << errors(run);
    kill(run.pid, SIGTERM);
    console.read_to_end();
    EXPECT_EQ(wait_status(run), 0) << errors(run);
    EXPECT_EQ(console.count("INF", "[sample] destroy"), 1);
}

TEST_F(Executable, CommandLinesThatEndBeforeTheGame) {
    // The usage is followed by the script parameters found beside the program.
    fs::create_directories(root / "bin");
    const fs::path program = root / "bin" / "korvelx";
    fs::copy_file(KVL_EXECUTABLE, program);
    std::ofstream(root / "bin" / "script_params.txt") << "    -level <name>\n";
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string output;
    };
    const std::string usage = shell::usage_text();
    const Case cases[] = {
        {{"--help"}, 0, usage + "    -level <name>\n"},
        {{"-s", "-h", "-o"}, 0, usage + "    -level <name>\n"},
        {{"-s", "-o"}, 255, "No context xml supplied.\n" + usage},
        {{"-q", "-d"}, 255, "No working directory supplied.\n" + usage},
    };
    for (const Case& c : cases) {
        const GameProcess run = start(c.arguments, "case", program.string());
        EXPECT_EQ(wait_status(run), c.status) << c.arguments.back();
        EXPECT_EQ(output(run), c.output) << c.arguments.back();
    }
}

TEST_F(Executable, WaitAsTheLastArgumentKeepsTheEarlierOptionsAndFiveSeconds) {
    // Arguments no option knows stay for the scripts and stop nothing.
    const GameProcess run = start({"level_3", "-u", "-s", "-d", game.string() + "/", "-fl_boot", "-wait"}, "game");
    GameConsole console;
    connect(console);
    console.read_to_end();
    EXPECT_EQ(wait_status(run), 0) << errors(run);
    bool waited_five = false;
    for (const auto& line : console.lines())
        waited_five |= line.text.find("seconds for a console connection") != std::string::npos &&
                       line.text.find(" of 5 seconds") != std::string::npos;
    EXPECT_TRUE(waited_five);
    EXPECT_EQ(console.count("INF", "[sample] destroy"), 1); // "-fl_boot" acted
}

TEST_F(Executable, OneInstanceAtATimeUnlessDelayed) {
    const GameProcess first = start(game_arguments(), "first");
    GameConsole console;
    connect(console);
    ASSERT_TRUE(console.wait_for("INF", started_line)) << errors(first);

    const GameProcess second = start(quick_arguments(), "second");
    EXPECT_EQ(wait_status(second), 255);
    EXPECT_NE(errors(second).find("Another instance of the application is already running, exiting..."),
              std::string::npos)
        << errors(second);

    // A delayed start sleeps while the running instance ends, then passes.
    const GameProcess delayed = start(quick_arguments({"-delayedstart", "-fl_boot"}), "delayed");
    kill(first.pid, SIGTERM);
    EXPECT_EQ(wait_status(first), 0);
    EXPECT_EQ(wait_status(delayed), 0) << errors(delayed);
}

TEST_F(Executable, NoSoundDeviceEndsWithAnError) {
    write_game_file("alsoft.conf", "[general]\ndrivers = none_here\n");
    const GameProcess run = start(quick_arguments(), "game");
    EXPECT_EQ(wait_status(run), 255);
    EXPECT_NE(errors(run).find("You need a working sound card to run this game."), std::string::npos);
}

const char* const main_without_update = R"(
function init() print("[broken] init") end
function render() end
function destroy() print("[broken] destroy") end
)";

TEST_F(Executable, AMainWithoutUpdateEndsWithAnError) {
    write_main(main_without_update);
    const GameProcess run = start(quick_arguments(), "game");
    EXPECT_EQ(wait_status(run), 255) << errors(run);
}

TEST_F(Executable, FixAndContinueWaitsForTheDeveloper) {
    write_main(main_without_update);
    std::string context = read_file(game / "context.xml");
    const std::string script = "<script ";
    context.replace(context.find(script), script.size(), "<script fix_and_continue=\"true\" ");
    write_game_file("context.xml", context);

    const GameProcess run = start(game_arguments(), "game");
    GameConsole console;
    connect(console);
    ASSERT_TRUE(console.wait_for("ERR", fix_line)) << errors(run);
    const std::string crashlog = read_file(game / "crashlog.txt");
    EXPECT_EQ(crashlog.rfind(std::string(70, '-') + "\n\n", 0), 0u) << crashlog;
    EXPECT_NE(crashlog.find("attempt to call a nil value"), std::string::npos) << crashlog;

    // "continue" resumes: the next frame runs, and fails the same way again.
    ASSERT_TRUE(console.send_command("continue"));
    ASSERT_TRUE(console.wait_for("ERR", fix_line, 2)) << errors(run);
    kill(run.pid, SIGTERM);
    console.read_to_end();
    EXPECT_EQ(wait_status(run), 0) << errors(run);
    EXPECT_EQ(console.count("INF", "[broken] destroy"), 1);
}

TEST_F(Executable, ExitDetectWaitsForGoAndReportsItsEnd) {
    const GameProcess run = start({"-s", "-d", game.string() + "/", "-exitdetect", "-fl_boot"}, "game");
    GameConsole console;
    connect(console);
    // Nothing starts before "go": the game is still there and has not logged its start.
    EXPECT_EQ(waitpid(run.pid, nullptr, WNOHANG), 0);
    EXPECT_EQ(console.index_of("INF", "[sample] init"), -1);
    ASSERT_TRUE(console.send_command("go"));
    console.read_to_end();
    EXPECT_EQ(wait_status(run), 0) << errors(run);
    const int started = console.index_of("INF", started_line);
    EXPECT_GE(started, 0);
    EXPECT_GT(console.index_of("INF", "<quit>"), started);
}

} // namespace

namespace {

// Files the engine wrote and a crash or a full disk damaged read as absent:
// the game starts (compiling again where it must) and the console shows one
// warning naming the file.
TEST_F(Executable, DamagedFilesTheEngineWroteReadAsAbsent) {
    const struct {
        const char* name;
        const char* file; // relative to the game, after a first run
        bool cut_in_half; // else emptied
        const char* warning;
    } rows[] = {
        {"empty version file", "compiled/win32/compile_version.xml", false, "compile_version.xml"},
        {"malformed version file", "compiled/win32/compile_version.xml", true, "compile_version.xml"},
        {"cut compiled script", "compiled/win32/data/lib/main.luc", true, "main.luc"},
        {"cut compiled document", "compiled/win32/context.xmb", true, "context.xmb"},
        {"malformed registry store", "home/.config/korvelx/registry/local_machine.reg", false, "local_machine.reg"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(game / "compiled");
        fs::remove_all(root / ".config");
        const GameProcess first = start(quick_arguments({"-fl_boot"}), "first");
        ASSERT_EQ(wait_status(first), 0) << errors(first);
        fs::path damaged = game / row.file;
        if (std::string(row.file).rfind("home/", 0) == 0) {
            damaged = root / std::string(row.file).substr(5);
            fs::create_directories(damaged.parent_path());
            std::ofstream(damaged, std::ios::binary) << "not a store";
        } else {
            ASSERT_TRUE(fs::exists(damaged)) << damaged;
            const std::string bytes = read_file(damaged);
            std::ofstream(damaged, std::ios::binary | std::ios::trunc)
                << (row.cut_in_half ? bytes.substr(0, bytes.size() / 2) : std::string());
        }

        const GameProcess run = start(game_arguments({"-fl_boot"}), "second");
        GameConsole console;
        connect(console);
        console.read_to_end();
        EXPECT_EQ(wait_status(run), 0) << errors(run) << output(run);
        EXPECT_GE(console.index_of("INF", started_line), 0);
        int warnings = 0;
        std::string shown;
        for (const auto& line : console.lines()) {
            if (line.channel != "WRN" && line.channel != "^WRN")
                continue;
            shown += line.text + "\n";
            warnings += line.text.find(row.warning) != std::string::npos;
        }
        EXPECT_EQ(warnings, 1) << shown;
    }
}

} // namespace
