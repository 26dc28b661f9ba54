#include "shell/crash_files.h"

#include "application/application_info.h"
#include "context/context.h"

#include "korvelx/utility/files/disk_filesystem.h"
#include "platform/files/temp_file.h"
#include "platform/files/whole_file.h"
#include "platform/process/process_exit.h"
#include "platform/process/session_spawn.h"

#include <ctime>

namespace shell {

CrashSettings& crash_settings() {
    static CrashSettings* const settings = new CrashSettings;
    return *settings;
}

std::string current_time_text() {
    const std::time_t now = std::time(nullptr);
    return std::asctime(std::localtime(&now));
}

namespace {

void append_crashlog(const std::string& text) {
    Context* context = Context::instance();
    if (!context) return;
    std::string entry(70, '-');
    entry.append("\n\n").append(current_time_text()).append("\n\n").append(text).append("\n\n");
    // One log per game, in its base folder, as the error wait writes it.
    kvl::DiskFileSystem base(context->user_storage_path());
    kvl::Archive crashlog = base.open("crashlog.txt", "ab", "", 0);
    if (kvl::is_valid_archive(crashlog)) crashlog.checked_write(entry.data(), static_cast<uint32_t>(entry.size()));
}

bool write_copy(const std::string& path, const std::string& text) {
    platform::WholeFile file;
    if (platform::begin_whole_file(path, file) != 0) return false;
    if (platform::write_whole_file(file, text.data(), text.size(), 0) != 0) {
        platform::abandon_whole_file(file);
        return false;
    }
    return platform::commit_whole_file(file) == 0;
}

} // namespace

void write_crash_log(const char* text) {
    const std::string crash_text = text ? text : "";
    const std::string file = platform::write_temporary_file("crash", crash_text);
    if (file.empty()) return;
    crash_settings().crash_file = file;
    try {
        append_crashlog(crash_text);
    } catch (...) {
        return; // nothing is shown in the crashed process
    }
    if (Context::instance()) write_copy(ApplicationInfo::instance()->_executable_directory + "crash.txt", crash_text);
}

std::vector<std::string> crash_report_arguments(const std::string& executable, bool media_center_launch,
                                                const std::string& crash_file) {
    std::vector<std::string> arguments{executable};
    if (media_center_launch) arguments.push_back("-mce");
    arguments.push_back("-crash");
    arguments.push_back(crash_file);
    return arguments;
}

void relaunch_for_crash_report() {
    ApplicationInfo& info = *ApplicationInfo::instance();
    const CrashSettings& settings = crash_settings();
    if (!settings.no_crash_relaunch && info._relaunch_on_crash) {
        platform::spawn_in_new_session(
            crash_report_arguments(info._executable_path, settings.media_center_launch, settings.crash_file));
        platform::end_process_now(-1);
    }
    info._shutting_down = true;
}

} // namespace shell
