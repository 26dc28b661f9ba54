#pragma once
// "-crash [file]": the program shows the crash report that a crashed instance
// of itself left in the file, instead of starting the game.
#include <string>

namespace shell {

struct CrashReport {
    std::string caption;
    std::string text;
};

// The report of the file: its text under "Error in application"; without a
// file, or with a missing or empty one, "An error has occured." under
// "Error in application!". A crash text left in the temporary folder is
// deleted once read.
CrashReport crash_report_from_file(const std::string& file);

// Shows the report in the crash-report dialog, returns to the media center
// and ends the process with 0.
[[noreturn]] void show_crash_report_and_exit(const std::string& file);

} // namespace shell
