#include "shell/command_line_options.h"

#include <cstdlib>

namespace shell {

std::string with_trailing_separator(const std::string& folder) {
    if (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) return folder;
    return folder + "/";
}

ParsedOptions parse_options(const std::vector<std::string>& arguments) {
    ParsedOptions parsed;
    ShellOptions& o = parsed.options;
    const size_t count = arguments.size();
    for (size_t i = 1; i < count; ++i) {
        const std::string& a = arguments[i];
        const bool has_value = i + 1 < count;
        if (a == "--help" || a == "-h" || a == "/?") {
            parsed.outcome = OptionsOutcome::usage_shown;
            return parsed;
        } else if (a == "-delayedstart") {
            o.delayed_start = true;
        } else if (a == "-wait") {
            if (!has_value) break;
            o.console_wait_seconds = std::strtof(arguments[++i].c_str(), nullptr);
        } else if (a == "-mce") {
            o.media_center_launch = true;
        } else if (a == "-netcfg") {
            if (!has_value) break;
            o.network_config_override = arguments[++i];
        } else if (a == "-crash") {
            o.crash_mode = true;
            if (has_value) o.crash_file = arguments[++i];
            return parsed;
        } else if (a == "-d") {
            if (!has_value) {
                parsed.outcome = OptionsOutcome::missing_value;
                parsed.message = "No working directory supplied.";
                return parsed;
            }
            o.working_directory = with_trailing_separator(arguments[++i]);
        } else if (a == "-fl_boot") {
            o.file_access_log_mode = 1;
        } else if (a == "-fl_level") {
            o.file_access_log_mode = 2;
        } else if (a == "-fl_linear") {
            o.file_access_log_mode = 3;
        } else if (a == "-fl_bundle") {
            o.file_access_log_mode = 4;
        } else if (a == "-exitdetect") {
            o.exit_detect = true;
        } else if (a == "-q") {
            o.relaunch_on_crash = false;
        } else if (a == "-qa") {
            o.debug_overlay = true;
        } else if (a == "-s") {
            o.show_splash = false;
        } else if (a == "-o") {
            if (!has_value) {
                parsed.outcome = OptionsOutcome::missing_value;
                parsed.message = "No context xml supplied.";
                return parsed;
            }
            o.context_path = arguments[++i];
        } else if (a == "-remotevtune") {
            o.remote_vtune = true;
        }
    }
    return parsed;
}

} // namespace shell
