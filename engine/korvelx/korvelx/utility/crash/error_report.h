#pragma once
// Submission of a crash report to the system's error reporting, from the
// crash-report instance of the program. The error-reporting library is
// loaded at run time, so the program runs where it is missing.
#include <string>

namespace kvl {

// Submits a report with the crash log attached. True when the report was
// sent, queued or handed on; messages receives what the dialog shows, one
// message a line.
bool submit_error_report(const std::u16string& crash_log_path, std::string& messages);

} // namespace kvl
