#pragma once
// The record of this run of the program: its arguments, where the executable
// and the user files lie, the data compiler's settings, the data's branch and
// revision, and the version text. The start-up shell fills it before anything
// else is built, the context completes it, everyone reads it. Created by
// whoever asks first; lives until the process ends.
#include "datacompiler/settings.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Major and minor version of the executable.
struct VersionNumbers {
    uint16_t major = 0;
    uint16_t minor = 0;
};

// Answers the executable's version numbers, or nothing when it carries none.
using VersionProvider = std::optional<VersionNumbers> (*)();

class ApplicationInfo {
public:
    // Defaults, build numbers and the version text, which it publishes as the
    // crash-information entry "Application version".
    ApplicationInfo();
    ApplicationInfo(const ApplicationInfo&) = delete;
    ApplicationInfo& operator=(const ApplicationInfo&) = delete;

    // The process-wide record, created on first use and never destroyed.
    static ApplicationInfo* instance();

    // Where constructors take the version numbers from; null restores the
    // numbers of the build. Set it before the record is made.
    static void set_version_provider(VersionProvider provider);

    // The argument at index; outside 0 to count-1 fails with
    // "[AppEnv] Argument index exceeds vector size".
    const std::string& argument(int32_t index) const;
    // The arguments from index 1 on, joined by single blanks, unquoted.
    std::string argument_line() const;
    void set_arguments(const std::vector<std::string>& arguments);
    // Splits the path after its last "/" or "\" into directory and name.
    void set_executable_path(const std::string& path);
    // Both append "/" to a non-empty text that ends in neither "/" nor "\".
    void set_start_directory(const std::string& directory);
    void set_user_path(const std::string& path);
    std::string start_program() const { return _start_program; }

    // File-access logging: 0 off, 1 boot ("-fl_boot"), 2 level ("-fl_level"),
    // 3 linear files ("-fl_linear"), 4 bundles ("-fl_bundle").
    int32_t _file_access_mode = 0;
    // When not empty, runs instead of the context's main program.
    std::string _start_program;
    // Keeps the XML layer from writing compiled twins.
    bool _no_xml_compile = false;
    // Element 0 is the program itself.
    std::vector<std::string> _arguments;
    std::string _executable_directory; // ends in its separator
    std::string _executable_name;
    std::string _executable_path;
    std::string _start_directory; // "-d", else the executable's directory; ends in a separator
    std::string _user_path;       // ends in a separator
    std::string _branch = "production";
    // When not empty, a data root mounted behind the start directory.
    std::string _extra_data_directory;
    bool _use_user_folder = false;
    std::string _revision = "0";
    // Fixed when the program is built.
    std::array<std::string, 2> _build_numbers{"13432", "18289"};
    std::string _version;
    // When false, the context's fix-and-continue switch is forced off.
    bool _allow_fix_and_continue = true;
    datacompiler::Settings _compile_settings;
    bool _debug_overlay = false;    // "-qa"
    bool _exit_detect = false;      // "-exitdetect"
    bool _relaunch_on_crash = true; // "-q" clears it

    // Set by the start-up shell's options and configuration.
    std::string _network_config_override; // "-netcfg"
    bool _bundled_build = false;          // "bundled_build" in korvelx.cfg
    // Set once the file-access log asked for is complete; the run loop then quits.
    bool _file_access_log_done = false;
    // Set when a crash ends the process without a crash-report instance: the
    // scripts' unit-extension "destroy" callbacks are skipped from then on.
    bool _shutting_down = false;
};
