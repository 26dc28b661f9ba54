#pragma once
// The crash-report instance's dialog: what happened, the crash text under
// "Details", and "Send report" through the system's error reporting.
#include "platform/sdl/sdl_layer.h"

#include <string>

namespace shell {

class CrashReportDialog {
public:
    static constexpr int send_report_button = 1;
    static constexpr int close_button = 8;

    // crash_file: the crash text's file, attached to a sent report.
    explicit CrashReportDialog(std::string crash_file) : _crash_file(std::move(crash_file)) {}

    // Shows the dialog; with report_buttons "Send report" and "Close", else
    // "Close" alone. "Send report" sends and tells how it went in a dialog of
    // its own. The button pressed first; -1 when no dialog could be shown
    // (the error box then shows the title and details).
    int show(const std::string& title, const std::string& details, const std::string& instruction,
             const std::string& content, platform::sdl::MessageIcon icon, bool report_buttons);

private:
    std::string _crash_file;
};

// The text with a carriage return before every line feed.
std::string with_carriage_returns(const std::string& text);

// The crash report of a crashed instance under the caption.
void show_crash_report(const std::string& caption, const std::string& text, const std::string& crash_file);

} // namespace shell
