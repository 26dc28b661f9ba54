// The script class "Application" on a started application: scripts call its
// methods through the program interpreter as a game does.
#include "application_fixture.h"

#include "application/application.h"
#include "application/application_script.h"
#include "utility/frame_timer.h"
#include "utility/progress_indicator.h"
#include "render/render_interface.h"

#include "korvelx/config/database/database.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/text/font.h"
#include "korvelx/utility/console/console_server.h"
#include "korvelx/utility/files/memory_datastore.h"
#include "korvelx/utility/layered/filestreamer.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/timers/timer_manager.h"
#include "korvelx/utility/threads/threadmanager.h"
#include "platform/system/system_volume.h"

#include "lauxlib.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <unistd.h>

namespace {

// The captured lines' texts without their line breaks.
std::vector<kvl::LogCapture::Line> captured(const kvl::LogCapture& capture) {
    std::vector<kvl::LogCapture::Line> lines = capture.lines();
    for (auto& line : lines)
        if (!line.text.empty() && line.text.back() == '\n') line.text.pop_back();
    return lines;
}

class ApplicationScriptTest : public kvl_test::ApplicationFixture {
protected:
    void SetUp() override {
        ApplicationFixture::SetUp();
        write_game_context();
        write_project_database();
        write_program("main", "function init() end function update() end function render() end");
        write_program("second", "function init() seen = Global.score end function update() end function render() end");
        ASSERT_TRUE(start_application());
        application->exec_program("main", "main");
        // Programs have no pcall: a coroutine catches errors the same way.
        run("function try(f, ...) return coroutine.resume(coroutine.create(function(...) return f(...) end), ...) end");
    }

};

// Every name of the class's registration order is a method, and a call
// without the application is a script error.
TEST_F(ApplicationScriptTest, EveryMethodIsRegisteredAndACallWithoutTheApplicationRaises) {
    EXPECT_EQ(application_script::method_count, 122u);
    std::set<std::string> names;
    for (size_t i = 0; i < application_script::method_count; ++i) {
        const std::string name = application_script::method_order[i];
        names.insert(name);
        EXPECT_EQ(run("return type(Application." + name + ")"), "function") << name;
    }
    EXPECT_EQ(names.size(), 122u);
    EXPECT_EQ(run("local n = 0 for _ in pairs(getmetatable(Application)) do n = n + 1 end return n"), "137");

    // Without the application in slot 1 the call is a script error, not a crash.
    EXPECT_EQ(run("local ok, message = try(Application.time, 5) return message"),
              "[Lua] Application:time called without a live object of its class");
}

TEST_F(ApplicationScriptTest, ExecLogsAndRequestsTheSwitchForTheNextFrame) {
    kvl::LogCapture capture;
    EXPECT_EQ(run("Global.score = 5 Application:exec('second') return Application:running()"), "main");
    EXPECT_TRUE(capture.contains("INF", "[Application:script_exec] Changing script to: second context: second"));
    EXPECT_EQ(run("Application:exec('second', 'level') return 1"), "1");
    EXPECT_TRUE(capture.contains("INF", "[Application:script_exec] Changing script to: second context: level"));
    EXPECT_FALSE(application->run_frame());
    EXPECT_EQ(run("return Application:running() .. ' ' .. Application:context() .. ' ' .. seen"), "second level 5");
}

TEST_F(ApplicationScriptTest, ContextAnswers) {
    EXPECT_EQ(run("return Application:mode()"), "normal");
    EXPECT_EQ(run("return Application:render_settings_filename()"), "\\data\\settings\\renderer_settings.xml");
    EXPECT_EQ(run("return tostring(Application:debug_build()) .. tostring(Application:editor()) .. "
                  "tostring(Application:bundled())"),
              "falsefalsefalse");
    EXPECT_EQ(run("return Application:short_game_name() .. '|' .. Application:long_game_name() .. '|' .. "
                  "Application:full_game_name()"),
              "Unnamed|Unnamed game|Unnamed game");
    EXPECT_EQ(run("return tostring(Application:using_steam()) .. tostring(Application:dedicated_server()) .. "
                  "tostring(Application:no_rendering()) .. tostring(Application:ews_enabled())"),
              "truefalsefalsefalse");
    EXPECT_EQ(run("return Application:vista_userfolder_enabled()"), "true");
    EXPECT_EQ(run("return Application:base_path()"), start());
}

TEST_F(ApplicationScriptTest, StatsWriteToTheNamedDebugOutput) {
    run("Application:stats('physics', 'bodies 4')");
    run("Application:stats('physics', ', joints 2')");
    kvl::DebugOutputs& outputs = application->render_interface()->debug_outputs();
    EXPECT_TRUE(outputs.has_stream("physics")) << "an output a script writes is shown";
    outputs.get_stream("physics", 1.0f, 5.0f, 5.0f).flush();
    outputs.set_shown("physics", true);
    outputs.collect();
    EXPECT_EQ(outputs.displayed_text("physics"), "bodies 4, joints 2");
}

// A command line from a script runs as a console client's would.
struct CommandTarget {
    std::string arguments;
    bool run(const std::string&, const std::string& line) {
        arguments = line;
        return true;
    }
};

TEST_F(ApplicationScriptTest, ConsoleCommandRunsThroughTheConsoleServer) {
    EXPECT_EQ(run("Application:console_command('nothing listens') return 1"), "1");
    kvl::ConsoleServerOptions options;
    options.port = 0;
    kvl::ConsoleServer console(0, false, options);
    CommandTarget target;
    console.add_command("spawn", "test command", &target, &CommandTarget::run);
    run("Application:console_command('spawn tank 3')");
    EXPECT_EQ(target.arguments, "tank 3");
}

TEST_F(ApplicationScriptTest, StreamingPausesAndResumes) {
    kvl::FileRequestManager& streamer = *kvl::FileRequestManager::instance();
    run("Application:pause_streaming()");
    EXPECT_EQ(streamer.thread_status(), kvl::THREADSTATUS_PAUSED);
    run("Application:unpause_streaming()");
    EXPECT_EQ(streamer.thread_status(), kvl::THREADSTATUS_RUNNING);
}

TEST_F(ApplicationScriptTest, PauseRequestShowsAtOnceAndAppliesInTheNextFrame) {
    EXPECT_EQ(run("Application:set_pause(true) return Application:paused()"), "true");
    EXPECT_FALSE(application->paused());
    application->apply_pause();
    EXPECT_TRUE(application->paused());
    EXPECT_EQ(run("Application:set_pause(false) return Application:paused()"), "true");
    application->apply_pause();
    EXPECT_EQ(run("return Application:paused()"), "false");
    EXPECT_EQ(run("return tostring(Application:pause_ai()) .. tostring(Application:in_focus())"), "falsetrue");
}

TEST_F(ApplicationScriptTest, FramerateLocksOnlyLog) {
    struct Case {
        const char* argument;
        const char* line;
    };
    const Case cases[] = {{"-1", "[Application] Only framerate locks between 0--4 are allowed."},
                          {"5", "[Application] Only framerate locks between 0--4 are allowed."},
                          {"4", "[Win32] lock_framerate not supported on Win32 yet."},
                          {"0", "[Win32] lock_framerate not supported on Win32 yet."}};
    for (const Case& c : cases) {
        kvl::LogCapture capture;
        run(std::string("Application:lock_framerate(") + c.argument + ")");
        const auto lines = captured(capture);
        ASSERT_EQ(lines.size(), 1u) << c.argument;
        EXPECT_EQ(lines[0].channel, "ERR");
        EXPECT_EQ(lines[0].text, c.line) << c.argument;
    }
}

TEST_F(ApplicationScriptTest, PacingReachesTheFrameTimeFilter) {
    FrameTimer& timer = application->frame_timer();
    kvl::LogCapture capture;
    run("Application:cap_framerate(30)");
    EXPECT_FLOAT_EQ(timer.frame_cap, 30.0f);
    EXPECT_TRUE(capture.contains("INF", "[Application] Setting framerate cap to 30"));
    run("Application:set_forced_timestep(0.02)");
    EXPECT_FLOAT_EQ(timer.forced_step, 0.02f);
    EXPECT_TRUE(capture.contains("INF", "[Application] Setting forced timestep to 0.02"));
    run("Application:set_fixed_timestep(0.05)");
    EXPECT_TRUE(timer.fixed_step_mode);
    EXPECT_FLOAT_EQ(timer.step, 0.05f);
    run("Application:set_dynamic_timestep()");
    EXPECT_FALSE(timer.fixed_step_mode);
    EXPECT_FLOAT_EQ(timer.step, 0.05f);
}

TEST_F(ApplicationScriptTest, TimeIsTheGameClockAndResetTimersZeroesIt) {
    kvl::TimerManager& timers = *kvl::TimerManager::instance();
    timers.main().advance(2.5f);
    EXPECT_EQ(run("return Application:time()"), "2.5");
    timers.wall().advance(1.0f);
    const double wall = timers.wall().time();
    run("Application:reset_timers()");
    EXPECT_EQ(run("return Application:time()"), "0");
    EXPECT_EQ(timers.main().time(), 0.0);
    EXPECT_EQ(timers.wall().time(), wall);
}

// A negative count would wait for ever as an unsigned one.
TEST_F(ApplicationScriptTest, SleepWaitsAndANegativeCountDoesNot) {
    using clock = std::chrono::steady_clock;
    auto begin = clock::now();
    run("Application:sleep(-1)");
    EXPECT_LT(clock::now() - begin, std::chrono::milliseconds(500));
    begin = clock::now();
    run("Application:sleep(30)");
    EXPECT_GE(clock::now() - begin, std::chrono::milliseconds(30));
    EXPECT_EQ(run("Application:brake() Application:brake(3) return 1"), "1");
}

TEST_F(ApplicationScriptTest, DebugAndErrorLines) {
    kvl::LogCapture capture;
    run("Application:debug()");
    run("Application:debug(1, nil, 'a', true)");
    run("Application:error('x', 2)");
    run("function named() Application:error('bad', 'thing') end\nnamed()", "@game.lua");
    const auto lines = captured(capture);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].channel, "INF");
    EXPECT_EQ(lines[0].text, "[app:script] ");
    EXPECT_EQ(lines[1].text, "[app:script] 1\tnil\ta\ttrue");
    EXPECT_EQ(lines[2].channel, "ERR");
    EXPECT_EQ(lines[2].text, "[app:script] x\t2 (=test:1)");
    EXPECT_EQ(lines[3].text, "[app:script] bad\tthing (named() @game.lua:1)");
}

TEST_F(ApplicationScriptTest, AToStringErrorReachesTheCaller) {
    EXPECT_EQ(run("tostring = function() error('no text') end Application:debug(1) return 1"),
              "error: test:1: no text");
}

TEST_F(ApplicationScriptTest, StackTexts) {
    EXPECT_EQ(run("function inner() local s = Application:stack() return s end\n"
                  "function outer() local s = inner() return s end\nlocal s = outer() return s",
                  "@game.lua"),
              "inner() @game.lua:1\nouter() @game.lua:2\n@game.lua:3\n");
    EXPECT_EQ(application_script::script_stack(nullptr), "");
    kvl::LogCapture capture;
    run("function dump() Application:stack_dump() end\ndump()", "@game.lua");
    EXPECT_TRUE(capture.contains("INF", "dump() @game.lua:1"));
}

TEST_F(ApplicationScriptTest, DebugScopesPushAndPop) {
    const size_t before = application_script::debug_scopes().size();
    run("Application:push_debug_scope('menu') Application:push_debug_scope('options')");
    ASSERT_EQ(application_script::debug_scopes().size(), before + 2);
    EXPECT_EQ(application_script::debug_scopes().back(), "options");
    run("Application:pop_debug_scope()");
    EXPECT_EQ(application_script::debug_scopes().back(), "menu");
    for (int i = 0; i < 5; ++i) run("Application:pop_debug_scope()");
    EXPECT_TRUE(application_script::debug_scopes().empty());
}

TEST_F(ApplicationScriptTest, DeprecatedAndFixedRows) {
    kvl::LogCapture capture;
    run("Application:profile_start('x') Application:reset_profiler()");
    const auto lines = captured(capture);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].channel, "ERR");
    EXPECT_EQ(lines[0].text,
              "Script profiling from the Application class is deprecated. Use the new commands in the Profiler class "
              "instead.");
    EXPECT_EQ(run("return tostring(Application:display_user_signin_dialog(1, true)) .. "
                  "Application:current_storage_device_free_space() .. Application:storage_size_required(5) .. "
                  "Application:get_usercountry() .. tostring(Application:is_showing_system_dialog())"),
              "false000false");
    // The fonts' default letter: '#' for a while, then '?' again.
    run("Application:set_default_letter(35)");
    EXPECT_EQ(kvl::default_letter(), 35);
    EXPECT_EQ(application_script::default_letter(), 35);
    run("Application:set_default_letter(63)");
    EXPECT_EQ(kvl::default_letter(), 63);
    EXPECT_EQ(run("Application:disable_sound() Application:enable_sound() Application:restart_sound() "
                  "Application:throw_exception('x') Application:console_callback(1, 2) return 1"),
              "1");
}

TEST_F(ApplicationScriptTest, ValuesKeptAcrossProgramSwitches) {
    run("Application:save_data('best', 120) Application:save_data('name', 'tank') "
        "Application:save_data('on', true)");
    application->exec_program("main", "main");
    EXPECT_EQ(run("return Application:load_data('best') .. Application:load_data('name') .. "
                  "tostring(Application:load_data('on'))"),
              "120tanktrue");
    EXPECT_EQ(run("return tostring(Application:load_data('never')) .. tostring(Application:load_data('never'))"),
              "nilnil");
    run("Application:save_data('best', nil)");
    EXPECT_EQ(run("return tostring(Application:load_data('best'))"), "nil");
}

TEST_F(ApplicationScriptTest, IdentityAnswers) {
    EXPECT_EQ(run("return Application:md5_encrypt('')"), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(run("return Application:md5_encrypt('abc')"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(run("return Application:get_sid()"), "S-1-22-1-" + std::to_string(getuid()));
    EXPECT_EQ(run("return Application:branch()"), "production");
    EXPECT_EQ(run("return Application:version()"), ApplicationInfo::instance()->_version);
}

TEST_F(ApplicationScriptTest, NicePath) {
    struct Case {
        const char* call;
        const char* expected;
    };
    const Case cases[] = {
        {"'a//b/', false", "a\\b"},       {"'a/b', true", "a\\b\\"},    {"'/a', false", "a"},
        {"'/a', false, true", "\\a"},     {"'c:/x', false", "c:\\x"},   {"'c://x/', true", "c:\\x\\"},
        {"'\\\\a\\\\\\\\b', false", "a\\b"}, {"'', true", ""},             {"'/', false, true", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(std::string("return Application:nice_path(") + c.call + ")"), c.expected) << c.call;
}

TEST_F(ApplicationScriptTest, DateFollowsTheFormat) {
    // The minute may turn between two calls: retry once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::string plain = run("return Application:date()");
        if (plain == run("return Application:date('%Y-%m-%d %H:%M')") && plain == run("return Application:date('')"))
            break;
        EXPECT_EQ(attempt, 0);
    }
    EXPECT_EQ(run("return Application:date('%Y-%m-%d %H:%M')").size(), 16u);
    EXPECT_EQ(run("return Application:date('[%%]')"), "[%]");
    // Longer than the buffer: empty, not cut.
    EXPECT_EQ(application_script::formatted_date(std::string(200, 'x')), "");
    EXPECT_EQ(application_script::formatted_date(std::string(199, 'x')), std::string(199, 'x'));
}

TEST_F(ApplicationScriptTest, HostName) {
    env.set("COMPUTERNAME", "TANKHOST");
    EXPECT_EQ(run("return Application:host_name()"), "TANKHOST");
    const std::string long_name(300, 'h');
    env.set("COMPUTERNAME", long_name);
    EXPECT_EQ(application_script::host_name(), long_name);
    env.set("COMPUTERNAME", "");
    char buffer[256] = {};
    gethostname(buffer, sizeof(buffer) - 1);
    EXPECT_EQ(application_script::host_name(), buffer[0] ? std::string(buffer) : std::string("unknown"));
}

TEST_F(ApplicationScriptTest, SystemRunsInTheBasePath) {
    struct Case {
        const char* call;
        const char* expected;
    };
    const Case cases[] = {{"'/bin/true', false, true", "0"},
                          {"'/bin/false', true, true", "1"},
                          {"'/no/such/program', false, true", "-1"},
                          {"'/bin/false', false", "1"},
                          {"'/bin/sh -c \"exit 7\"', false, true", "7"}};
    for (const Case& c : cases)
        EXPECT_EQ(run(std::string("return Application:system(") + c.call + ")"), c.expected) << c.call;
    EXPECT_EQ(run("return Application:system('/bin/sh -c \"pwd > where.txt\"', false, true)"), "0");
    std::ifstream where(start() + "where.txt");
    std::string line;
    std::getline(where, line);
    EXPECT_EQ(std::filesystem::path(line + "/"), std::filesystem::path(start()));
}

TEST_F(ApplicationScriptTest, VersionLineWithoutOnlineIdentity) {
    kvl::LogCapture capture;
    Application::log_version();
    const auto lines = captured(capture);
    ASSERT_EQ(lines.size(), 1u);
    const ApplicationInfo& info = *ApplicationInfo::instance();
    EXPECT_EQ(lines[0].text, "[Application] Application version " + info._version + " (data version " +
                                 info._revision + ")(appid 0) (userid )");
}

TEST_F(ApplicationScriptTest, ClipboardRoundTripsInTheProcess) {
    EXPECT_EQ(run("Application:set_clipboard('\xC3\xA9\xE2\x82\xAC') return Application:get_clipboard()"),
              "\xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(run("Application:set_clipboard('') return '[' .. Application:get_clipboard() .. ']'"), "[]");
}

// The process's own level: no sound card is touched.
TEST_F(ApplicationScriptTest, SystemVolumeLevels) {
    platform::set_system_volume_device("no-such-mixer-device");
    platform::set_system_volume_level(65535);
    EXPECT_EQ(run("return math.abs(Application:get_system_volume() - 0.99985) < 0.000005"), "true");
    run("Application:set_system_volume(0.5)");
    EXPECT_EQ(platform::system_volume_level(), 32767u);
    struct Case {
        float volume;
        uint32_t level;
    };
    const Case cases[] = {{0.0f, 0}, {1.0f, 65535}, {0.99999f, 65534}, {-0.5f, 0}, {2.0f, 65535}};
    for (const Case& c : cases) EXPECT_EQ(application_script::level_from_volume(c.volume), c.level) << c.volume;
    EXPECT_FLOAT_EQ(application_script::volume_from_level(0), 0.0f);
    EXPECT_NEAR(application_script::volume_from_level(65535), 0.99985f, 0.000005f);
    EXPECT_LT(application_script::volume_from_level(65535), 1.0f);
    platform::set_system_volume_device("default");
}

} // namespace
