// The executable itself, started on a temporary copy of the sample game with
// its own korvelx.cfg, console port, home, runtime folder (the instance lock)
// and the sample's OpenAL settings (mixing to nothing). The game's log reaches
// the tests through a console client, as it reaches a developer.
#include "executable_fixture.h"
#include "sample_screenshot.h"
#include "game_console.h"

#include "shell/usage.h"

#include "korvelx/config/database/database.h"
#include "korvelx/utility/files/memory_datastore.h"

#include "platform/network/local_endpoint.h"

#include <gtest/gtest.h>

#include <expat.h>

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using shell_test::GameConsole;

const std::string started_line = "[Application:exec_program] Program main started and running";
const std::string fix_line = "Fix the bug, reload the scripts and 'continue'.";

using shell_test::Executable;
using shell_test::GameProcess;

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

// A game whose init checks what every program interpreter holds; a failed
// check is a script error, which ends the game with 255.
const char* const globals_game = R"lua(
local function id_of(value) return string.lower(tostring(value)):match("0x0*(%x+)$") end
local function keys_of(t)
    local n = 0
    for _ in pairs(t) do n = n + 1 end
    return n
end

function init()
    local first_key = Wind:key()
    assert(id_of(first_key) == "1", "first key " .. tostring(first_key))
    assert(Wind:key() == first_key, "key changed")
    assert(Http:key() ~= first_key, "two objects share a key")

    local live = {
        Application = {"Application", "e498749f"}, File = {"ScriptFileSystem", "cbb1a6dc"},
        Wind = {"Wind", "52258b9e"}, Draw = {"Draw", "2d03c2d5"}, Utility = {"ScriptUtility", "70197f45"},
        Deflection = {"DeflectionManager", "2a46f84d"}, ClothManager = {"ClothManagerTovo", "f8d4734d"},
        Http = {"Http", "9d4d43de"}, SoundSettings = {"DeviceInfo", "8a74f6c5"},
        ScriptOpt = {"ScriptOpt", "fb736d20"}, ScoreBoard = {"ScoreBoardManager", "c8c36acf"},
        MeshDumper = {"MeshDumper", "8fd5760c"}, SilhouetteTexturizer = {"SilhouetteTexturizer", "66002c5a"},
        Benchmark = {"Benchmark", "6d61726b"}, TimerManager = {"TimerManager"}, Profiler = {"Profiler"},
        Database = {"Database"}, Localizer = {"Localizer"},
        RenderTemplateDatabase = {"RenderTemplateDatabase", "44ff3e46"}, LightIntensityDB = {"LightIntensityDB"},
        TextureCache = {"TextureCache", "cfb8c84d"}, World = {"World", "f5a7924e"},
        SystemInfo = {"SystemInfo", "51e7d1f0"}, GlobalTextureManager = {"GlobalTextureManager", "6c0b7a1e"},
        RenderSettings = {"VariantMap", "ca580303"}, RenderCaps = {"VariantMap", "ca580303"},
        Input = {"Input", "324118a6"}, AnimationManager = {"AnimationManager", "8636d770"},
        InputRecorder = {"InputRecorder", "ba5379a7"}, Save = {"Save", "c9cc8cce"},
        Network = {"Network", "eec89088"}, Sound = {"SoundWorld", "2b327340"},
        Steam = {"Steam", "3bfd0511"}, LightFX = {"LightFX", "3bfd0711"},
        LoadingEnvironment = {"OldLoadingEnvironment", "a65782c0"},
        NewLoadingEnvironment = {"LoadingEnvironment", "2e27888d"},
        Search = {"ScriptSearch", "5ea2c4a1"},
        RadiosityGenerator = {"RadiosityGenerator", "5c3948bc"}, LightmapManager = {"LightmapManager", "5e0154ae"},
    }
    for name, expected in pairs(live) do
        -- Through the class table: a VariantMap's own keys shadow its methods.
        local object, class = _G[name], getmetatable(_G[name])
        assert(type(object) == "userdata" and class.alive(object), name .. " is not live")
        assert(class.type_name == expected[1], name .. " is a " .. tostring(class.type_name))
        assert(type(class.type_id) == "userdata", name .. " type id")
        assert(expected[2] == nil or id_of(class.type_id) == expected[2], name .. " type id " .. tostring(class.type_id))
    end
    for _, name in ipairs({"UnitDatabase"}) do
        assert(_G[name] == nil, name .. " is not nil")
    end

    local reference = __classes.Http
    assert(getmetatable(Http) == reference, "Http's metatable")
    -- The standard keys and Http's six methods.
    assert(keys_of(reference) == 21, "reference keys " .. keys_of(reference))
    assert(reference.__index == reference and reference.script_reference == true and reference.script_value == false)
    assert(reference.type_name == "Http" and id_of(reference.type_id) == "9d4d43de")
    for _, name in ipairs({"__gc", "__eq", "alive", "key", "__tostring", "extension", "set_extension",
                           "build", "parse", "request", "get", "timeout", "set_timeout"}) do
        assert(type(reference[name]) == "function", "reference " .. name)
    end
    assert(reference.tostring == reference.__tostring)
    assert(next(reference.__properties) == nil and next(reference.__property_writers) == nil)

    local value = __classes.XMLNodeIterator
    assert(keys_of(value) == 16, "value keys " .. keys_of(value))
    assert(value.__index == value and value.script_value == true and value.script_reference == false)
    assert(value.type_name == "XMLNodeIterator" and id_of(value.type_id) == "d69b029d")
    assert(value.tostring == value.__tostring and value.__temp_next == 0)
    for _, name in ipairs({"__properties", "__property_writers", "__temp", "__free"}) do
        assert(type(value[name]) == "table" and next(value[name]) == nil, "value " .. name)
    end
    assert(value.save("kept") == "kept", "save")
    for _, name in ipairs({"temp", "untemp", "free"}) do
        assert(select("#", value[name](1)) == 0, name .. " returned something")
    end
    local _, iterator = File:parse_xml("data/settings/scenes.xml"):children()
    assert(tostring(iterator) == "[XMLNodeIterator]", tostring(iterator))

    assert(Wind == Wind, "one object")
    assert(not (Wind == Http), "two classes")
    assert(not (Application == RenderSettings), "two classes")

    print("[globals] before")
    print("a", 1, nil)
    print_cmd()
    print("[globals] all held")
end

function update() end
function render() end
function destroy() end
)lua";

TEST_F(Executable, EveryProgramGetsTheClassTablesAndGlobals) {
    write_main(globals_game);
    const GameProcess run = start(game_arguments({"-fl_boot"}), "game");
    GameConsole console;
    connect(console);
    console.read_to_end();
    ASSERT_EQ(wait_status(run), 0) << errors(run);
    const int before = console.index_of("INF", "[globals] before");
    ASSERT_GE(before, 0);
    const auto& lines = console.lines();
    ASSERT_GT(lines.size(), static_cast<size_t>(before + 3));
    EXPECT_EQ(lines[before + 1].text, "a\t1\tnil");
    EXPECT_EQ(lines[before + 2].text, "");
    EXPECT_EQ(lines[before + 3].text, "[globals] all held");
}

TEST_F(Executable, ScenesNamedLikeGlobalsFollowTheBindingOrder) {
    write_game_file("data/settings/scenes.xml", R"(<scenes><world layer_setup="world"/>
        <scene name="Input" type="scene" layer_setup="world"/><scene name="Application" type="scene" layer_setup="world"/></scenes>)");
    // The scene's manager replaces "Application"; "Input" is bound after the
    // scenes and replaces that scene's.
    write_main("function init() assert(tostring(Application):find('SceneManager')) "
               "assert(getmetatable(Input).type_name == 'Input') "
               "assert(Wind ~= nil) "
               "print('[globals] scenes held') end\nfunction update() end\nfunction render() end\n");
    const GameProcess run = start(game_arguments({"-fl_boot"}), "game");
    GameConsole console;
    connect(console);
    console.read_to_end();
    EXPECT_EQ(wait_status(run), 0) << errors(run);
    EXPECT_GE(console.index_of("INF", "[globals] scenes held"), 0);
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

// With the threaded renderer chosen, every frame freezes the render copies
// through an active freezer; the game still ends normally on a termination.
TEST_F(Executable, ThreadedRendererRunsItsFramesAndEndsThroughDestroy) {
    std::string context = read_file(game / "context.xml");
    const std::string normal = "<threaded_renderer value=\"false\"/>";
    ASSERT_NE(context.find(normal), std::string::npos);
    context.replace(context.find(normal), normal.size(), "<threaded_renderer value=\"true\"/>");
    write_game_file("context.xml", context);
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

// True once a socket of this machine listens on the TCP port (read from the
// kernel's table, so nothing connects to find out).
bool wait_until_listening(int32_t port) {
    char wanted[8];
    std::snprintf(wanted, sizeof wanted, ":%04X", static_cast<unsigned>(port));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
        for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
            std::ifstream in(table);
            std::string line;
            while (std::getline(in, line)) {
                std::istringstream fields(line);
                std::string slot, local, remote, state;
                fields >> slot >> local >> remote >> state;
                if (state == "0A" && local.size() > 5 && local.compare(local.size() - 5, 5, wanted) == 0)
                    return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TEST_F(Executable, WaitAsTheLastArgumentKeepsTheEarlierOptionsAndFiveSeconds) {
    // Arguments no option knows stay for the scripts and stop nothing.
    const GameProcess run = start({"level_3", "-u", "-s", "-d", game.string() + "/", "-fl_boot", "-wait"}, "game");
    // The server waits only while nobody is there: a client that connects the
    // moment it listens is taken before the wait and nothing is logged. Come
    // once it has been listening a while.
    ASSERT_TRUE(wait_until_listening(port));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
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
    // The first is killed outright: a clean shutdown can take longer than the
    // delayed start's sleep on a loaded machine, and the lock goes with the
    // process either way.
    const GameProcess delayed = start(quick_arguments({"-delayedstart", "-fl_boot"}), "delayed");
    const auto delayed_started = std::chrono::steady_clock::now();
    kill(first.pid, SIGKILL);
    EXPECT_EQ(wait_status(first), -1);
    const double first_gone_after =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - delayed_started).count();
    const int delayed_status = wait_status(delayed);
    // Under the sanitizers on a crowded machine a killed game's memory can
    // take longer to give back than the sleep lasts: that run says nothing.
    if (delayed_status != 0 && first_gone_after > 1.5)
        GTEST_SKIP() << "the first instance took " << first_gone_after << " s to end";
    EXPECT_EQ(delayed_status, 0) << errors(delayed);
}

// Without a runtime folder the lock lies in a folder of the user's own under
// TMPDIR; when that folder is unsafe the game says so and names it, rather
// than blaming another instance.
TEST_F(Executable, AnUnsafeLockFolderIsNamedNotTakenForAnotherInstance) {
    const fs::path folder = root / "tmp" / ("korvelx-" + std::to_string(getuid()));
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_all | fs::perms::others_read |
                                fs::perms::others_exec);
    environment.emplace_back("XDG_RUNTIME_DIR", "");
    const GameProcess run = start(quick_arguments(), "unsafe");
    EXPECT_EQ(wait_status(run), 255);
    const std::string text = errors(run);
    EXPECT_NE(text.find("Cannot check for another instance of the application: the lock folder \"" +
                        folder.string() + "\" is unsafe: other users may use it"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("Another instance of the application is already running"), std::string::npos) << text;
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
    const std::string crashlog = read_file(shell_test::find_screenshot(root, "crashlog.txt"));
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

// The lines of the channel that contain the text.
int lines_containing(const GameConsole& console, const std::string& channel, const std::string& text) {
    int n = 0;
    for (const auto& line : console.lines())
        n += (line.channel == channel || line.channel == "^" + channel) && line.text.find(text) != std::string::npos;
    return n;
}

// A game broken in one way: how to break it, the error's text, and the frames
// of which the crash report's call stack must name one (where the error was
// raised).
struct BrokenGame {
    const char* name;
    std::string main_lua;      // empty: the sample's own
    std::string context_from;  // text of context.xml to replace ...
    std::string context_to;    // ... by this
    const char* error;
    std::vector<std::string> frames;
};

void PrintTo(const BrokenGame& game, std::ostream* out) { *out << game.name; }

class BrokenGames : public Executable, public ::testing::WithParamInterface<BrokenGame> {};

TEST_P(BrokenGames, EndWith255AndTheReportReachesConsoleAndTerminal) {
    const BrokenGame& broken = GetParam();
    if (!broken.main_lua.empty()) write_main(broken.main_lua);
    if (!broken.context_from.empty()) {
        std::string context = read_file(game / "context.xml");
        const size_t at = context.find(broken.context_from);
        ASSERT_NE(at, std::string::npos);
        context.replace(at, broken.context_from.size(), broken.context_to);
        write_game_file("context.xml", context);
    }
    const GameProcess run = start(game_arguments(), "game");
    GameConsole console;
    connect(console);
    console.read_to_end();
    EXPECT_EQ(wait_status(run), 255) << errors(run);

    // The report reached the console client as one "ERR" block.
    std::string report;
    for (const auto& line : console.lines())
        if (line.channel == "ERR" && line.text.rfind("Crash in application: C++ exception\n", 0) == 0) report = line.text;
    ASSERT_FALSE(report.empty()) << errors(run);
    EXPECT_NE(report.find(broken.error), std::string::npos) << report;
    EXPECT_GE(lines_containing(console, "ERR", "[CrashHandler] Exception information: "), 1);
    // Its call stack was taken where the error was raised, before anything unwound.
    const std::string stack = report.substr(report.find("Callstack:"));
    EXPECT_TRUE(std::any_of(broken.frames.begin(), broken.frames.end(),
                            [&](const std::string& frame) { return stack.find(frame) != std::string::npos; }))
        << stack;

    // The terminal saw the same report.
    const std::string terminal = errors(run);
    EXPECT_NE(terminal.find(report.substr(0, report.find("\nSystem information:"))), std::string::npos) << terminal;
    EXPECT_NE(terminal.find("[CrashHandler] An exception has occured: C++ exception (0xe06d7363)"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Executable, BrokenGames,
    ::testing::Values(
        // The interpreter's error handler runs where the script raised, before the call unwinds; the
        // program's start may be inlined into the loop that calls it.
        BrokenGame{"InitRaises", "function init() error(\"init gave up\") end\nfunction update() end\nfunction render() end\n",
                   "", "", "init gave up", {"exec_program", "LuaInterpreter::report_error"}},
        // The data compiler meets these two first. A compile error keeps the stack where the compile raised
        // it, on whichever thread. A reading error of an XML file goes on as a plain copy of itself, raised
        // again where the compile's works are waited for (or where it was read, without worker threads).
        BrokenGame{"MainDoesNotCompile", "function init( end\n", "", "", "main", {"datacompiler::compile_lua"}},
        BrokenGame{"ContextDoesNotParse", "", "<threaded_renderer value=\"false\"/>", "<threaded_renderer value=\"false\">",
                   "context.xml", {"wait_all", "XMLDocument::parse"}},
        BrokenGame{"SceneConfigurationMissing", "", "data/settings/scenes.xml", "data/settings/missing.xml", "missing",
                   {"setup_scenes"}},
        // A call the engine refuses below the script: the error is raised at the script boundary
        // and passes the stack guards, yet the stack shows the function that refused it.
        BrokenGame{"AnEngineRefusalBelowAScriptCall",
                   "function init() Database:save() end\nfunction update() end\nfunction render() end\n", "", "",
                   "[Lua] Database:save argument 1 (database) needs a writeable database, got a read-only database",
                   {"writeable_self"}}),
    [](const ::testing::TestParamInfo<BrokenGame>& info) { return std::string(info.param.name); });

TEST_F(Executable, ConsolePortOutsideThePortNumbersIsRefused) {
    const struct {
        const char* port;
        const char* reason;
    } cases[] = {
        {"0", "is not a port number"}, {"-1", "is not a port number"}, {"85785", "is not a port number"},
        {"abc", "is not a number"},     {"12ab", "is not a number"},
    };
    for (const auto& c : cases) {
        std::ofstream(game / "korvelx.cfg", std::ios::app) << "\nconsole_port=" << c.port << "\n";
        const GameProcess run = start(quick_arguments(), "game");
        EXPECT_EQ(wait_status(run), 255) << c.port;
        EXPECT_NE(errors(run).find(std::string("console_port ") + c.port + " in korvelx.cfg " + c.reason),
                  std::string::npos)
            << errors(run);
    }
}

TEST_F(Executable, ExitDetectLingersSoTheClientGetsTheLastLines) {
    const GameProcess run = start({"-s", "-d", game.string() + "/", "-exitdetect", "-fl_boot"}, "game");
    GameConsole console;
    connect(console);
    ASSERT_TRUE(console.send_command("go"));
    ASSERT_TRUE(console.wait_for("INF", "<quit>")) << errors(run);
    const auto quit_seen = std::chrono::steady_clock::now();
    console.read_to_end();
    // The game stayed about two seconds after "<quit>" before it closed.
    EXPECT_GE(std::chrono::steady_clock::now() - quit_seen, std::chrono::milliseconds(1500));
    EXPECT_EQ(wait_status(run), 0) << errors(run);
    EXPECT_TRUE(console.closed());
    EXPECT_GT(console.index_of("INF", "[sample] destroy"), console.index_of("INF", "<quit>"));
}

// Without a display the crash-report dialog writes its title and text to
// standard output and counts as "Close".
const std::string dialog_text =
    "The application has terminated unexpectedly\n\nWe apologize for the inconvenience!\n\nDetails:\n";

TEST_F(Executable, CrashReportModeShowsTheFileAndEnds) {
    const fs::path report = root / "crash_text";
    std::ofstream(report) << "Crash in application: access violation\n";
    const fs::path empty = root / "empty_crash_text";
    std::ofstream{empty};
    const struct {
        std::vector<std::string> arguments;
        std::string shown;
    } cases[] = {
        {{"-crash", report.string()}, "Error in application\n" + dialog_text + "Crash in application: access violation\r\n\n"},
        {{"-s", "-crash"}, "Error in application!\n" + dialog_text + "An error has occured.\n"},
        {{"-crash", (root / "missing").string()}, "Error in application!\n" + dialog_text + "An error has occured.\n"},
        {{"-crash", empty.string()}, "Error in application!\n" + dialog_text + "An error has occured.\n"},
    };
    for (const auto& c : cases) {
        const GameProcess run = start(c.arguments, "crash");
        EXPECT_EQ(wait_status(run), 0) << c.arguments.back();
        EXPECT_EQ(output(run), c.shown);
        EXPECT_EQ(read_file(shell_test::find_screenshot(root, "crashlog.txt")), ""); // the game did not start
    }
    // A file of the user's own is shown, not deleted.
    EXPECT_TRUE(fs::exists(report));
}

// One request to the profiler bridge's endpoint and its answer.
std::string ask_bridge(platform::EndpointHandle handle, const std::string& request) {
    bool would_block = false;
    const std::string message = request + std::string(1, '\0');
    if (platform::local_message_send(handle, message.data(), message.size(), would_block) !=
        static_cast<int>(message.size()))
        return "<not sent>";
    char buffer[4096];
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        bool truncated = false;
        const int n = platform::local_message_receive(handle, buffer, sizeof buffer, truncated, would_block);
        if (n == 0) return "<closed>";
        if (n > 0) return std::string(buffer, static_cast<size_t>(n - 1));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return "<no answer>";
}

TEST_F(Executable, RemoteVTunePausesResumesAndReadsTheFrameRate) {
    const GameProcess run = start(game_arguments({"-remotevtune"}), "game");
    GameConsole console;
    connect(console);
    ASSERT_TRUE(console.wait_for("INF", "[sample] first frame rendered")) << errors(run);
    const platform::EndpointHandle bridge = platform::local_endpoint_connect((root / "runtime" / "korvelx_vtune").string());
    ASSERT_NE(bridge, platform::kInvalidEndpoint) << platform::last_endpoint_error_text();

    EXPECT_EQ(ask_bridge(bridge, "resume"), "resumed");
    EXPECT_EQ(ask_bridge(bridge, "fps"), ""); // the first only sets the mark
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::string fps = ask_bridge(bridge, "fps");
    EXPECT_GT(std::strtod(fps.c_str(), nullptr), 0.0) << fps;
    const std::string paused = ask_bridge(bridge, "pause");
    EXPECT_EQ(paused.rfind("Frames: ", 0), 0u) << paused;
    EXPECT_GT(std::strtoll(paused.c_str() + 8, nullptr, 10), 0) << paused; // the frames served it
    platform::local_endpoint_close(bridge);

    kill(run.pid, SIGTERM);
    console.read_to_end();
    EXPECT_EQ(wait_status(run), 0) << errors(run);
}

} // namespace

namespace {

// Files the engine wrote and a crash or a full disk damaged read as absent:
// the game starts (compiling again where it must) and the console shows one
// warning naming the file. Each file is a test of its own: two game runs
// apiece, one compiling everything, so that together they stay within a
// test's time under the sanitizers.
struct DamagedFile {
    const char* name;
    const char* file; // relative to the game, after a first run
    bool cut_in_half; // else emptied
    const char* warning;
    std::string replacement; // when not empty, the file's bytes instead
};

const DamagedFile damaged_files[] = {
    {"empty version file", "compiled/win32/compile_version.xml", false, "compile_version.xml", ""},
    {"malformed version file", "compiled/win32/compile_version.xml", true, "compile_version.xml", ""},
    {"cut compiled script", "compiled/win32/data/lib/main.luc", true, "main.luc", ""},
    // A source size of 3.1 GB: loading it must not reach the Lua heap's limit.
    {"compiled script with a huge size", "compiled/win32/data/lib/main.luc", false, "main.luc",
     std::string("\x1b\x4c\x75\x61\x51\x00\x01\x04\x04\x04\x04\x00\x00\x00\x1b\xbb", 16)},
    {"cut compiled document", "compiled/win32/context.xmb", true, "context.xmb", ""},
    {"malformed registry store", "home/.config/korvelx/registry/local_machine.reg", false, "local_machine.reg", ""},
};

void PrintTo(const DamagedFile& file, std::ostream* out) { *out << file.name; }

class DamagedFiles : public Executable, public ::testing::WithParamInterface<DamagedFile> {};

TEST_P(DamagedFiles, TheEngineWroteReadAsAbsent) {
    const DamagedFile& row = GetParam();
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
            << (!row.replacement.empty() ? row.replacement
                : row.cut_in_half        ? bytes.substr(0, bytes.size() / 2)
                                         : std::string());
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
        EXPECT_EQ(line.text.find("Above lua memory limit"), std::string::npos) << line.text;
        if (line.channel != "WRN" && line.channel != "^WRN")
            continue;
        shown += line.text + "\n";
        warnings += line.text.find(row.warning) != std::string::npos;
    }
    EXPECT_EQ(warnings, 1) << shown;
}

INSTANTIATE_TEST_SUITE_P(Executable, DamagedFiles, ::testing::ValuesIn(damaged_files),
                         [](const ::testing::TestParamInfo<DamagedFile>& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

} // namespace

namespace {

// A debugger program's side of the remote Lua debugger: three connections on
// 127.0.0.1, framed messages both ways.
class DebuggerClient {
public:
    bool connect(int32_t request_port) {
        for (int i = 0; i < 3; ++i) {
            if (!connect_one(_sockets[i], request_port + (i == 0 ? 0 : i))) return false;
            // The game accepts in order; the version comes on the request port.
            if (i == 0 && next(0) != "1.5") return false;
        }
        return true;
    }
    void send(int channel, const std::string& text) { send_together(channel, {text}); }
    // Several messages in one socket write.
    void send_together(int channel, const std::vector<std::string>& texts) {
        std::string framed;
        for (const std::string& text : texts) {
            for (char c : text) framed.push_back(c == '\n' ? static_cast<char>(0x80) : c);
            framed += "\r\n";
        }
        _sockets[channel]->write_bytes(framed.data(), static_cast<int32_t>(framed.size()));
    }
    // The next message of the channel, or "<closed>" / "<timeout>".
    std::string next(int channel, int limit_ms = 60000) {
        std::string& pending = _pending[channel];
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
        for (;;) {
            const std::size_t at = pending.find("\r\n");
            if (at != std::string::npos) {
                std::string text = pending.substr(0, at);
                pending.erase(0, at + 2);
                for (char& c : text)
                    if (static_cast<unsigned char>(c) == 0x80) c = '\n';
                return text;
            }
            if (std::chrono::steady_clock::now() > end) return "<timeout>";
            char buffer[4096];
            const int32_t got = _sockets[channel]->read_bytes(buffer, sizeof buffer);
            if (got == 0) return "<closed>";
            if (got < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            pending.append(buffer, static_cast<std::size_t>(got));
        }
    }
    // Sends a request and reads its "ok".
    bool request(const std::string& text) {
        send(0, text);
        return next(0) == "ok";
    }

private:
    static bool connect_one(std::unique_ptr<kvl::Socket>& socket, int32_t port) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < end) {
            socket = std::make_unique<kvl::Socket>(0);
            if (socket->connect(kvl::SocketAddress(kvl::IpAddress(0x7F000001u), port))) {
                socket->set_blocking(false);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    std::unique_ptr<kvl::Socket> _sockets[3];
    std::string _pending[3];
};

std::vector<std::string> split_fields(const std::string& text) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t bar = text.find('|', start);
        fields.push_back(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) return fields;
        start = bar + 1;
    }
}

// One variable of a stack answer: its two messages split.
struct StackVariable {
    std::vector<std::string> head; // name, Lua type, id, read-only
    std::vector<std::string> body; // children, value, type
};

struct StackLevel {
    std::vector<std::string> frame;
    std::vector<StackVariable> variables; // locals, upvalues, globals
};

// Asks for the stack and reads the answer.
std::vector<StackLevel> read_stack(DebuggerClient& client) {
    std::vector<StackLevel> levels;
    if (!client.request("stack")) return levels;
    const int count = std::atoi(client.next(0).c_str());
    for (int level = 0; level < count; ++level) {
        StackLevel read;
        read.frame = split_fields(client.next(0));
        if (read.frame.size() != 7) return levels;
        const int variables = std::atoi(read.frame[5].c_str()) + std::atoi(read.frame[6].c_str()) + 1;
        for (int i = 0; i < variables; ++i) {
            StackVariable variable;
            variable.head = split_fields(client.next(0));
            variable.body = split_fields(client.next(0));
            read.variables.push_back(variable);
        }
        levels.push_back(read);
    }
    return levels;
}

// A request port whose next two ports are free as well.
int32_t debugger_ports() {
    for (int attempt = 0; attempt < 50; ++attempt) {
        const int32_t base = shell_test::unused_port();
        if (base == 0 || base > 65533) continue;
        if (shell_test::claim_port(base + 1) && shell_test::claim_port(base + 2)) return base;
    }
    return 0;
}

TEST_F(Executable, RemoteDebuggerStopsStepsChangesAndExits) {
    const int32_t debug_port = debugger_ports();
    ASSERT_NE(debug_port, 0);
    std::ofstream(game / "korvelx.cfg", std::ios::app)
        << "lua_debugger=true\nlua_debugger_thread=main\nlua_debugger_port=" << debug_port << "\n";
    const GameProcess run = start(game_arguments(), "game");
    GameConsole console;
    connect(console);
    DebuggerClient client;
    ASSERT_TRUE(client.connect(debug_port)) << errors(run);
    EXPECT_EQ(client.next(1), "started");

    // Line 10 is the first line of update.
    EXPECT_TRUE(client.request("setL10@scripts/lib/main.lua"));
    EXPECT_TRUE(client.request("setL10@scripts/lib/main.lua"));
    EXPECT_TRUE(client.request("identify"));
    EXPECT_TRUE(client.request("resume"));
    EXPECT_EQ(client.next(1), "resumed client");
    const std::string stop = client.next(1);
    EXPECT_EQ(stop.rfind("suspended breakpoint L10 @", 0), 0u) << stop;
    // After "identify" the full source path, not only the base name.
    EXPECT_NE(stop.find("lib"), std::string::npos) << stop;
    EXPECT_EQ(stop.substr(stop.size() - 8), "main.lua") << stop;

    std::vector<StackLevel> stack = read_stack(client);
    ASSERT_FALSE(stack.empty());
    // update is called from C: Lua knows no name for it.
    EXPECT_EQ(stack[0].frame[0], "1");
    EXPECT_EQ(stack[0].frame[2], "10");
    EXPECT_EQ(stack[0].frame[3], "???");
    // time and delta, then the frame's temporaries that Lua lists as locals.
    EXPECT_GE(std::atoi(stack[0].frame[5].c_str()), 2);
    ASSERT_GE(stack[0].variables.size(), 3u);
    EXPECT_EQ(stack[0].variables[1].head[0], "delta");
    const StackVariable time = stack[0].variables[0];
    EXPECT_EQ(time.head[0], "time");
    EXPECT_EQ(time.body[2], "Number");
    const StackVariable globals = stack[0].variables.back();
    EXPECT_EQ(globals.head[0], "[GLOBAL]");

    EXPECT_TRUE(client.request("refresh@" + time.head[2]));
    EXPECT_EQ(split_fields(client.next(0)), time.head);
    EXPECT_EQ(split_fields(client.next(0)), time.body);

    // Requests that arrive together are each acknowledged and answered, in order.
    client.send_together(0, {"refresh@" + globals.head[2], "refresh@" + time.head[2]});
    for (const StackVariable* variable : {&globals, &time}) {
        EXPECT_EQ(client.next(0), "ok");
        EXPECT_EQ(split_fields(client.next(0)), variable->head);
        EXPECT_EQ(split_fields(client.next(0)), variable->body);
    }

    EXPECT_TRUE(client.request("children@" + globals.head[2]));
    const int globals_count = std::atoi(globals.body[0].c_str());
    ASSERT_GT(globals_count, 0);
    bool update_listed = false;
    for (int i = 0; i < globals_count; ++i) {
        const std::vector<std::string> head = split_fields(client.next(0));
        client.next(0);
        update_listed = update_listed || head[0] == "update";
    }
    EXPECT_TRUE(update_listed);

    // A request naming no variable, or asking children of a number, is answered and otherwise ignored.
    EXPECT_TRUE(client.request("children@99999"));
    EXPECT_TRUE(client.request("refresh@x"));
    EXPECT_TRUE(client.request("children@" + time.head[2]));

    const struct {
        const char* value;
        const char* shown;
    } changes[] = {{"TRUE", "true"}, {"\"abc\"", "\"abc\""}, {"1e3", "1000"}};
    for (const auto& change : changes) {
        EXPECT_TRUE(client.request("chg@" + time.head[2] + "@" + change.value));
        EXPECT_EQ(client.next(1), "resumed client");
        EXPECT_EQ(client.next(1), "suspended step");
        stack = read_stack(client);
        ASSERT_FALSE(stack.empty());
        EXPECT_EQ(stack[0].variables[0].body[1], change.shown) << change.value;
    }

    EXPECT_TRUE(client.request("stepover"));
    EXPECT_EQ(client.next(1), "resumed stepover");
    EXPECT_EQ(client.next(1), "suspended step");

    EXPECT_TRUE(client.request("clearL10@scripts/lib/main.lua"));
    EXPECT_TRUE(client.request("resume"));
    EXPECT_EQ(client.next(1), "resumed client");
    client.send(2, "suspend");
    EXPECT_EQ(client.next(1), "suspended step");

    EXPECT_TRUE(client.request("exit"));
    console.read_to_end();
    EXPECT_EQ(wait_status(run), 0) << errors(run);
    EXPECT_EQ(console.count("INF", "[RemoteDebugger] Adding line breakpoint: scripts/lib/main.lua [10]"), 1);
    EXPECT_EQ(console.count("ERR", "[RemoteDebugger] Request \"children@99999\" ignored: Cannot access variable #99999"), 1);
    EXPECT_EQ(console.count("ERR", "[RemoteDebugger] Request \"refresh@x\" ignored: Cannot access variable #0"), 1);
    EXPECT_EQ(console.count("ERR", "[RemoteDebugger] Request \"children@" + time.head[2] +
                                       "\" ignored: Cannot send children for someone that does not have children!"),
              1);
}

TEST_F(Executable, WithoutTheRemoteDebuggerNoPortIsOpened) {
    const int32_t debug_port = debugger_ports();
    ASSERT_NE(debug_port, 0);
    std::ofstream(game / "korvelx.cfg", std::ios::app) << "lua_debugger_port=" << debug_port << "\n";
    const GameProcess run = start(game_arguments(), "game");
    GameConsole console;
    connect(console);
    ASSERT_TRUE(console.wait_for("INF", "[sample] first frame rendered")) << errors(run);
    for (int32_t i = 0; i < 3; ++i) {
        kvl::Socket probe(0);
        EXPECT_FALSE(probe.connect(kvl::SocketAddress(kvl::IpAddress(0x7F000001u), debug_port + i)));
    }
    kill(run.pid, SIGTERM);
    console.read_to_end();
    EXPECT_EQ(wait_status(run), 0) << errors(run);
}

TEST_F(Executable, ProfileNextLoadWritesADumpOfTheProgramLoad) {
    std::ofstream(game / "korvelx.cfg", std::ios::app) << "lua_profile_next_load=true\n";
    const GameProcess run = start(game_arguments(), "game");
    GameConsole console;
    connect(console);
    // The dump is written once the recorded frames have run, however slow they are.
    ASSERT_TRUE(console.wait_for("INF", "[LuaProfiler] Dump successfully created")) << errors(run);
    kill(run.pid, SIGTERM);
    console.read_to_end();
    EXPECT_EQ(wait_status(run), 0) << errors(run);

    // In the player's own folder.
    std::vector<fs::path> dumps;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.path().extension() == ".pf") dumps.push_back(entry.path());
    ASSERT_EQ(dumps.size(), 1u);
    const std::string name = dumps[0].stem().string();
    EXPECT_EQ(name.size(), 6u) << name; // HHMMSS
    const std::string text = read_file(dumps[0]);
    XML_Parser parser = XML_ParserCreate(nullptr);
    const XML_Status status = XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1);
    EXPECT_EQ(status, XML_STATUS_OK) << XML_ErrorString(XML_GetErrorCode(parser));
    XML_ParserFree(parser);
}

} // namespace

namespace {

// A compiled database index of units, as the database's binary writer makes it.
std::string unit_index(const std::vector<std::string>& names) {
    kvl::Database database(false, nullptr, "");
    for (const std::string& name : names)
        database.add(kvl::DatabaseEntry(kvl::idstring("unit"), kvl::idstring(name.c_str()), {}, kvl::idstring("xml"), name),
                     false, true);
    auto* store = new kvl::MemoryDataStore();
    kvl::Archive out("memory", store, 0, 0, true);
    database.save_binary(out);
    return std::string(reinterpret_cast<const char*>(store->data()), static_cast<size_t>(out.size()));
}

TEST_F(Executable, DlcIndexesAreMergedInNameOrder) {
    fs::create_directories(game / "compiled/win32/dlc");
    const struct {
        const char* file;
        const char* unit;
    } indexes[] = {{"index_b", "tank_b"}, {"index_a", "tank_a"}, {"index_", "bare"}, {"Index_c", "upper"},
                   {"xindex_d", "later"}};
    for (const auto& index : indexes) write_game_file(std::string("compiled/win32/dlc/") + index.file, unit_index({index.unit}));
    write_main(R"(
function init()
    for _, name in ipairs({"tank_a", "tank_b", "bare"}) do assert(Database:has("unit", name), name) end
    for _, name in ipairs({"upper", "later"}) do assert(not Database:has("unit", name), name) end
    print("[dlc] entries seen")
end
function update() end
function render() end
)");
    const GameProcess run = start(game_arguments({"-fl_boot"}), "game");
    GameConsole console;
    connect(console);
    console.read_to_end();
    EXPECT_EQ(wait_status(run), 0) << errors(run);
    EXPECT_GE(console.index_of("INF", "[dlc] entries seen"), 0) << errors(run);
    // No game explorer here: the check passes, before the start-up.
    const int parental =
        console.index_of("INF", "[Application] Parental control: Cannot create IGameExplorer - Win2000/XP : passed");
    EXPECT_GE(parental, 0);
    EXPECT_LT(parental, console.index_of("INF", started_line));
    const std::string prefix = "[Application] Merging compiled dlc database index compiled/win32/dlc/";
    const int first = console.index_of("INF", prefix + "index_");
    const int second = console.index_of("INF", prefix + "index_a");
    const int third = console.index_of("INF", prefix + "index_b");
    EXPECT_GE(first, 0);
    EXPECT_GT(second, first);
    EXPECT_GT(third, second);
    EXPECT_EQ(lines_containing(console, "INF", "Merging compiled dlc database index"), 3);
}

// Runs a copy of the program from its own folder: the log it leaves beside
// itself is this test's alone.
TEST_F(Executable, BootLoggingLeavesTheLogBesideTheExecutable) {
    fs::create_directories(root / "bin");
    const fs::path program = root / "bin" / "korvelx";
    fs::copy_file(KVL_EXECUTABLE, program);
    const GameProcess run = start(quick_arguments({"-fl_boot"}), "game", program.string());
    EXPECT_EQ(wait_status(run), 0) << errors(run);
    const std::string log = read_file(root / "bin" / "_file_access_log.xml");
    ASSERT_FALSE(log.empty());
    // A sequence of element lines: well-formed as the children of one element.
    const std::string document = "<log>" + log + "</log>";
    XML_Parser parser = XML_ParserCreate(nullptr);
    const XML_Status status = XML_Parse(parser, document.data(), static_cast<int>(document.size()), 1);
    EXPECT_EQ(status, XML_STATUS_OK) << XML_ErrorString(XML_GetErrorCode(parser));
    XML_ParserFree(parser);
    EXPECT_NE(log.find("<open path=\"compiled\\win32\\data\\lib\\main.luc\" flags=\"r"), std::string::npos) << log;
    EXPECT_NE(log.find("db\\info.xml"), std::string::npos) << log;
}

} // namespace

namespace {

#if defined(__SANITIZE_ADDRESS__)
#define KVL_EXE_TEST_ASAN 1
#endif
#ifdef KVL_EXE_TEST_ASAN
#define SKIP_CRASH_TESTS_UNDER_ASAN() GTEST_SKIP() << "AddressSanitizer intercepts fatal signals"
#else
#define SKIP_CRASH_TESTS_UNDER_ASAN() (void)0
#endif

// A game that tells the test when its update runs and then stays in it, so
// that a signal finds a script frame on the main thread.
const char* const spinning_game = R"lua(
function init() end
function update()
    local ready = io.open("ready", "w")
    ready:write("x")
    ready:close()
    while true do end
end
function render() end
)lua";

class Crashes : public Executable {
protected:
    // Starts a copy of the program from its own folder (where "crash.txt"
    // goes), waits until its update spins and sends SIGSEGV to the main thread.
    GameProcess crash(const std::vector<std::string>& extra) {
        fs::create_directories(root / "bin");
        program = root / "bin" / "korvelx";
        fs::copy_file(KVL_EXECUTABLE, program, fs::copy_options::overwrite_existing);
        write_main(spinning_game);
        const GameProcess run = start(quick_arguments(extra), "game", program.string());
        // The file exists from its open on; its byte comes with the close,
        // after which the update only spins. A moment more lets a loaded
        // machine reach the loop before the signal.
        const auto written = [&] {
            std::error_code error;
            return fs::exists(game / "ready", error) && fs::file_size(game / "ready", error) > 0;
        };
        for (int i = 0; i < 3000 && !written(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(written()) << errors(run);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        syscall(SYS_tgkill, run.pid, run.pid, SIGSEGV);
        return run;
    }
    std::vector<fs::path> temporary_files() const {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(root / "tmp")) files.push_back(entry.path());
        return files;
    }
    fs::path program;
};

TEST_F(Crashes, LeaveTheirFilesAndTheReportInstanceShowsTheReport) {
    SKIP_CRASH_TESTS_UNDER_ASAN();
    const GameProcess run = crash({});
    EXPECT_EQ(wait_status(run), 255) << errors(run);

    const std::string copy = read_file(root / "bin" / "crash.txt");
    EXPECT_EQ(copy.rfind("Crash in application: ", 0), 0u) << copy;
    const std::string crashlog = read_file(shell_test::find_screenshot(root, "crashlog.txt"));
    EXPECT_EQ(crashlog.rfind(std::string(70, '-') + "\n\n", 0), 0u) << crashlog;
    EXPECT_NE(crashlog.find("\n\n" + copy + "\n\n"), std::string::npos);

    // The report instance runs on its own: it reads the temporary file,
    // deletes it and writes the report where the crashed game wrote.
    std::string shown;
    for (int i = 0; i < 3000; ++i) {
        shown = output(run);
        if (temporary_files().empty() && shown.find("Error in application\n") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(temporary_files().empty());
    const size_t at = shown.find("Error in application\n" + dialog_text);
    ASSERT_NE(at, std::string::npos) << shown;
    const std::string details = shown.substr(at);
    EXPECT_NE(details.find("Crash in application: "), std::string::npos) << details;
    EXPECT_NE(details.find("Script stack:\r\n"), std::string::npos) << details;
    // update is called from C, so Lua knows no name for it: the loop's line alone.
    EXPECT_NE(details.find(std::string(32, ' ') + "data\\lib\\main.lua:6"), std::string::npos) << details;
}

TEST_F(Crashes, QuietStartsNoReportInstance) {
    SKIP_CRASH_TESTS_UNDER_ASAN();
    const GameProcess run = crash({"-q"});
    EXPECT_EQ(wait_status(run), 255) << errors(run);
    EXPECT_FALSE(read_file(root / "bin" / "crash.txt").empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    // The temporary file stays: no instance read it, and nothing was shown.
    EXPECT_EQ(temporary_files().size(), 1u);
    EXPECT_EQ(output(run).find("Error in application"), std::string::npos) << output(run);
}

} // namespace

namespace {

TEST_F(Executable, WithoutADisplayTheSplashScreenIsAnIndicatorAlone) {
    SDL_Surface* picture = SDL_CreateRGBSurfaceWithFormat(0, 64, 400, 24, SDL_PIXELFORMAT_RGB24);
    ASSERT_NE(picture, nullptr);
    ASSERT_EQ(SDL_SaveBMP(picture, (game / "splash_screen.bmp").c_str()), 0);
    ASSERT_EQ(SDL_SaveBMP(picture, (game / "splash_screen_progress.bmp").c_str()), 0);
    SDL_FreeSurface(picture);
    const GameProcess run = start({"-wait", "0", "-d", game.string() + "/", "-fl_boot"}, "game");
    EXPECT_EQ(wait_status(run), 0) << errors(run);
}

} // namespace
