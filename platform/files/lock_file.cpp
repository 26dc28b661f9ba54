#include "platform/files/lock_file.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// A folder of this user's own under the temporary folder: a shared folder
// such as /tmp lets any user plant a file or link under a name we use.
std::string private_temp_folder() {
    const char* temp = std::getenv("TMPDIR");
    std::string base = temp && *temp == '/' ? temp : "/tmp";
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    const std::string folder = base + "/korvelx-" + std::to_string(::getuid());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return std::string();
    struct stat info {};
    // lstat: the folder itself, never where a planted link would lead.
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
        (info.st_mode & 0077) != 0)
        return std::string();
    return folder;
}

} // namespace

std::string default_lock_folder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime)
        return runtime;
    return private_temp_folder();
}

LockFile::~LockFile() { close(_fd); }

std::unique_ptr<LockFile> LockFile::try_claim(const std::string& name, const std::string& folder) {
    std::string file = name;
    for (char& c : file)
        if (c == '\\' || c == '/')
            c = '_';
    const std::string base = folder.empty() ? default_lock_folder() : folder;
    if (base.empty())
        return nullptr;
    const std::string path = base + "/" + file + ".lock";
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return nullptr;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return nullptr;
    }
    return std::unique_ptr<LockFile>(new LockFile(fd, path));
}

} // namespace platform
