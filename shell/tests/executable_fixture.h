#pragma once
// The harness of the executable's tests: each test starts the program on a
// temporary copy of the sample game with its own korvelx.cfg, console port,
// home, runtime folder (the instance lock) and the sample's OpenAL settings
// (mixing to nothing), and reads the game's log through a console client.
#include "child_environment.h"
#include "game_console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <utility>
#include <unistd.h>
#include <vector>

namespace shell_test {

namespace fs = std::filesystem;

// The sample's sound configuration entry: a game whose test writes its own
// database index keeps it, or the game has no sound device and cannot start.
inline const char* const sound_config_index_entry =
    "    <entry type=\"sound_config\" name=\"sound_config\" extension=\"xml\" path=\"sound_config.xml\"/>\n";

struct GameProcess {
    pid_t pid = -1;
    std::string output_file;
    std::string error_file;
};

class Executable : public ::testing::Test {
protected:
    static constexpr const char* test_render_settings =
        "<renderer_config>\n\t<d3d_device adapter_index=\"0\" resolution=\"640 360\" windowed=\"true\""
        " refresh_rate=\"60\"/>\n</renderer_config>\n";

    void SetUp() override {
        // A parameterised test's name has a '/': the folder stays one folder,
        // removed whole at the end.
        std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(test.begin(), test.end(), '/', '_');
        root = fs::path(::testing::TempDir()) / ("korvelx_exe_" + std::to_string(getpid()) + "_" + test);
        fs::remove_all(root);
        fs::create_directories(root / "runtime");
        fs::create_directories(root / "tmp");
        game = root / "game";
        fs::copy(KVL_SAMPLE_DIR, game, fs::copy_options::recursive);
        fs::remove_all(game / "saves");
        // The sample asks for the render thread (its loading screen needs
        // it); the games of the tests draw on the main thread unless they ask
        // for the thread themselves (set_threaded).
        {
            std::string context = read_file(game / "context.xml");
            const std::string shipped = "<threaded_renderer value=\"true\"/>";
            const size_t at = context.find(shipped);
            ASSERT_NE(at, std::string::npos);
            context.replace(at, shipped.size(), "<threaded_renderer value=\"false\"/>");
            write_game_file("context.xml", context);
        }
        // Mesa's software rasteriser takes most of a game test's processor
        // time, in proportion to the pixels: the games draw at a quarter of
        // the shipped size unless a test writes settings of its own.
        write_game_file("data/settings/renderer_settings.xml", test_render_settings);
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
    // its standard output and error go to files. The child is spawned, not
    // forked: the test process has threads of its own (console clients,
    // servers), and a forked child that allocated could wait forever for a lock
    // such a thread held at the fork; a sanitizer build's test process is also
    // large, and a fork copied its page tables at every start.
    GameProcess start(const std::vector<std::string>& arguments, const std::string& name,
                      const std::string& program = KVL_EXECUTABLE) {
        GameProcess run;
        run.output_file = (root / (name + ".out")).string();
        run.error_file = (root / (name + ".err")).string();
        // The machine-wide data folder, and the folder the peer-to-peer layer's
        // user files live in.
        std::error_code no_folder;
        fs::create_directories(root / "shared", no_folder);
        fs::create_directories(root / ".local" / "share", no_folder);
        const std::vector<std::string> child_environment = game_environment();
        std::vector<char*> envp;
        for (const std::string& entry : child_environment) envp.push_back(const_cast<char*>(entry.c_str()));
        envp.push_back(nullptr);
        std::vector<std::string> copies = arguments;
        std::string path = program;
        std::vector<char*> argv{path.data()};
        for (auto& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, run.output_file.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, run.error_file.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addchdir_np(&actions, game.c_str());
        const int failed = posix_spawn(&run.pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        // The test ends there (GoogleTest fails it and names the exception):
        // no later step may signal or wait for a process that is not there.
        if (failed != 0)
            throw std::runtime_error("cannot start " + path + ": " + std::strerror(failed));
        running.push_back(run.pid);
        return run;
    }
    // The test's environment as a game started by it sees it ("NAME=value").
    std::vector<std::string> game_environment() const {
        std::map<std::string, std::optional<std::string>> changes{
            {"XDG_RUNTIME_DIR", (root / "runtime").string()},
            {"HOME", root.string()},
            // Every per-user folder follows HOME, whatever the caller's session
            // names: games of other tests must not share a data folder or the
            // peer-to-peer layer's root with this one.
            {"XDG_DATA_HOME", std::nullopt},
            {"XDG_CONFIG_HOME", std::nullopt},
            {"XDG_CACHE_HOME", std::nullopt},
            {"XDG_STATE_HOME", std::nullopt},
            {"KVL_STEAM_ROOT", std::nullopt},
            // The machine-wide data folder too: each start enters its storage
            // folder in a list there, which must not outlive the test.
            {"XDG_DATA_DIRS", (root / "shared").string()},
            {"ALSOFT_CONF", (game / "alsoft.conf").string()},
            {"TMPDIR", (root / "tmp").string()},
            // A signed-in user of the peer-to-peer layer, whose files live
            // under HOME: the network session starts without an error line.
            {"KVL_STEAM_USER", "1"},
            // Headless: dialogs write to standard output, no splash window.
            {"DISPLAY", std::nullopt},
            {"WAYLAND_DISPLAY", std::nullopt},
            {"SDL_VIDEODRIVER", std::nullopt}};
        // The test's own variables win over the usual ones.
        for (const auto& [name, value] : environment) changes[name] = value;
        return environment_with(changes);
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
    // For tests of what the shipped settings give, or of fine detail: the
    // game draws at the size it chooses itself.
    void draw_at_shipped_size() { fs::remove(game / "data/settings/renderer_settings.xml"); }
    // The game's context asks for the threaded renderer, or keeps the main-thread one.
    void set_threaded(bool threaded) {
        std::string context = read_file(game / "context.xml");
        const std::string normal = "<threaded_renderer value=\"false\"/>";
        const size_t at = context.find(normal);
        ASSERT_NE(at, std::string::npos);
        if (threaded) context.replace(at, normal.size(), "<threaded_renderer value=\"true\"/>");
        write_game_file("context.xml", context);
    }
    void connect(GameConsole& console) { ASSERT_TRUE(console.connect(port)); }

    // Set for the programs the test starts after the harness's own settings.
    std::vector<std::pair<std::string, std::string>> environment;
    fs::path root;
    fs::path game;
    int32_t port = 0;
    std::vector<pid_t> running;
};

} // namespace shell_test
