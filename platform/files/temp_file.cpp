#include "platform/files/temp_file.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <vector>

namespace platform {

std::string temporary_folder() {
    const char* folder = std::getenv("TMPDIR");
    if (folder && *folder) return folder;
    std::error_code error;
    const std::filesystem::path system = std::filesystem::temp_directory_path(error);
    return error ? std::string("/tmp") : system.string();
}

std::string write_temporary_file(const std::string& prefix, const std::string& bytes) {
    std::string folder = temporary_folder();
    if (!folder.empty() && folder.back() != '/') folder += '/';
    std::string name = folder + prefix + "XXXXXX";
    std::vector<char> path(name.begin(), name.end());
    path.push_back('\0');
    const int fd = mkstemp(path.data());
    if (fd < 0) return {};
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<size_t>(n);
    }
    const bool closed = ::close(fd) == 0;
    if (written != bytes.size() || !closed) {
        ::unlink(path.data());
        return {};
    }
    return path.data();
}

} // namespace platform
