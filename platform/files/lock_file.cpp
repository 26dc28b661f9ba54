#include "platform/files/lock_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

std::string quoted_folder(const std::string& folder) { return "\"" + folder + "\""; }

// A folder of this user's own under the temporary folder: a shared folder
// such as /tmp lets any user plant a file or link under a name we use.
LockFolder private_temp_folder() {
    const char* temp = std::getenv("TMPDIR");
    std::string base = temp && *temp == '/' ? temp : "/tmp";
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    LockFolder result;
    const std::string folder = base + "/korvelx-" + std::to_string(::getuid());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        result.refusal = "the lock folder " + quoted_folder(folder) + " cannot be made: " + std::strerror(errno);
        return result;
    }
    struct stat info {};
    // lstat: the folder itself, never where a planted link would lead.
    if (::lstat(folder.c_str(), &info) != 0) {
        result.refusal = "the lock folder " + quoted_folder(folder) + " cannot be read: " + std::strerror(errno);
        return result;
    }
    const char* unsafe = S_ISLNK(info.st_mode)         ? "it is a link"
                         : !S_ISDIR(info.st_mode)      ? "it is not a folder"
                         : info.st_uid != ::getuid()   ? "it belongs to another user"
                         : (info.st_mode & 0077) != 0 ? "other users may use it"
                                                       : nullptr;
    if (unsafe) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
        result.refusal = "the lock folder " + quoted_folder(folder) + " is unsafe: " + unsafe + " (owner " +
                         std::to_string(info.st_uid) + ", mode " + mode + ")";
        return result;
    }
    result.path = folder;
    return result;
}

} // namespace

LockFolder find_default_lock_folder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime)
        return LockFolder{runtime, {}};
    return private_temp_folder();
}

std::string default_lock_folder() { return find_default_lock_folder().path; }

LockFile::~LockFile() { close(_fd); }

std::unique_ptr<LockFile> LockFile::try_claim(const std::string& name, const std::string& folder,
                                              std::string* refusal) {
    if (refusal)
        refusal->clear();
    std::string file = name;
    for (char& c : file)
        if (c == '\\' || c == '/')
            c = '_';
    LockFolder base = folder.empty() ? find_default_lock_folder() : LockFolder{folder, {}};
    if (base.path.empty()) {
        if (refusal)
            *refusal = base.refusal;
        return nullptr;
    }
    const std::string path = base.path + "/" + file + ".lock";
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (refusal)
            *refusal = "the lock file " + quoted_folder(path) + " cannot be opened: " + std::strerror(errno);
        return nullptr;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        close(fd);
        // Held by another is no fault of the lock; anything else is.
        if (refusal && error != EWOULDBLOCK)
            *refusal = "the lock file " + quoted_folder(path) + " cannot be locked: " + std::strerror(error);
        return nullptr;
    }
    return std::unique_ptr<LockFile>(new LockFile(fd, path));
}

} // namespace platform
