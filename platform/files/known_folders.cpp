#include "platform/files/known_folders.h"

#include "platform/files/file.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string without_trailing_slashes(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string home_folder() {
    const std::string home = environment("HOME");
    if (!home.empty() && home.front() == '/')
        return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* result = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_dir &&
        result->pw_dir[0] == '/')
        return result->pw_dir;
    return {};
}

bool is_writable_folder(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && access(path.c_str(), W_OK | X_OK) == 0;
}

} // namespace

std::string user_data_folder() {
    const std::string data_home = environment("XDG_DATA_HOME");
    // The XDG rules ignore a relative setting.
    if (!data_home.empty() && data_home.front() == '/')
        return without_trailing_slashes(data_home);
    const std::string home = home_folder();
    if (home.empty())
        return {};
    return without_trailing_slashes(home) + "/.local/share";
}

std::string shared_data_folder() {
    std::string list = environment("XDG_DATA_DIRS");
    if (list.empty())
        list = "/usr/local/share:/usr/share";
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos)
            end = list.size();
        const std::string folder = list.substr(start, end - start);
        if (!folder.empty() && folder.front() == '/' && is_writable_folder(folder))
            return without_trailing_slashes(folder);
        start = end + 1;
    }
    return {};
}

int make_directories(const std::string& path) {
    const std::string native = os_path(path);
    if (native.empty())
        return ENOENT;
    for (size_t end = 1; end <= native.size(); ++end) {
        if (end != native.size() && native[end] != '/')
            continue;
        if (native[end - 1] == '/')
            continue;
        const std::string part = native.substr(0, end);
        if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
            return errno;
    }
    struct stat info {};
    if (stat(native.c_str(), &info) != 0)
        return errno;
    return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}

} // namespace platform
