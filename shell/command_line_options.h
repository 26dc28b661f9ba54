#pragma once
// The shell's options, read from the arguments after the program. Each is
// compared exactly, the first match acts, and an argument matching nothing is
// skipped silently: the scripts read every argument themselves.
#include <cstdint>
#include <string>
#include <vector>

namespace shell {

struct ShellOptions {
    float console_wait_seconds = 5.0f;
    bool media_center_launch = false;
    bool show_splash = true;
    bool delayed_start = false;   // sleep 2 s first: the previous instance is still ending
    bool crash_mode = false;      // show the report of a crashed instance instead of starting
    std::string crash_file;
    std::string working_directory; // empty: the executable's folder
    std::string context_path = "\\context.xml";
    std::string network_config_override;
    int32_t file_access_log_mode = 0;
    bool exit_detect = false;
    bool relaunch_on_crash = true;
    bool debug_overlay = false;
    bool remote_vtune = false;
};

enum class OptionsOutcome {
    start,          // go on with the start-up
    usage_shown,    // "--help": print the usage, end with 0
    missing_value,  // "-d" or "-o" without a value: message and usage, end with -1
};

struct ParsedOptions {
    ShellOptions options;
    OptionsOutcome outcome = OptionsOutcome::start;
    std::string message; // for missing_value
};

// arguments[0] is the program.
ParsedOptions parse_options(const std::vector<std::string>& arguments);

// A folder with a separator at its end ("/" added unless it has "/" or "\").
std::string with_trailing_separator(const std::string& folder);

} // namespace shell
