#include "shell/crash_report_mode.h"

#include "shell/crash_files.h"
#include "shell/crash_report_dialog.h"
#include "shell/shell_services.h"

#include "korvelx/utility/error.h"
#include "platform/files/temp_file.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace shell {

namespace {

namespace fs = std::filesystem;

// Only a crash text this program left in the temporary folder is deleted:
// "-crash" with a file of the user's own must not lose it.
bool is_left_crash_text(const fs::path& file) {
    std::error_code error;
    const fs::path folder = fs::weakly_canonical(platform::temporary_folder(), error);
    if (error) return false;
    const fs::path parent = fs::weakly_canonical(fs::absolute(file, error).parent_path(), error);
    return !error && parent == folder && file.filename().string().rfind("crash", 0) == 0;
}

} // namespace

CrashReport crash_report_from_file(const std::string& file) {
    std::string text;
    std::error_code error;
    if (!file.empty() && fs::is_regular_file(fs::symlink_status(file, error))) {
        {
            std::ifstream in(file, std::ios::binary);
            std::ostringstream contents;
            contents << in.rdbuf();
            text = contents.str();
        }
        // Read once: the crash-report instance owns the crashed one's file.
        if (is_left_crash_text(file)) fs::remove(file, error);
    }
    if (text.empty())
        return {"Error in application!", "An error has occured."};
    return {"Error in application", text};
}

void show_crash_report_and_exit(const std::string& file) {
    const CrashReport report = crash_report_from_file(file);
    crash_settings().crash_file = file;
    show_crash_report(report.caption, report.text, file);
    return_to_media_center();
    kvl::exit_application(0);
}

} // namespace shell
