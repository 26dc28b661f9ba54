#pragma once
// What a crash leaves behind: the crash text in a temporary file for the
// crash-report instance, in the game's "crashlog.txt" and in "crash.txt"
// beside the executable; and that instance, started before this process ends.
#include <string>
#include <vector>

namespace shell {

// Shell state the crash callbacks read.
struct CrashSettings {
    std::string crash_file;          // the temporary file of the last crash text
    bool no_crash_relaunch = false;  // lightmap server and slave modes
    bool media_center_launch = false; // "-mce"
};
CrashSettings& crash_settings();

// The local time as asctime writes it (with its line break).
std::string current_time_text();

// Log callback of the crash handler. A step that fails skips the rest quietly.
void write_crash_log(const char* text);

// After-crash callback: starts the program with "-crash" and the temporary
// file in a session of its own and ends this process with 255; with "-q" or
// in a lightmap mode it marks the application as shutting down and returns.
void relaunch_for_crash_report();

// The argument vector of the crash-report instance.
std::vector<std::string> crash_report_arguments(const std::string& executable, bool media_center_launch,
                                                const std::string& crash_file);

} // namespace shell
