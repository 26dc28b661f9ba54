#include "korvelx/utility/crash/error_report.h"

#include "korvelx/utility/system/windll.h"

namespace kvl {

namespace {

constexpr const char* report_entry_points[] = {
    "WerReportCreate", "WerReportSetParameter", "WerReportSubmit",
    "WerReportAddDump", "WerReportAddFile", "WerReportCloseHandle",
};

} // namespace

bool submit_error_report(const std::u16string& crash_log_path, std::string& messages) {
    (void)crash_log_path;
    WinDLL library("wer.dll", false);
    if (!library.load()) {
        messages = "Wer.dll is not available";
        return false;
    }
    for (const char* name : report_entry_points) {
        if (!library.get_proc(name)) {
            messages = "Invalid Wer.dll";
            return false;
        }
    }
    // A library of that name here is not the system's error reporting: its
    // report, dump and submission calls follow another platform's
    // conventions, so it is not called.
    messages = "Invalid Wer.dll";
    return false;
}

} // namespace kvl
