// The first and last code of the process: prepare it, read the options, keep
// to one instance, build the context and the application, run the game. Every
// end goes through kvl::exit_application.
#include "shell/command_line_options.h"
#include "shell/console_port.h"
#include "shell/crash_files.h"
#include "shell/crash_report_mode.h"
#include "shell/process_record.h"
#include "shell/relaunch.h"
#include "shell/shell_services.h"
#include "shell/sound_probe.h"
#include "shell/splash_screen.h"
#include "shell/usage.h"

#include "application/application.h"
#include "application/application_info.h"
#include "context/context.h"
#include "datacompiler/animation_step.h"
#include "datacompiler/data_compiler.h"
#include "datacompiler/font_step.h"
#include "datacompiler/ogg_info_step.h"
#include "datacompiler/physx_cooker.h"
#include "datacompiler/texture_step.h"
#include "online/steam.h"
#include "utility/progress_indicator.h"

#include "korvelx/utility/console/console_server.h"
#include "korvelx/utility/crash/crash_callbacks.h"
#include "korvelx/utility/engine_config.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/files/file_access_logger.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/memory/default_heap.h"
#include "korvelx/utility/memory/heap_output.h"
#include "korvelx/utility/memory/memory_budgets.h"
#include "korvelx/utility/profiler/profiler.h"
#include "korvelx/utility/profiler/vtune.h"
#include "korvelx/utility/threads/simd_selection.h"
#include "korvelx/utility/threads/threadmanager.h"
#include "pc_d3d9_device/device/d3d_watchdog.h"
#include "platform/files/executable_path.h"
#include "platform/files/lock_file.h"
#include "platform/crash/signals.h"
#include "platform/steam/steam_api.h"
#include "platform/threads/thread.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

const std::string instance_name = "Tovo Engine Game";

shell::ShellOptions options;
std::unique_ptr<platform::LockFile> instance_claim;
Application* the_application = nullptr;
ProgressIndicator* the_progress = nullptr;
kvl::FileAccessLogger* file_access_logger = nullptr;

// Writes the mini dump and returns: the crash-report instance is started
// after it, and the crashed process ends with 255.
void write_steam_minidump(kvl::ExceptionPointers* pointers) {
    SteamAPI_WriteMiniDump(pointers ? pointers->code : 0, pointers, 0);
}

void report_and_exit(const char* caption, const std::string& text) {
    // No display here: the box's text goes to the error stream and the log.
    std::fprintf(stderr, "%s: %s\n", caption, text.c_str());
    kvl::log_err << text << std::endl;
    kvl::exit_application(-1);
}

void apply_options(ApplicationInfo& info) {
    info._file_access_mode = options.file_access_log_mode;
    info._network_config_override = options.network_config_override;
    info._relaunch_on_crash = options.relaunch_on_crash;
    info._debug_overlay = options.debug_overlay;
    info._exit_detect = options.exit_detect;
    if (!options.working_directory.empty()) info.set_start_directory(options.working_directory);
}

// The start-up's last steps, whether the game ran or not.
void finish_start_up() {
    file_access_logger->close();
    SteamAPI_Shutdown();
    shell::delete_timer_manager();
    shell::return_to_media_center();
}

[[noreturn]] void start_application() {
    ApplicationInfo& info = *ApplicationInfo::instance();
    if (kvl::EngineConfig::get_bool("bundled_build", false)) {
        info._bundled_build = true;
        info._compile_settings.compile = false;
    }

    // One game per user session: the lock lies in $XDG_RUNTIME_DIR (else /tmp)
    // and the kernel drops it however this process ends.
    std::string lock_refusal;
    instance_claim = platform::LockFile::try_claim(instance_name, {}, &lock_refusal);
    // A lock that cannot be taken at all says nothing of another instance.
    if (!instance_claim && !lock_refusal.empty())
        report_and_exit("Cannot start", "Cannot check for another instance of the application: " + lock_refusal +
                                            ", exiting...");
    if (!instance_claim)
        report_and_exit("Already started", "Another instance of the application is already running, exiting...");

    // Made before any file is opened; the context opens its file for the
    // modes that record from the start.
    file_access_logger = new kvl::FileAccessLogger();
    kvl::Profiler::instance();

    const datacompiler::Settings& compile = info._compile_settings;
    datacompiler::install_font_step();
    datacompiler::install_ogg_info_step();
    datacompiler::install_texture_step();
    datacompiler::install_animation_step();
    datacompiler::install_physx_cooker_step();
    if (compile.compile) {
        DataCompiler(compile);
        if (compile.quit_after_compile) kvl::exit_application(0);
    }

    if (!shell::sound_device_available())
        report_and_exit("No sound card found", "You need a working sound card to run this game.");
    SteamAPI_Init();
    zq::start_online_services();

    Context* context = new Context(options.context_path);
    kvl::MemoryBudgets::load();

    the_application = new Application(*context);
    if (options.show_splash)
        the_progress = new SplashScreen(info._start_directory + "splash_screen.bmp",
                                        info._start_directory + "splash_screen_progress.bmp", nullptr, 0, 336);
    else
        the_progress = new NullProgressIndicator();

    if (the_application->initialize(*the_progress)) {
        // From now on heap messages go to the log channels.
        kvl::set_heap_log_ready(true);
        delete the_progress;
        the_progress = nullptr;
        if (context->_mode == kvl::idstring("lightmap_server") || context->_mode == kvl::idstring("lightmap_slave"))
            shell::crash_settings().no_crash_relaunch = true;
        the_application->run();
        finish_start_up();
        // A failing "destroy" did not stop the shut-down, but the game failed.
        const std::string& destroy_error = the_application->destroy_error();
        if (!destroy_error.empty()) {
            std::fprintf(stderr, "%s\n", destroy_error.c_str());
            kvl::exit_application(-1);
        }
        kvl::exit_application(0);
    }
    // A start-up that cannot run the game is a failure, not a normal end.
    delete the_progress;
    finish_start_up();
    kvl::exit_application(-1);
}

// Games side by side on one machine (the end-to-end tests) each need their
// own console port; one that is no port number is refused, not wrapped.
kvl::ConsoleServerOptions console_options() {
    kvl::ConsoleServerOptions console = kvl::ConsoleServerOptions::configured();
    std::string error;
    const std::optional<int32_t> port = shell::configured_console_port(error);
    if (!port) report_and_exit("Invalid configuration", error);
    console.port = *port;
    return console;
}

int run_main(const std::vector<std::string>& arguments) {
    kvl::register_global(&shell::write_crash_log, kvl::crash_callbacks::log);
    kvl::register_global(&shell::relaunch_for_crash_report, kvl::crash_callbacks::termination);
    kvl::register_global(&SteamAPI_SetMiniDumpComment, kvl::crash_callbacks::log);
    kvl::register_global(&write_steam_minidump, kvl::crash_callbacks::processing);
    // A first full-screen switch that hangs starts the game again.
    kvl::wd3d::D3DDXWatchdog::set_relaunch([] { shell::relaunch_delayed(instance_claim); });
    shell::record_os_version();
    std::setvbuf(stdout, nullptr, _IONBF, 0);

    ApplicationInfo& info = *ApplicationInfo::instance();
    info.set_arguments(arguments);
    info.set_executable_path(platform::executable_path());
    info.set_start_directory(info._executable_directory);

    const shell::ParsedOptions parsed = shell::parse_options(arguments);
    options = parsed.options;
    if (parsed.outcome == shell::OptionsOutcome::usage_shown) {
        std::fputs(shell::usage_with_script_params(info._executable_directory).c_str(), stdout);
        return 0;
    }
    if (parsed.outcome == shell::OptionsOutcome::missing_value) {
        std::fputs((parsed.message + "\n" + shell::usage_text()).c_str(), stdout);
        kvl::exit_application(-1);
    }
    shell::crash_settings().media_center_launch = options.media_center_launch;
    if (options.crash_mode) {
        // A report instance that crashes starts no further one.
        shell::crash_settings().no_crash_relaunch = true;
        shell::show_crash_report_and_exit(options.crash_file);
    }
    if (options.delayed_start) platform::sleep_ms(2000);
    apply_options(info);
    if (options.remote_vtune) kvl::VTune::instance().start_remote_server();

    kvl::DebugChannel command_channel("XCMD");
    kvl::ConsoleServer console(options.console_wait_seconds, options.exit_detect, console_options());
    // The heap's lines from before the log had anywhere to go.
    kvl::log_default_heap_set_up();
    new kvl::ThreadManager("Main");
    kvl::select_simd_routines();
    Application::check_parental_control();
    shell::crash_settings().no_crash_relaunch = false;
    start_application();
}

} // namespace

// Nothing on the main thread's path catches every exception: one that nothing
// handles reaches the crash handler (through std::terminate) where it was
// thrown, while the stack and the console server still exist, so the report
// shows where it came from and reaches the console clients.
int main(int argc, char** argv) {
    // So that a stack overflow on the main thread can still be reported.
    platform::ensure_alternate_signal_stack();
    const std::vector<std::string> arguments(argv, argv + argc);
    kvl::exit_application(run_main(arguments));
}
