#include "shell/crash_report_dialog.h"

#include "shell/error_box.h"

#include "korvelx/utility/crash/error_report.h"
#include "korvelx/utility/text/utf8.h"

#include <cstdio>

namespace shell {

std::string with_carriage_returns(const std::string& text) {
    std::string copy;
    copy.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n') copy.push_back('\r');
        copy.push_back(c);
    }
    return copy;
}

int CrashReportDialog::show(const std::string& title, const std::string& details, const std::string& instruction,
                            const std::string& content, platform::sdl::MessageIcon icon, bool report_buttons) {
    platform::sdl::MessageBoxRequest request;
    request.title = title;
    request.text = instruction;
    if (!content.empty()) request.text += "\n\n" + content;
    if (!details.empty()) request.text += "\n\nDetails:\n" + details;
    request.icon = icon;
    if (report_buttons) request.buttons.push_back({send_report_button, "Send report"});
    request.buttons.push_back({close_button, "Close"});
    request.default_button = close_button;

    const int pressed = platform::sdl::layer().show_message_box(request);
    if (pressed == -1) {
        // No dialog could be shown: the error box shows the title and details.
        CErrorBox().show(title, details);
    } else if (pressed == send_report_button) {
        std::string result;
        if (kvl::submit_error_report(kvl::utf8_to_wide(_crash_file), result))
            show("Report sent!", result, "The report was sent!", "", platform::sdl::MessageIcon::information, false);
        else
            show("Cannot send report", result, "The report was not sent", "", platform::sdl::MessageIcon::warning, false);
    }
    return pressed;
}

void show_crash_report(const std::string& caption, const std::string& text, const std::string& crash_file) {
    CrashReportDialog(crash_file).show(caption, with_carriage_returns(text), "The application has terminated unexpectedly",
                                       "We apologize for the inconvenience!", platform::sdl::MessageIcon::error, true);
}

} // namespace shell
