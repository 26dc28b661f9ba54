#include "application_info.h"

#include "korvelx/utility/crash/crash_callbacks.h"
#include "korvelx/utility/error.h"
#include "platform/files/executable_path.h"

#include <atomic>

namespace {

// ELF executables carry no version resource: the build's project version
// stands for it.
std::optional<VersionNumbers> build_version() { return VersionNumbers{KVL_VERSION_MAJOR, KVL_VERSION_MINOR}; }

std::atomic<VersionProvider> g_version_provider{build_version};

std::string with_separator(const std::string& directory) {
    if (directory.empty() || directory.back() == '/' || directory.back() == '\\')
        return directory;
    return directory + "/";
}

} // namespace

ApplicationInfo::ApplicationInfo() {
    const std::string build_part = _build_numbers[1] + "." + _build_numbers[0];
    _version = "0.0." + build_part;
    // Without the executable there is nothing to take the version from, and
    // nothing is published.
    if (platform::executable_path().empty())
        return;
    if (const std::optional<VersionNumbers> numbers = g_version_provider.load()())
        _version = std::to_string(numbers->major) + "." + std::to_string(numbers->minor) + "." + build_part;
    kvl::set_system_information("Application version", _version);
}

ApplicationInfo* ApplicationInfo::instance() {
    static ApplicationInfo* const record = new ApplicationInfo();
    return record;
}

void ApplicationInfo::set_version_provider(VersionProvider provider) {
    g_version_provider.store(provider ? provider : build_version);
}

const std::string& ApplicationInfo::argument(int32_t index) const {
    KVL_CHECK_MSG(index >= 0 && static_cast<size_t>(index) < _arguments.size(),
                  "[AppEnv] Argument index exceeds vector size");
    return _arguments[static_cast<size_t>(index)];
}

std::string ApplicationInfo::argument_line() const {
    std::string line;
    for (size_t i = 1; i < _arguments.size(); ++i) {
        if (i > 1)
            line += ' ';
        line += _arguments[i];
    }
    return line;
}

void ApplicationInfo::set_arguments(const std::vector<std::string>& arguments) { _arguments = arguments; }

void ApplicationInfo::set_executable_path(const std::string& path) {
    _executable_path = path;
    const size_t separator = path.find_last_of("/\\");
    const size_t name_start = separator == std::string::npos ? 0 : separator + 1;
    _executable_directory = path.substr(0, name_start);
    _executable_name = path.substr(name_start);
}

void ApplicationInfo::set_start_directory(const std::string& directory) {
    _start_directory = with_separator(directory);
}

void ApplicationInfo::set_user_path(const std::string& path) { _user_path = with_separator(path); }
